/*
 * Tests autostart through desktop entry files. desktopExecValue quotes and escapes a program path
 * for an Exec key, and execProgram parses the path back out. Autostart switches a user entry on
 * and off and shadows a machine-wide entry with Hidden=true. It reports each failure to the
 * presenter. The fixture places both folders inside an isolated home and uses a program path that
 * contains a space.
 */
#include "platform/autostart.h"
#include "support/recording_presenter.h"
#include "support/sandbox.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>

namespace quillex {
namespace {

using ::testing::HasSubstr;
namespace fs = std::filesystem;

TEST(DesktopExec, QuotesWhatTheDesktopWouldSplitAndReadsItBack)
{
    struct Case {
        std::string program;
        std::string exec;
    };
    // Quoting is needed for a space, an apostrophe, '"', '$', '`' or a backslash. Inside the
    // quotes, '"', '$' and '`' get two backslashes in the file and a backslash becomes four. A
    // lone '%' becomes "%%" without quotes.
    const Case cases[] = {
        {"/usr/bin/quillex", "/usr/bin/quillex"},
        {"/opt/my apps/quillex", "\"/opt/my apps/quillex\""},
        {"/opt/a\"b$c`d/quillex", "\"/opt/a\\\\\"b\\\\$c\\\\`d/quillex\""},
        {"/opt/back\\slash/quillex", "\"/opt/back\\\\\\\\slash/quillex\""},
        {"/opt/100%/quillex", "/opt/100%%/quillex"},
        {"/opt/it's/quillex", "\"/opt/it's/quillex\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        EXPECT_EQ(desktopExecValue(c.program), c.exec);
        EXPECT_EQ(execProgram(c.exec), c.program);
    }
    // An unquoted value ends at its first space.
    EXPECT_EQ(execProgram("quillex --flag"), "quillex");
    // Leading spaces and a field code after the quoted path are ignored, while an unclosed quote
    // or an empty value gives no program.
    EXPECT_EQ(execProgram("  \"/a b/quillex\" %U"), "/a b/quillex");
    EXPECT_EQ(execProgram("\"/a b/quillex"), std::nullopt);
    EXPECT_EQ(execProgram(""), std::nullopt);
}

class AutostartTest : public ::testing::Test {
protected:
    AutostartTest()
    {
        // Keeps every file the tests write inside the temporary home.
        locations.userFolder = (home.path() / "config" / "autostart").string();
        locations.systemFolders = {(home.path() / "etc" / "xdg" / "autostart").string()};
        locations.programFile = "/opt/Mail Tools/bin/quillex";
    }

    std::string userEntry() const { return locations.userFolder + "/quillex.desktop"; }
    std::string systemEntry() const { return locations.systemFolders[0] + "/quillex.desktop"; }

    test::IsolatedHome home;
    test::RecordingPresenter presenter;
    AutostartLocations locations;
};

TEST_F(AutostartTest, SwitchedOnAndOffAgainThroughTheUsersEntry)
{
    Autostart autostart(presenter, locations);
    EXPECT_FALSE(autostart.isAutoStart());
    autostart.setAutoStart(true);
    EXPECT_TRUE(autostart.isAutoStart());
    EXPECT_EQ(desktopEntryValue(userEntry(), "Exec"), "\"/opt/Mail Tools/bin/quillex\"");
    EXPECT_EQ(desktopEntryValue(userEntry(), "Type"), "Application");
    // Another build of the program elsewhere is not this one.
    AutostartLocations other = locations;
    other.programFile = "/usr/bin/quillex";
    // isAutoStart compares the Exec path with programFile, so a different path does not count.
    EXPECT_FALSE(Autostart(presenter, other).isAutoStart());

    autostart.setAutoStart(false);
    EXPECT_FALSE(autostart.isAutoStart());
    // Without a machine-wide entry, switching off deletes the user entry instead of hiding it.
    EXPECT_FALSE(fs::exists(userEntry()));
    EXPECT_TRUE(presenter.shown().empty());
}

TEST_F(AutostartTest, AnEntryWrittenByHandInOtherCaseCounts)
{
    fs::create_directories(locations.userFolder);
    // Path matching ignores case, and a comment line, other keys and an Exec under a later action
    // group do not disturb the check.
    test::writeFile(userEntry(), "# mine\n[Desktop Entry]\nName=Q\nExec=\"/opt/mail tools/BIN/Quillex\"\n"
                                 "[Desktop Action x]\nExec=/elsewhere\n");
    EXPECT_TRUE(Autostart(presenter, locations).isAutoStart());
    test::writeFile(userEntry(), "[Desktop Entry]\nExec=\"/opt/mail tools/bin/other\"\n");
    EXPECT_FALSE(Autostart(presenter, locations).isAutoStart());
}

TEST_F(AutostartTest, AMachineWideEntryIsHiddenForTheUserWhenSwitchedOff)
{
    fs::create_directories(locations.systemFolders[0]);
    test::writeFile(systemEntry(),
                    "[Desktop Entry]\nType=Application\nExec=\"/opt/Mail Tools/bin/quillex\"\n");
    Autostart autostart(presenter, locations);
    EXPECT_TRUE(autostart.isAutoStart());
    autostart.setAutoStart(false);
    EXPECT_FALSE(autostart.isAutoStart());
    EXPECT_TRUE(fs::exists(systemEntry()));
    // The machine-wide file is left alone, and a user entry with Hidden=true switches it off for
    // this user.
    EXPECT_EQ(desktopEntryValue(userEntry(), "Hidden"), "true");
    EXPECT_TRUE(presenter.shown().empty());
    autostart.setAutoStart(true);
    EXPECT_TRUE(autostart.isAutoStart());
    // Switching on again removes the Hidden key.
    EXPECT_EQ(desktopEntryValue(userEntry(), "Hidden"), std::nullopt);
}

TEST_F(AutostartTest, FailuresShowTheirMessageWithTheSystemsErrorNumber)
{
    // A file where the folder should be: no entry can be written below it.
    test::writeFile(home.path() / "config", "not a folder");
    Autostart autostart(presenter, locations);
    autostart.setAutoStart(true);
    autostart.setAutoStart(false); // nothing there to remove
    const auto shown = presenter.shown();
    ASSERT_EQ(shown.size(), 2u);
    // Both messages end with a hint that names the user folder.
    for (const auto& box : shown) {
        EXPECT_EQ(box.caption, "Quillex");
        EXPECT_EQ(box.kind, MsgKind::Error);
        EXPECT_EQ(box.buttons, MsgButtons::Ok);
        EXPECT_THAT(box.text,
                    HasSubstr("\r\n\r\nDas Ändern des Autostarteintrages ist nur möglich, wenn Sie den "
                              "Ordner \"" +
                              locations.userFolder + "\" beschreiben dürfen."));
    }
    EXPECT_THAT(shown[0].text, HasSubstr("geschrieben werden. Fehlercode: " + std::to_string(ENOTDIR) + "."));
    EXPECT_THAT(shown[1].text, HasSubstr("gelöscht werden. Fehlercode: " + std::to_string(ENOENT) + "\r\n"));
    EXPECT_FALSE(autostart.isAutoStart());
}

} // namespace
} // namespace quillex
