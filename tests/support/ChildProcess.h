#pragma once

// A program the test starts and ends by its PID.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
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
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outputFile.empty() ? "/dev/null" : outputFile.c_str(),
            O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, errorFile.empty() ? "/dev/null" : errorFile.c_str(),
            O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environment.data()) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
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
    pid_t pid = -1;
};
