// Test main for widget suites: a QApplication on the offscreen platform unless told otherwise.

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // What a window remembers goes to a folder of the run's own, not the user's.
    std::string config = (std::filesystem::temp_directory_path() / "korvanel-config-XXXXXX").string();
    if (mkdtemp(config.data()))
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    std::filesystem::remove_all(config);
    return result;
}
