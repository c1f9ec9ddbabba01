/*
 * Tests the folder lookups: the XDG data and config folders with their home fallbacks, the
 * temporary folder taken from TMPDIR, the folder of the running test binary, and the search for
 * data files beside the program. The environment tests build their expected paths from
 * IsolatedHome's path.
 */
#include "platform/folders.h"
#include "support/sandbox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace quillex {
namespace {

namespace fs = std::filesystem;
using test::IsolatedHome;
using test::TempDir;

TEST(Folders, XdgVariablesWithHomeAsFallback)
{
    IsolatedHome home;
    const std::string h = home.path().string();
    EXPECT_EQ(appDataFolder(), h + "/.local/share");
    EXPECT_EQ(configFolder(), h + "/.config/quillex");

    // The trailing slash of the data value is dropped in the result, and the config folder always
    // gets the quillex subfolder appended.
    setenv("XDG_DATA_HOME", "/data/x/", 1);
    setenv("XDG_CONFIG_HOME", "/conf", 1);
    EXPECT_EQ(appDataFolder(), "/data/x");
    EXPECT_EQ(configFolder(), "/conf/quillex");

    // Unset, empty and relative values all fall back to the home folder.
    for (const char* value : {static_cast<const char*>(nullptr), "", "relative/dir"}) {
        if (value) {
            setenv("XDG_DATA_HOME", value, 1);
            setenv("XDG_CONFIG_HOME", value, 1);
        } else {
            unsetenv("XDG_DATA_HOME");
            unsetenv("XDG_CONFIG_HOME");
        }
        EXPECT_EQ(appDataFolder(), h + "/.local/share") << (value ? value : "unset");
        EXPECT_EQ(configFolder(), h + "/.config/quillex") << (value ? value : "unset");
    }
}

TEST(Folders, TempDirectoryEndsInSlashAndMustExist)
{
    IsolatedHome home;
    const std::string tmp = (home.path() / "tmp").string();
    EXPECT_EQ(getTempDirectory(), tmp + "/");
    setenv("TMPDIR", (tmp + "/").c_str(), 1);
    EXPECT_EQ(getTempDirectory(), tmp + "/");
    // A TMPDIR that is no folder is not used.
    setenv("TMPDIR", (tmp + "/missing").c_str(), 1);
    // A missing folder and a plain file are both refused, and the result falls back to /tmp/.
    EXPECT_EQ(getTempDirectory(), "/tmp/");
    test::writeFile(home.path() / "file", "x");
    setenv("TMPDIR", (home.path() / "file").c_str(), 1);
    EXPECT_EQ(getTempDirectory(), "/tmp/");
    unsetenv("TMPDIR");
    EXPECT_EQ(getTempDirectory(), "/tmp/");
}

TEST(Folders, ProgramFolderHoldsTheRunningExecutable)
{
    const fs::path folder = programFolder();
    EXPECT_TRUE(folder.is_absolute());
    // The test binary is named platform_tests, so it must lie in the folder reported.
    EXPECT_TRUE(fs::exists(folder / "platform_tests"));
}

TEST(Folders, FilesBesideTheProgramInBuildOrInstalledTree)
{
    TempDir dir;
    const fs::path bin = dir / "bin";
    fs::create_directories(bin);
    fs::create_directories(dir / "share" / "quillex");
    test::writeFile(dir / "share" / "quillex" / "quillexscripts.dat", "installed");

    const std::string installed = (dir / "share" / "quillex" / "quillexscripts.dat").string();
    // The installed layout puts data under share/quillex next to bin. The program folder gives the
    // same answer with or without a trailing slash.
    EXPECT_EQ(besideProgram("quillexscripts.dat", bin.string()), installed);
    EXPECT_EQ(besideProgram("quillexscripts.dat", bin.string() + "/"), installed);
    // Missing everywhere: the installed place, where an error message can point.
    EXPECT_EQ(besideProgram("quillex.cert", bin.string()),
              (dir / "share" / "quillex" / "quillex.cert").string());

    // Once a copy exists in the program folder itself, as in a build tree, it wins over the
    // installed one.
    test::writeFile(bin / "quillexscripts.dat", "build tree");
    EXPECT_EQ(besideProgram("quillexscripts.dat", bin.string()), (bin / "quillexscripts.dat").string());
}

} // namespace
} // namespace quillex
