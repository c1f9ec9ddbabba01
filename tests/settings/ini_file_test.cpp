/*
 * Tests for IniFile, the read side of INI settings files, driven as the program does. The store is
 * configured with setIniLocation, setDefFilePath and setIniFileName, and only then opened with
 * setOpen(true) or openForReading, because setting a name closes it again. Reads pick the current
 * section through the public section field and call rStr with a default. errorCode reports the
 * last outcome: 0 on success, -1 when a default was handed back, and errno-style or small numeric
 * codes when opening fails. User-visible messages go to the injected presenter, so each test can
 * check that nothing or exactly one error was shown.
 */
#include "settings/ini_file.h"
#include "support/recording_presenter.h"
#include "support/sandbox.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <future>

namespace quillex {
namespace {

using ::testing::IsEmpty;

// A profiles.ini as the Mozilla programs write it, with the irregularities
// hand-edited files pick up.
constexpr const char* kProfiles = "[General]\r\n"
                                  "StartWithLastProfile=1\r\n"
                                  "\r\n"
                                  "; a comment line\r\n"
                                  "[Profile0]\r\n"
                                  "Name=default\r\n"
                                  "IsRelative=1\r\n"
                                  "Path=Profiles/abcd1234.default\r\n"
                                  "\r\n"
                                  "[ profile1 ]\n"
                                  "  name  =  \"Work mail\"  \n"
                                  "IsRelative=0\n"
                                  "Path=/home/u/Mail Profiles/work\n"
                                  "Path=/ignored/second\n"
                                  "Empty=\n"
                                  "Literal=INIERROR\n"
                                  "Equals=a=b\n";

// Members are built in declaration order, so presenter exists before ini takes its address and
// outlives nothing it points to; each test gets a fresh temporary folder.
class IniFileTest : public ::testing::Test {
protected:
    test::TempDir dir;
    test::RecordingPresenter presenter;
    IniFile ini{&presenter};

    // Location and name come first because setIniFileName closes the store; calling setOpen before
    // them would open the previous file.
    void openUser(const std::filesystem::path& file)
    {
        ini.setIniLocation(IniLocation::User);
        ini.setIniFileName(file.string());
        ini.setOpen(true);
    }
};

TEST_F(IniFileTest, ReadsSectionsAndKeysOfAProfilesFile)
{
    test::writeFile(dir / "profiles.ini", kProfiles);
    openUser(dir / "profiles.ini");
    ASSERT_TRUE(ini.isOpen());
    EXPECT_EQ(ini.errorCode(), 0);
    EXPECT_EQ(ini.fullIniFileName(), (dir / "profiles.ini").string());

    // The rows pin the parsing rules: section and key names match case-insensitively, "[ profile1
    // ]" is trimmed to "profile1", surrounding quotes and blanks are stripped, the first of two
    // Path keys wins, an empty value is still a hit, and a value is split only at its first '='.
    const struct {
        const char* section;
        const char* key;
        const char* value; // nullptr: missing
    } rows[] = {
        {"Profile0", "Name", "default"},
        {"Profile0", "Path", "Profiles/abcd1234.default"},
        {"PROFILE0", "isrelative", "1"},
        {"Profile1", "Name", "Work mail"},
        {"Profile1", "Path", "/home/u/Mail Profiles/work"},
        {"Profile1", "Empty", ""},
        {"Profile1", "Literal", "INIERROR"},
        {"Profile1", "Equals", "a=b"},
        {"Profile1", "Missing", nullptr},
        {"Profile2", "Name", nullptr},
        {"General", "Name", nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.section) + "/" + row.key);
        ini.section = row.section;
        EXPECT_EQ(ini.rStr(row.key, "def"), row.value ? row.value : "def");
        // A hit, even an empty one, sets 0, and every default returned sets -1, so callers can
        // tell an empty value from a missing key.
        EXPECT_EQ(ini.errorCode(), row.value ? 0 : -1);
    }
    // Successful reads must never produce a message box.
    EXPECT_THAT(presenter.shown(), IsEmpty());
}

TEST_F(IniFileTest, ReadsTheEncodingsFilesComeIn)
{
    // All four byte forms must decode to the same UTF-8 text. The UTF-16 row needs its explicit
    // length of 34 (2 BOM bytes plus 16 characters of 2 bytes) because of the embedded NULs.
    const struct {
        const char* name;
        std::string bytes;
    } rows[] = {
        {"utf8", "[P]\nName=Jürgen\n"},
        {"utf8-bom", "\xEF\xBB\xBF[P]\nName=Jürgen\n"},
        {"cp1252", "[P]\nName=J\xFCrgen\n"},
        {"utf16le-bom", std::string("\xFF\xFE[\0P\0]\0\n\0N\0a\0m\0e\0=\0J\0\xFC\0r\0g\0e\0n\0\n\0", 34)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        test::writeFile(dir / row.name, row.bytes);
        openUser(dir / row.name);
        ini.section = "P";
        EXPECT_EQ(ini.rStr("Name", ""), "Jürgen");
    }
}

TEST_F(IniFileTest, LocationsResolveThePath)
{
    test::writeFile(dir / "a.ini", "[S]\nk=v\n");
    const std::string full = (dir / "a.ini").string();
    // From "/" (and from the program folder, climbing to "/") the relative form reaches the file.
    const std::string fromRoot = full.substr(1);
    std::string fromProg;
    // One "../" per directory level of progDir climbs back to "/". For "/opt/q/bin/" the parts are
    // "/", "opt", "q", "bin" and an empty one from the trailing slash, so three "../" are added.
    for (const auto& part : std::filesystem::path(IniFile::progDir()))
        if (!part.empty() && part != "/")
            fromProg += "../";
    fromProg += fromRoot;

    const struct {
        IniLocation location;
        std::string name;
        std::string defPath;
        std::string opened;
    } rows[] = {
        {IniLocation::WinDir, fromRoot, "", "/" + fromRoot},
        {IniLocation::ProgDir, fromProg, "", IniFile::progDir() + fromProg},
        {IniLocation::User, full, "", full},
        {IniLocation::DefUser, "a.ini", dir.path().string(), dir.path().string() + "/a.ini"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.location));
        ini.setIniLocation(row.location);
        ini.setDefFilePath(row.defPath);
        ini.setIniFileName(row.name);
        ini.setOpen(true);
        ASSERT_TRUE(ini.isOpen());
        EXPECT_EQ(ini.fullIniFileName(), row.opened);
        ini.section = "S";
        EXPECT_EQ(ini.rStr("k", ""), "v");
    }
    EXPECT_EQ(IniFile::winDir(), "/");
    EXPECT_EQ(IniFile::progDir(),
              std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/");
}

TEST_F(IniFileTest, ReadOnlyFileIsMadeWritableForItsOwner)
{
    test::writeFile(dir / "ro.ini", "[S]\nk=v\n");
    ::chmod((dir / "ro.ini").c_str(), 0444);
    openUser(dir / "ro.ini");
    ASSERT_TRUE(ini.isOpen());
    EXPECT_EQ(ini.errorCode(), 0);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "ro.ini").c_str(), &st), 0);
    // Exactly 0644 is expected: only the owner-write bit is added and the group and other bits
    // stay as they were.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_THAT(presenter.shown(), IsEmpty());
}

// Another program's file opened only for reading keeps its permissions, and a
// missing one leaves nothing behind.
TEST_F(IniFileTest, OpenForReadingChangesNothing)
{
    test::writeFile(dir / "profiles.ini", kProfiles);
    ::chmod((dir / "profiles.ini").c_str(), 0444);
    ini.setIniLocation(IniLocation::User);
    ini.setIniFileName((dir / "profiles.ini").string());
    // Unlike setOpen, openForReading must leave the permissions of a file written by another
    // program untouched.
    ini.openForReading();
    ASSERT_TRUE(ini.isOpen());
    ini.section = "profile1";
    EXPECT_EQ(ini.rStr("Name", ""), "Work mail");
    struct stat st {};
    ASSERT_EQ(::stat((dir / "profiles.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);

    ini.setIniFileName((dir / "missing.ini").string());
    ini.openForReading();
    EXPECT_FALSE(ini.isOpen());
    // Open failures report the errno value itself, and a missing file is never created.
    EXPECT_EQ(ini.errorCode(), ENOENT);
    ini.setIniFileName(dir.path().string());
    ini.openForReading();
    EXPECT_FALSE(ini.isOpen());
    EXPECT_EQ(ini.errorCode(), EISDIR);
    EXPECT_FALSE(std::filesystem::exists(dir / "missing.ini"));
    EXPECT_THAT(presenter.shown(), IsEmpty());
}

// A file of another user that this user may not write stays read-only. The
// check runs as an unprivileged user: in a child that drops root when needed.
TEST_F(IniFileTest, FileThatStaysReadOnlyIsReportedAndStaysClosed)
{
    const std::string path = "/etc/passwd"; // owned by root, never writable for others
    // The work runs in a child so that dropping to the unprivileged id 65534 cannot affect the
    // test runner; the verdict travels back only as the exit status.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // gtest assertions in the child would not reach the parent, so every condition is folded into
    // one boolean and reported through _exit, which also skips the child's copy of gtest's
    // teardown. Status 10 means the privilege drop itself failed.
    if (pid == 0) {
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(10);
        test::RecordingPresenter childPresenter;
        IniFile child(&childPresenter);
        child.setIniLocation(IniLocation::User);
        child.setIniFileName(path);
        child.setOpen(true);
        child.section = "S";
        const auto shown = childPresenter.shown();
        const bool asExpected =
            !child.isOpen() && child.errorCode() == 5 && shown.size() == 1 &&
            shown[0].text == "Kann Schreibschutz von /etc/passwd nicht entfernen! / Can't remove R/W flag." &&
            shown[0].kind == MsgKind::Error && child.rStr("k", "def") == "def" && child.errorCode() == -1;
        ::_exit(asExpected ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A path that is no file is refused before anything is changed: a folder must
// not gain owner-write, and a FIFO must not block the program in its read.
TEST_F(IniFileTest, PathThatIsNoRegularFileIsRefusedUntouched)
{
    const auto folder = dir / "profiles.ini";
    std::filesystem::create_directories(folder);
    ::chmod(folder.c_str(), 0555);
    const auto fifo = dir / "fifo.ini";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0444), 0);

    const struct {
        std::filesystem::path path;
        int code;
        mode_t mode;
    } rows[] = {
        {folder, EISDIR, 0555},
        {fifo, EINVAL, 0444},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path.string());
        // Opening runs on its own thread with a ten-second limit, so a FIFO that blocks in open or
        // read shows up as a failure instead of hanging the suite.
        auto opened = std::async(std::launch::async, [&] {
            IniFile ini(&presenter);
            ini.setIniLocation(IniLocation::User);
            ini.setIniFileName(row.path.string());
            ini.setOpen(true);
            return std::pair(ini.isOpen(), ini.errorCode());
        });
        if (opened.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "opening blocked";
            // Release the reader: a writer that comes and goes ends its wait.
            ::close(::open(row.path.c_str(), O_WRONLY | O_NONBLOCK));
        }
        const auto [isOpen, code] = opened.get();
        EXPECT_FALSE(isOpen);
        // A folder is refused with EISDIR and a FIFO with EINVAL, and neither may have its mode
        // changed by the refusal.
        EXPECT_EQ(code, row.code);
        struct stat st {};
        ASSERT_EQ(::stat(row.path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, row.mode);
    }
    EXPECT_THAT(presenter.shown(), IsEmpty());
    ::chmod(folder.c_str(), 0755);
}

TEST_F(IniFileTest, MissingFileOpensEmptyWhenItsFolderIsWritable)
{
    // A missing file in a writable folder opens as an empty store. Writability is checked with a
    // probe file that must be removed again, and every read then yields its default.
    openUser(dir / "none.ini");
    ASSERT_TRUE(ini.isOpen());
    EXPECT_EQ(ini.errorCode(), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "none.ini")); // the probe is gone again
    ini.section = "S";
    EXPECT_EQ(ini.rStr("k", "def"), "def");
    EXPECT_EQ(ini.errorCode(), -1);

    // A missing folder gives code 3 and is not created.
    openUser(dir / "no-folder" / "none.ini");
    EXPECT_FALSE(ini.isOpen());
    EXPECT_EQ(ini.errorCode(), 3);
    EXPECT_FALSE(std::filesystem::exists(dir / "no-folder"));
}

// Defaults come back whenever the store is closed, never opened, or the section is empty, each
// time with errorCode -1.
TEST_F(IniFileTest, ClosedStoreAndMissingNamesGiveDefaults)
{
    test::writeFile(dir / "a.ini", "[S]\nk=v\n");
    ini.section = "S";
    EXPECT_EQ(ini.rStr("k", "def"), "def"); // never opened
    EXPECT_EQ(ini.errorCode(), -1);

    openUser(dir / "a.ini");
    EXPECT_EQ(ini.rStr("k", "def"), "v");
    ini.section = "";
    EXPECT_EQ(ini.rStr("k", "def"), "def");
    EXPECT_EQ(ini.errorCode(), -1);
    ini.section = "S";

    // Even setting the same name again closes the store, and setOpen(false) closes it too.
    ini.setIniFileName((dir / "a.ini").string()); // a new name closes
    EXPECT_FALSE(ini.isOpen());
    EXPECT_EQ(ini.rStr("k", "def"), "def");
    ini.setOpen(true);
    EXPECT_EQ(ini.rStr("k", "def"), "v");
    ini.setOpen(false);
    EXPECT_EQ(ini.rStr("k", "def"), "def");

    // Reopening reads the file again.
    test::writeFile(dir / "a.ini", "[S]\nk=changed\n");
    // Each setOpen(true) reads the file anew, so edits made on disk in between become visible.
    ini.setOpen(true);
    EXPECT_EQ(ini.rStr("k", "def"), "changed");

    // An empty name opens to nothing readable rather than failing loudly.
    ini.setIniFileName("");
    ini.setOpen(true);
    EXPECT_EQ(ini.rStr("k", "def"), "def");
    EXPECT_EQ(ini.errorCode(), -1);
}

} // namespace
} // namespace quillex
