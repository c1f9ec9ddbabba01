/*
 * Checks that a window position written to the program's registry area reads back unchanged with
 * each field stored as text, and that unreadable values give no position. The store helper writes
 * one raw text value into the LogFileWindowPosition section, so a test can corrupt a single field
 * after a valid write and then read.
 */
#include "settings/program_key.h"
#include "settings/reg_ini_file.h"
#include "settings/window_position.h"
#include "support/sandbox.h"

#include <gtest/gtest.h>

namespace quillex {
namespace {

class WindowPositionTest : public ::testing::Test {
protected:
    test::TempDir dir;
    // A hive in a per-test temporary folder keeps the tests independent of each other.
    RegistryHive hive{dir / "registry.db"};

    void store(const char* name, const std::string& text)
    {
        RegIniFile reg(hive);
        reg.setArea(std::string(kProgramArea));
        reg.section = "LogFileWindowPosition";
        reg.wStr(name, text);
    }
};

TEST_F(WindowPositionTest, RoundTripKeepsEveryValueAsText)
{
    const WindowPosition maximised{-20, 35, 640, 480, WindowPosition::kMaximized};
    writeWindowPosition(hive, "LogFileWindowPosition", maximised);
    EXPECT_EQ(readWindowPosition(hive, "LogFileWindowPosition"), maximised);

    RegIniFile reg(hive);
    reg.setArea(std::string(kProgramArea));
    reg.section = "LogFileWindowPosition";
    // A negative coordinate must keep its sign in the stored text, and kMaximized is expected to
    // appear as "3".
    EXPECT_EQ(reg.rStr("Left", ""), "-20");
    EXPECT_EQ(reg.rStr("ShowCmd", ""), "3");
}

TEST_F(WindowPositionTest, NothingUsableStoredGivesNothingAndCreatesNoKey)
{
    // An empty store gives nullopt, and reading must leave no section key behind.
    EXPECT_EQ(readWindowPosition(hive, "LogFileWindowPosition"), std::nullopt);
    RegKey key;
    EXPECT_EQ(hive.openKey(RegRoot::CurrentUser, std::string(kProgramArea) + "\\LogFileWindowPosition", key),
              RegStatus::NotFound);

    const struct {
        const char* name;
        const char* text;
    } broken[] = {{"Width", "0"}, {"Height", "-5"}, {"Left", "links"}, {"Top", "1e3"}};
    for (const auto& value : broken) {
        // The valid position is written again on every pass, so the earlier corruptions do not
        // carry over into this case.
        writeWindowPosition(hive, "LogFileWindowPosition", {10, 10, 500, 400, WindowPosition::kNormal});
        store(value.name, value.text);
        EXPECT_EQ(readWindowPosition(hive, "LogFileWindowPosition"), std::nullopt) << value.name;
    }
}

TEST_F(WindowPositionTest, UnknownShowCmdCountsAsNormal)
{
    writeWindowPosition(hive, "LogFileWindowPosition", {10, 10, 500, 400, WindowPosition::kNormal});
    // An unknown number, a non-number and an empty value are each read as kNormal while the rest
    // of the position still loads.
    for (const char* text : {"7", "x", ""}) {
        store("ShowCmd", text);
        EXPECT_EQ(readWindowPosition(hive, "LogFileWindowPosition")->showCmd, WindowPosition::kNormal)
            << text;
    }
}

} // namespace
} // namespace quillex
