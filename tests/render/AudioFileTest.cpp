// Audio files written into real folders: the names they take, the links they follow,
// the descriptors they close and the partial files they leave to no one.

#include "render/AudioFile.h"

#include "SoundServers.h"

#include <gtest/gtest.h>

#include <sndfile.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <vector>

using namespace render;
namespace fs = std::filesystem;

namespace {

// Closes of a descriptor that was not open, counted while counting is on: every close of
// the process passes here, libsndfile's too.
std::atomic<bool> countingCloses {false};
std::atomic<int> badCloses {0};

} // namespace

extern "C" int close(int fd)
{
    const long result = syscall(SYS_close, fd);
    if (result != 0 && errno == EBADF && countingCloses)
        ++badCloses;
    return static_cast<int>(result);
}

namespace {

std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A tenth of a second of a quiet tone into the file; throws what the file throws.
void WriteSound(const std::string& target)
{
    TAudioFile file(target, 44100, TSampleFormat::Pcm16);
    std::vector<float> frames(2 * 4410, 0.25f);
    file.Write(frames.data(), 4410);
    file.Commit();
}

sf_count_t FramesIn(const std::string& path)
{
    SF_INFO info {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        return -1;
    sf_close(file);
    return info.frames;
}

// Root writes into any folder: a read-only one is read-only to it only as another user.
class AsAnotherUser {
public:
    AsAnotherUser() : root(::geteuid() == 0)
    {
        if (root && ::seteuid(65534) != 0)
            ADD_FAILURE() << "seteuid";
    }
    ~AsAnotherUser()
    {
        if (root && ::seteuid(0) != 0)
            ADD_FAILURE() << "seteuid back";
    }

private:
    const bool root;
};

class AudioFileTest : public testing::Test {
protected:
    void SetUp() override { folder = MakeTempFolder("korvanel-audio"); }
    void TearDown() override
    {
        fs::permissions(folder, fs::perms::owner_all);
        fs::remove_all(folder);
    }

    std::string folder;
};

TEST_F(AudioFileTest, ClosesTheDescriptorOnceWhenLibsndfileRefusesIt)
{
    badCloses = 0;
    countingCloses = true;
    try {
        TAudioFile file(folder + "/song.wav", 0, TSampleFormat::Pcm16); // no sample rate: refused
        ADD_FAILURE() << "opened";
    } catch (const ERenderError& error) {
        EXPECT_NE(std::string(error.what()).find("Cannot write " + folder + "/song.wav: "), std::string::npos) << error.what();
    }
    countingCloses = false;
    EXPECT_EQ(badCloses, 0);
    EXPECT_TRUE(FilesIn(folder).empty());
}

// Each name is written where it stands for, whole, and leaves nothing else behind.
TEST_F(AudioFileTest, WritesWhereTheNameStandsFor)
{
    struct Case {
        const char* name;
        std::function<std::string()> prepare; // gives the target
        std::function<void()> check;
        const char* refused;                  // what the message says, or nullptr: written as another user
        std::vector<std::string> left;        // the folder's files afterwards
    };
    const std::string longName(246, 'k');
    const std::vector<Case> cases {
        {"a name of 250 characters", [&] { return folder + "/" + longName + ".wav"; },
            [&] { EXPECT_EQ(FramesIn(folder + "/" + longName + ".wav"), 4410); }, nullptr, {longName + ".wav"}},
        {"a link to a file", [&] {
             std::ofstream(folder + "/real.wav") << "an older file";
             fs::create_symlink("real.wav", folder + "/link.wav");
             return folder + "/link.wav";
         }, [&] {
             EXPECT_TRUE(fs::is_symlink(folder + "/link.wav"));
             EXPECT_EQ(FramesIn(folder + "/real.wav"), 4410);
         }, nullptr, {"link.wav", "real.wav"}},
        {"a link to a link to a file not yet there", [&] {
             fs::create_directory(folder + "/sub");
             fs::create_symlink(folder + "/sub/real.wav", folder + "/sub/middle.wav");
             fs::create_symlink("sub/middle.wav", folder + "/link.wav");
             return folder + "/link.wav";
         }, [&] {
             EXPECT_TRUE(fs::is_symlink(folder + "/link.wav"));
             EXPECT_TRUE(fs::is_symlink(folder + "/sub/middle.wav"));
             EXPECT_EQ(FramesIn(folder + "/sub/real.wav"), 4410);
             EXPECT_EQ(FilesIn(folder + "/sub"), (std::vector<std::string> {"middle.wav", "real.wav"}));
         }, nullptr, {"link.wav", "sub"}},
        {"a read-only folder", [&] {
             std::ofstream(folder + "/song.wav") << "an older file";
             fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read
                     | fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
             return folder + "/song.wav";
         }, [&] {
             std::ifstream kept(folder + "/song.wav");
             EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "an older file");
         }, ": Permission denied", {"song.wav"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        const std::string target = c.prepare();
        std::string message;
        try {
            std::optional<AsAnotherUser> user;
            if (c.refused)
                user.emplace();
            WriteSound(target);
        } catch (const ERenderError& error) {
            message = error.what();
        }
        if (c.refused)
            EXPECT_EQ(message, "Cannot write " + target + c.refused);
        else
            EXPECT_EQ(message, "");
        c.check();
        EXPECT_EQ(FilesIn(folder), c.left);
    }
}

pid_t GonePid()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

// What a killed save left, by its process's number: a number no process has now is no
// writer's any more; a live one's file is still being written.
TEST_F(AudioFileTest, RemovesThePartialFilesOfWritersThatAreGone)
{
    const std::string gone = std::to_string(GonePid());
    const std::string alive = std::to_string(::getpid());
    for (const std::string& name : {".korvanel-" + gone + "-0.partial", ".song.wav." + gone + "-3.partial",
             ".korvanel-" + alive + "-0.partial", ".other.wav." + gone + "-0.partial", std::string(".korvanel-x-0.partial"),
             ".korvanel-" + gone + "-0.partial.wav"})
        std::ofstream(folder + "/" + name) << "half a song";
    WriteSound(folder + "/song.wav");
    EXPECT_EQ(FilesIn(folder), (std::vector<std::string> {".korvanel-" + alive + "-0.partial", ".korvanel-" + gone + "-0.partial.wav",
                                   ".korvanel-x-0.partial", ".other.wav." + gone + "-0.partial", "song.wav"}));
}

} // namespace
