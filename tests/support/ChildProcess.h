#pragma once

// A program the test starts and ends by its PID.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/prctl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

class ChildProcess {
public:
    // Starts argv[0] (looked up in PATH) with this process's environment and the extra
    // "NAME=value" entries; stdout and stderr go to the files named, else to /dev/null.
    explicit ChildProcess(const std::vector<std::string>& argv, const std::string& outputFile = "",
        const std::vector<std::string>& extraEnvironment = {}, const std::string& errorFile = "")
    {
        std::vector<char*> environment;
        for (const std::string& entry : extraEnvironment)
            environment.push_back(const_cast<char*>(entry.c_str()));
        for (char** entry = environ; *entry; ++entry)
            environment.push_back(*entry); // later duplicates lose to the extra entries
        environment.push_back(nullptr);
        std::vector<char*> args;
        for (const std::string& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        const std::string output = outputFile.empty() ? "/dev/null" : outputFile;
        const std::string errors = errorFile.empty() ? "/dev/null" : errorFile;
        int started[2]; // closed by a successful exec; a failed one writes to it first
        if (pipe2(started, O_CLOEXEC) != 0)
            return;
        const pid_t parent = getpid();
        pid = fork();
        if (pid == 0)
            Become(args.data(), environment.data(), output.c_str(), errors.c_str(), started[1], parent);
        close(started[1]);
        char failed = 0;
        if (pid > 0 && read(started[0], &failed, 1) == 1) {
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
        close(started[0]);
    }
    ~ChildProcess() { Stop(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return pid > 0; }
    pid_t Pid() const { return pid; }
    void Stop()
    {
        if (pid <= 0)
            return;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }

    // Waits for the program to end by itself; gives its status, as waitpid does.
    int Wait()
    {
        int status = 0;
        if (pid > 0)
            waitpid(pid, &status, 0);
        pid = -1;
        return status;
    }

    // Runs a command to its end; true when it exits with 0.
    static bool Succeeds(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnvironment = {})
    {
        ChildProcess child(argv, "", extraEnvironment);
        if (!child.Started())
            return false;
        int status = 0;
        waitpid(child.pid, &status, 0);
        child.pid = -1;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    // Runs a command to its end and gives what it wrote to stdout.
    static std::string OutputOf(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnvironment = {})
    {
        char file[] = "/tmp/korvanel-output-XXXXXX";
        const int fd = mkstemp(file);
        if (fd < 0)
            return {};
        close(fd);
        {
            ChildProcess child(argv, file, extraEnvironment);
            if (child.Started())
                waitpid(child.pid, nullptr, 0);
            child.pid = -1;
        }
        std::string output;
        if (std::FILE* in = std::fopen(file, "r")) {
            char buffer[4096];
            while (std::size_t got = std::fread(buffer, 1, sizeof buffer, in))
                output.append(buffer, got);
            std::fclose(in);
        }
        std::remove(file);
        return output;
    }

private:
    // In the child: a test that crashes or is killed takes the program with it, so that no
    // server it started outlives it and stands in the way of the next run. What fails
    // before the program runs is told on started.
    [[noreturn]] static void Become(
        char** args, char** environment, const char* output, const char* errors, int started, pid_t parent)
    {
        const int out = open(output, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const int err = open(errors, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (prctl(PR_SET_PDEATHSIG, SIGTERM) == 0 && getppid() == parent && out >= 0 && err >= 0 && dup2(out, 1) >= 0
            && dup2(err, 2) >= 0)
            execvpe(args[0], args, environment);
        const char failed = 1;
        [[maybe_unused]] const auto told = write(started, &failed, 1);
        _exit(127);
    }

    pid_t pid = -1;
};
