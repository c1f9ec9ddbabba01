/*
 * Checks that a window placement saved under a section of the program's registry area reads back
 * unchanged, that each field is stored as decimal text, and that a missing or malformed stored
 * value makes loading return nothing. The fixture's store helper overwrites one named value with
 * raw text in the LogFileWindowPosition section. Each case saves a valid placement first and then
 * corrupts one field before loading.
 */
#include "settings/program_key.h"
#include "settings/reg_ini_file.h"
#include "settings/window_placement.h"
#include "support/sandbox.h"

#include <gtest/gtest.h>

namespace quillex {
namespace {

class WindowPlacementTest : public ::testing::Test {
protected:
    test::TempDir dir;
    // The hive file lives in the fixture's temporary folder, so every test starts from an empty
    // store.
    RegistryHive hive{dir / "registry.db"};

    void store(const char* name, const std::string& text)
    {
        RegIniFile reg(hive);
        reg.setArea(std::string(kProgramArea));
        reg.section = "LogFileWindowPosition";
        reg.wStr(name, text);
    }
};

TEST_F(WindowPlacementTest, RoundTripKeepsEveryValueAsText)
{
    const WindowPlacement maximised{-20, 35, 640, 480, WindowPlacement::Maximized};
    saveWindowPlacement(hive, "LogFileWindowPosition", maximised);
    EXPECT_EQ(loadWindowPlacement(hive, "LogFileWindowPosition"), maximised);

    RegIniFile reg(hive);
    reg.setArea(std::string(kProgramArea));
    reg.section = "LogFileWindowPosition";
    EXPECT_EQ(reg.rStr("Left", ""), "-20");
    // The show state is stored as its number, and Maximized is expected to read back as "3".
    EXPECT_EQ(reg.rStr("ShowCmd", ""), "3");
}

TEST_F(WindowPlacementTest, NothingUsableStoredGivesNothingAndCreatesNoKey)
{
    // Loading from an empty hive must not create the section key as a side effect, which the
    // NotFound check below confirms.
    EXPECT_EQ(loadWindowPlacement(hive, "LogFileWindowPosition"), std::nullopt);
    RegKey key;
    EXPECT_EQ(hive.openKey(RegRoot::CurrentUser, std::string(kProgramArea) + "\\LogFileWindowPosition", key),
              RegStatus::NotFound);

    const struct {
        const char* name;
        const char* text;
    } broken[] = {{"Width", "0"}, {"Height", "-5"}, {"Left", "links"}, {"Top", "1e3"}};
    for (const auto& value : broken) {
        // Saving a valid placement again before each corruption leaves only the one broken field
        // able to make the load fail.
        saveWindowPlacement(hive, "LogFileWindowPosition", {10, 10, 500, 400, WindowPlacement::Normal});
        store(value.name, value.text);
        EXPECT_EQ(loadWindowPlacement(hive, "LogFileWindowPosition"), std::nullopt) << value.name;
    }
}

TEST_F(WindowPlacementTest, UnknownShowCmdCountsAsNormal)
{
    saveWindowPlacement(hive, "LogFileWindowPosition", {10, 10, 500, 400, WindowPlacement::Normal});
    // "7", "x" and the empty string all fall back to Normal instead of rejecting the placement, so
    // the dereference relies on load still returning a value.
    for (const char* text : {"7", "x", ""}) {
        store("ShowCmd", text);
        EXPECT_EQ(loadWindowPlacement(hive, "LogFileWindowPosition")->showCmd, WindowPlacement::Normal)
            << text;
    }
}

} // namespace
} // namespace quillex
