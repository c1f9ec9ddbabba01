/*
 * Exercises RegistryHive, a store of keys and typed byte values under two separate roots that
 * lives in one SQLite file, by opening hives in a fresh temporary folder for each test. The tests
 * cover reopening, file and folder modes under a permissive umask, the default location derived
 * from HOME and XDG_CONFIG_HOME, case-insensitive names, value and subkey order, key deletion and
 * stale handles, transactions, refusal of foreign or damaged files, and concurrent writers. The
 * multi-process tests start this same test program again as a child that runs only the Writer
 * test, steered by environment variables. The child reports each finished write on its log, so the
 * parent can check that nothing it reported was lost.
 */
#include "platform/folders.h"
#include "platform/registry_hive.h"
#include "support/process.h"
#include "support/sandbox.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>

namespace quillex {
namespace {

using test::TempDir;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Copies every char of the view, so embedded NUL bytes survive when the caller builds the
// std::string with an explicit length.
Bytes bytesOf(std::string_view s)
{
    return Bytes(s.begin(), s.end());
}

// The bytes a writer stores as value number i: recognisable, so a torn or
// mixed-up value shows.
Bytes pattern(int i, std::size_t size)
{
    // Byte k is (i*31 + k*7) mod 256. For example, i=7 and k=2 give 217+14=231, so values from
    // different writes start at different bytes and a torn or swapped value fails the comparison.
    Bytes b(size);
    for (std::size_t k = 0; k < size; ++k)
        b[k] = static_cast<std::uint8_t>((i * 31 + k * 7) & 0xFF);
    return b;
}

// Each test gets its own TempDir, and the hive path lies two folders deep in folders that do not
// exist yet, so opening it must create them.
class HiveTest : public ::testing::Test {
protected:
    // Declared before file because file's initializer reads dir, and members are built in
    // declaration order.
    TempDir dir;
    std::filesystem::path file = dir / "cfg" / "quillex" / "registry.db";
};

TEST_F(HiveTest, CreatesFileAndFolderAndPersistsAcrossReopen)
{
    {
        // Scoped so the hive is destroyed before the second object opens the same file, which
        // proves the data reached disk.
        RegistryHive hive(file);
        ASSERT_TRUE(hive.ok()) << hive.error();
        RegKey key;
        ASSERT_EQ(
            hive.createKey(RegRoot::CurrentUser, "Software\\Orvane Software\\Quillex\\Common", "cls", key),
            RegStatus::Ok);
        // The explicit length 6 keeps the inner and trailing NUL bytes, so the hive must store raw
        // bytes rather than a C string.
        ASSERT_EQ(hive.setValue(key, "ScriptURL", RegType::Sz, bytesOf(std::string("h\0i\0\0\0", 6))),
                  RegStatus::Ok);
    }
    ASSERT_TRUE(std::filesystem::exists(file));
    RegistryHive hive(file);
    ASSERT_TRUE(hive.ok()) << hive.error();
    RegKey key;
    ASSERT_EQ(hive.openKey(RegRoot::CurrentUser, "Software\\Orvane Software\\Quillex\\Common", key),
              RegStatus::Ok);
    RegValue v;
    ASSERT_EQ(hive.queryValue(key, "ScriptURL", v), RegStatus::Ok);
    EXPECT_EQ(v.type, RegType::Sz);
    EXPECT_EQ(v.data, bytesOf(std::string("h\0i\0\0\0", 6)));
    // The other root is a separate tree.
    EXPECT_EQ(hive.openKey(RegRoot::LocalMachine, "Software\\Orvane Software", key), RegStatus::NotFound);
}

// Sets the process umask for one test and puts the old one back.
class ScopedUmask {
public:
    // umask returns the previous mask, which is kept so the destructor can put it back.
    explicit ScopedUmask(mode_t mask) : m_old(::umask(mask)) {}
    ~ScopedUmask() { ::umask(m_old); }

private:
    mode_t m_old;
};

// Masks with 07777 to keep the permission, setuid, setgid and sticky bits and drop the file-type
// bits. It uses EXPECT because ASSERT cannot be used in a function that returns a value.
mode_t modeOf(const std::filesystem::path& p)
{
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

// The hive holds enciphered passwords: nobody but the user may read it, even
// with the usual umask that leaves new files readable by all.
TEST_F(HiveTest, FolderAndFilesAreTheUsersAlone)
{
    // Under umask 022, plain creation would give folders 0755 and files 0644, so the expected 0700
    // and 0600 show that the hive sets its modes itself.
    ScopedUmask umask022(022);
    RegistryHive hive(file);
    ASSERT_TRUE(hive.ok()) << hive.error();
    RegKey key;
    ASSERT_EQ(hive.createKey(RegRoot::CurrentUser, "Software\\Quillex", "", key), RegStatus::Ok);
    // After a write, the loop below expects the -wal and -shm side files to exist beside the
    // database, and they must be private as well.
    ASSERT_EQ(hive.setValue(key, "Password", RegType::Binary, {1, 2, 3}), RegStatus::Ok);

    // The outer folder made on the way is restricted too, not only the innermost one.
    EXPECT_EQ(modeOf(dir / "cfg"), 0700u);
    EXPECT_EQ(modeOf(file.parent_path()), 0700u);
    EXPECT_EQ(modeOf(file), 0600u);
    for (const char* suffix : {"-wal", "-shm"}) {
        const std::filesystem::path side = file.string() + suffix;
        ASSERT_TRUE(std::filesystem::exists(side)) << side;
        EXPECT_EQ(modeOf(side), 0600u) << side;
    }
}

TEST_F(HiveTest, ExistingFolderKeepsItsModeAndAnOldOpenHiveIsClosedToOthers)
{
    ScopedUmask umask022(022);
    // The folder exists before the hive opens it, and its 0755 mode must be left alone. Only
    // folders the hive creates itself are expected at 0700.
    std::filesystem::create_directories(file.parent_path());
    ::chmod(file.parent_path().c_str(), 0755);
    {
        // Creates the hive file once, so the next open meets an existing file whose mode has been
        // widened.
        RegistryHive hive(file);
        ASSERT_TRUE(hive.ok()) << hive.error();
    }
    // As an earlier version left it: readable by everyone.
    ::chmod(file.c_str(), 0644);
    RegistryHive hive(file);
    ASSERT_TRUE(hive.ok()) << hive.error();
    // Reopening tightens an existing readable file back to 0600.
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(file.parent_path()), 0755u);
}

// The hive lives in the one settings folder, by the same rules as every other
// settings file, whatever state HOME and XDG_CONFIG_HOME are in.
TEST(HiveDefaultPath, IsInTheSettingsFolder)
{
    // Under the home set up by IsolatedHome, the default is the program's folder beneath .config
    // in that home.
    test::IsolatedHome home;
    EXPECT_EQ(RegistryHive::defaultPath(), home.path() / ".config" / "quillex" / "registry.db");
    // Each row sets both variables. A nullptr expected value only checks that the path is absolute
    // and matches configFolder(). A trailing slash in either variable is dropped, and a relative
    // XDG_CONFIG_HOME falls back to HOME/.config.
    const struct {
        const char* xdgConfigHome; // nullptr: unset
        const char* home;
        const char* expected;
    } rows[] = {
        {"/cfg", "/home/someone", "/cfg/quillex/registry.db"},
        {"/cfg/", "/home/someone", "/cfg/quillex/registry.db"},
        {"relative/ignored", "/home/someone", "/home/someone/.config/quillex/registry.db"},
        {nullptr, "/home/someone/", "/home/someone/.config/quillex/registry.db"},
        // A relative HOME would put the settings below the working folder.
        {nullptr, "relative/home", nullptr},
        {nullptr, "", nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.xdgConfigHome ? row.xdgConfigHome : "(unset)") + " " + row.home);
        if (row.xdgConfigHome)
            setenv("XDG_CONFIG_HOME", row.xdgConfigHome, 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        setenv("HOME", row.home, 1);
        const std::filesystem::path path = RegistryHive::defaultPath();
        // Ties defaultPath to configFolder() for every row, so the hive cannot drift from the
        // other settings files.
        EXPECT_EQ(path, std::filesystem::path(configFolder()) / "registry.db");
        // Even with a relative or empty HOME, the result must be absolute. The rows do not pin
        // down which absolute path is used.
        EXPECT_TRUE(path.is_absolute()) << path;
        if (row.expected) {
            EXPECT_EQ(path, std::filesystem::path(row.expected));
        }
    }
}

TEST_F(HiveTest, KeyNamesIgnoreCaseKeepTheirCaseAndClass)
{
    RegistryHive hive(file);
    RegKey key;
    // createKey's optional out-flag tells whether the key was newly made.
    bool created = false;
    ASSERT_EQ(
        hive.createKey(RegRoot::CurrentUser, "Software\\Ärger\\Sub", "/opt/quillex/quillex", key, &created),
        RegStatus::Ok);
    EXPECT_TRUE(created);
    // path() returns the spelling stored at creation, not the spelling used in a later lookup.
    EXPECT_EQ(key.path(), "Software\\Ärger\\Sub");

    // Another spelling finds the same key; nothing new is made and the class stays.
    ASSERT_EQ(hive.createKey(RegRoot::CurrentUser, "\\SOFTWARE\\ärger\\\\sub\\", "other", key, &created),
              RegStatus::Ok);
    EXPECT_FALSE(created);
    EXPECT_EQ(key.path(), "Software\\Ärger\\Sub");
    std::string cls;
    ASSERT_EQ(hive.keyClass(key, cls), RegStatus::Ok);
    EXPECT_EQ(cls, "/opt/quillex/quillex");

    // Intermediate keys were made too, with the class of the call.
    RegKey mid;
    // Found with a different case than the one it was created with, which shows that keys made on
    // the way also match case-insensitively.
    ASSERT_EQ(hive.openKey(RegRoot::CurrentUser, "software\\ÄRGER", mid), RegStatus::Ok);
    ASSERT_EQ(hive.keyClass(mid, cls), RegStatus::Ok);
    EXPECT_EQ(cls, "/opt/quillex/quillex");
    // ß has no single upper-case letter; it stays apart from "SS".
    ASSERT_EQ(hive.createKey(RegRoot::CurrentUser, "Straße", "", key), RegStatus::Ok);
    EXPECT_EQ(hive.openKey(RegRoot::CurrentUser, "STRASSE", key), RegStatus::NotFound);
    EXPECT_EQ(hive.openKey(RegRoot::CurrentUser, "STRAßE", key), RegStatus::Ok);
}

// Each row checks that both spellings fold to the same string. Final ς must meet Σ, ÿ must meet Ÿ,
// and digits, backslash, underscore, space and tilde stay as they are.
TEST(HiveFold, FoldsLettersOfTheCommonScripts)
{
    const struct {
        const char* lower;
        const char* upper;
    } rows[] = {
        {"abcxyz", "ABCXYZ"}, {"äöüé", "ÄÖÜÉ"}, {"ÿ", "Ÿ"}, {"łśžő", "ŁŚŽŐ"},
        {"ωσς", "ΩΣΣ"},       {"жёя", "ЖЁЯ"},   {"ß", "ß"}, {"1\\_ ~", "1\\_ ~"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(regFoldName(row.lower), regFoldName(row.upper)) << row.lower;
    // Shows that the folded form is upper case.
    EXPECT_EQ(regFoldName("äbc"), "ÄBC");
    // Bytes that are not UTF-8 survive unchanged.
    EXPECT_EQ(regFoldName(std::string("a\xff", 2)), std::string("A\xff", 2));
}

// Values list in the order they were first set, not by name, and keep their exact type number and
// bytes.
TEST_F(HiveTest, ValuesKeepTypeBytesAndOrder)
{
    RegistryHive hive(file);
    RegKey key;
    ASSERT_EQ(hive.createKey(RegRoot::LocalMachine, "Software\\Quillex", "", key), RegStatus::Ok);
    // All 256 byte values, so any byte the store alters or drops shows in the comparison.
    const Bytes allBytes = [] {
        Bytes b;
        for (int i = 0; i < 256; ++i)
            b.push_back(static_cast<std::uint8_t>(i));
        return b;
    }();
    ASSERT_EQ(hive.setValue(key, "Zeta", RegType::Binary, allBytes), RegStatus::Ok);
    // The empty name is a value name of its own, distinct from the others.
    ASSERT_EQ(hive.setValue(key, "", RegType::Sz, bytesOf(std::string("\0\0", 2))), RegStatus::Ok);
    ASSERT_EQ(hive.setValue(key, "Empty", RegType::Binary, {}), RegStatus::Ok);
    // A raw type number, read back unchanged further down, so types are stored as plain numbers.
    ASSERT_EQ(hive.setValue(key, "Odd", static_cast<RegType>(0x12345678), bytesOf("xyz")), RegStatus::Ok);
    ASSERT_EQ(hive.setValue(key, "Alpha", RegType::Dword, {0x6e, 0, 0, 0}), RegStatus::Ok);
    // Overwriting under another spelling keeps name and place, takes type and data.
    ASSERT_EQ(hive.setValue(key, "ZETA", RegType::Qword, {1, 2, 3, 4, 5, 6, 7, 8}), RegStatus::Ok);

    std::vector<RegValue> all;
    ASSERT_EQ(hive.values(key, all), RegStatus::Ok);
    std::vector<std::string> names;
    for (const auto& v : all)
        names.push_back(v.name);
    EXPECT_THAT(names, ElementsAre("Zeta", "", "Empty", "Odd", "Alpha"));
    EXPECT_EQ(all[0].type, RegType::Qword);
    EXPECT_EQ(all[0].data, (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_TRUE(all[2].data.empty());
    EXPECT_EQ(static_cast<std::uint32_t>(all[3].type), 0x12345678u);

    // Index enumeration gives the same, then the end.
    RegValue v;
    // Index enumeration follows the same order as values(), and the index equal to the count
    // reports NoMoreItems.
    for (std::size_t i = 0; i < all.size(); ++i) {
        ASSERT_EQ(hive.enumValue(key, i, v), RegStatus::Ok);
        EXPECT_EQ(v.name, all[i].name);
        EXPECT_EQ(v.data, all[i].data);
    }
    EXPECT_EQ(hive.enumValue(key, all.size(), v), RegStatus::NoMoreItems);

    ASSERT_EQ(hive.queryValue(key, "alpha", v), RegStatus::Ok);
    EXPECT_EQ(v.name, "Alpha");
    // Writing back under the original spelling restores the 256-byte data in place.
    ASSERT_EQ(hive.setValue(key, "Zeta", RegType::Binary, allBytes), RegStatus::Ok);
    ASSERT_EQ(hive.queryValue(key, "zeta", v), RegStatus::Ok);
    EXPECT_EQ(v.data, allBytes);

    // Deletion matches case-insensitively, and a second delete reports NotFound.
    EXPECT_EQ(hive.deleteValue(key, "ODD"), RegStatus::Ok);
    EXPECT_EQ(hive.deleteValue(key, "Odd"), RegStatus::NotFound);
    EXPECT_EQ(hive.queryValue(key, "Odd", v), RegStatus::NotFound);
}

// Subkeys sort by their folded names: ALPHA, ALPHA2, BETA, GAMMA and then ÄHNLICH. Ähnlich is last
// because its folded first letter is a two-byte UTF-8 sequence above every ASCII letter.
TEST_F(HiveTest, SubkeysEnumerateInFoldedNameOrder)
{
    RegistryHive hive(file);
    RegKey key, sub;
    for (const char* name : {"beta", "Alpha", "Ähnlich", "GAMMA", "alpha2"})
        ASSERT_EQ(hive.createKey(RegRoot::CurrentUser, std::string("P\\") + name, "", sub), RegStatus::Ok);
    ASSERT_EQ(hive.openKey(RegRoot::CurrentUser, "P", key), RegStatus::Ok);
    std::vector<std::string> names;
    ASSERT_EQ(hive.subKeys(key, names), RegStatus::Ok);
    EXPECT_THAT(names, ElementsAre("Alpha", "alpha2", "beta", "GAMMA", "Ähnlich"));
    std::string name;
    ASSERT_EQ(hive.enumKey(key, 2, name), RegStatus::Ok);
    EXPECT_EQ(name, "beta");
    // There are five subkeys, so index 5 is one past the end.
    EXPECT_EQ(hive.enumKey(key, 5, name), RegStatus::NoMoreItems);
}

TEST_F(HiveTest, DeletingKeys)
{
    RegistryHive hive(file);
    RegKey key;
    ASSERT_EQ(hive.createKey(RegRoot::CurrentUser, "S\\A\\B\\C", "", key), RegStatus::Ok);
    ASSERT_EQ(hive.setValue(key, "v", RegType::Binary, {1}), RegStatus::Ok);
    // Handle taken before the subtree is removed. It is used at the end to show that stale handles
    // are refused.
    RegKey a;
    ASSERT_EQ(hive.openKey(RegRoot::CurrentUser, "S\\A", a), RegStatus::Ok);

    // deleteKey removes only keys without subkeys. The root, whether written "" or "\\", cannot be
    // deleted by either call, and a missing path gives NotFound.
    EXPECT_EQ(hive.deleteKey(RegRoot::CurrentUser, "S\\A"), RegStatus::AccessDenied); // has subkeys
    EXPECT_EQ(hive.deleteKey(RegRoot::CurrentUser, ""), RegStatus::AccessDenied);
    EXPECT_EQ(hive.deleteTree(RegRoot::LocalMachine, "\\"), RegStatus::AccessDenied);
    EXPECT_EQ(hive.deleteKey(RegRoot::CurrentUser, "S\\Missing"), RegStatus::NotFound);
    EXPECT_EQ(hive.deleteTree(RegRoot::CurrentUser, "S\\Missing"), RegStatus::NotFound);

    // After C goes, D is created beneath a fresh C so that deleteTree has several levels to remove
    // below A.
    EXPECT_EQ(hive.deleteKey(RegRoot::CurrentUser, "s\\a\\b\\c"), RegStatus::Ok);
    EXPECT_EQ(hive.openKey(RegRoot::CurrentUser, "S\\A\\B\\C", key), RegStatus::NotFound);
    ASSERT_EQ(hive.createKey(RegRoot::CurrentUser, "S\\A\\B\\C\\D", "", key), RegStatus::Ok);
    EXPECT_EQ(hive.deleteTree(RegRoot::CurrentUser, "S\\A"), RegStatus::Ok);
    EXPECT_EQ(hive.openKey(RegRoot::CurrentUser, "S\\A\\B", key), RegStatus::NotFound);
    EXPECT_EQ(hive.openKey(RegRoot::CurrentUser, "S", key), RegStatus::Ok);

    // A handle stays bound to the deleted key, also when the path comes back.
    ASSERT_EQ(hive.createKey(RegRoot::CurrentUser, "S\\A", "", key), RegStatus::Ok);
    RegValue v;
    std::vector<std::string> names;
    EXPECT_EQ(hive.queryValue(a, "v", v), RegStatus::KeyDeleted);
    EXPECT_EQ(hive.setValue(a, "v", RegType::Binary, {1}), RegStatus::KeyDeleted);
    EXPECT_EQ(hive.deleteValue(a, "v"), RegStatus::KeyDeleted);
    EXPECT_EQ(hive.subKeys(a, names), RegStatus::KeyDeleted);
    // emplace_back supplies a fresh string to receive the name.
    EXPECT_EQ(hive.enumKey(a, 0, names.emplace_back()), RegStatus::KeyDeleted);
    EXPECT_EQ(hive.enumValue(a, 0, v), RegStatus::KeyDeleted);
}

// A rolled-back key must not hand its identity to the next key made: a handle
// kept from inside the transaction would otherwise write into a stranger.
TEST_F(HiveTest, HandleOfARolledBackKeyNeverReachesALaterKey)
{
    RegistryHive hive(file);
    // A second RegistryHive object on the same file, standing in for a separate writer.
    RegistryHive otherProcess(file);
    // The first round creates the later key through the same object that held the rolled-back one,
    // the second through the other object. Each round deletes Kept at the end, so the next round
    // starts clean.
    for (RegistryHive* creator : {&hive, &otherProcess}) {
        SCOPED_TRACE(creator == &hive ? "same hive object" : "another hive object");
        RegKey gone;
        {
            // The Transaction is destroyed without commit(), which rolls back the creation of
            // Gone.
            RegistryHive::Transaction t(hive);
            ASSERT_EQ(t.status(), RegStatus::Ok);
            ASSERT_EQ(hive.createKey(RegRoot::CurrentUser, "Gone", "", gone), RegStatus::Ok);
        } // rolled back
        RegKey kept;
        ASSERT_EQ(creator->createKey(RegRoot::CurrentUser, "Kept", "", kept), RegStatus::Ok);
        ASSERT_EQ(creator->setValue(kept, "own", RegType::Binary, {7}), RegStatus::Ok);

        RegValue v;
        std::string cls;
        std::vector<RegValue> values;
        // Every call through the stale handle must say KeyDeleted, even though Kept was created
        // afterwards and might otherwise have reused its identity.
        EXPECT_EQ(hive.setValue(gone, "stray", RegType::Binary, {1}), RegStatus::KeyDeleted);
        EXPECT_EQ(hive.queryValue(gone, "own", v), RegStatus::KeyDeleted);
        EXPECT_EQ(hive.deleteValue(gone, "own"), RegStatus::KeyDeleted);
        EXPECT_EQ(hive.values(gone, values), RegStatus::KeyDeleted);
        EXPECT_EQ(hive.keyClass(gone, cls), RegStatus::KeyDeleted);

        // Kept holds only its own value, so nothing written through gone leaked into it.
        ASSERT_EQ(hive.values(kept, values), RegStatus::Ok);
        ASSERT_EQ(values.size(), 1u);
        EXPECT_EQ(values[0].name, "own");
        ASSERT_EQ(creator->deleteTree(RegRoot::CurrentUser, "Kept"), RegStatus::Ok);
    }
}

TEST_F(HiveTest, NamesAndDataOfAnyLength)
{
    RegistryHive hive(file);
    const std::string longName(100000, 'n');
    // One 5000-byte component followed by 3000 copies of Ü, which is 6000 bytes of UTF-8, so long
    // multi-byte names must survive folding and lookup.
    std::string longKey = std::string(5000, 'k') + "\\";
    for (int i = 0; i < 3000; ++i)
        longKey += "Ü";
    RegKey key;
    ASSERT_EQ(hive.createKey(RegRoot::CurrentUser, longKey, "", key), RegStatus::Ok);
    // 3 MiB of patterned data, 3145728 bytes.
    const Bytes big = pattern(7, 3 * 1024 * 1024);
    ASSERT_EQ(hive.setValue(key, longName, RegType::Binary, big), RegStatus::Ok);
    RegKey again;
    ASSERT_EQ(hive.openKey(RegRoot::CurrentUser, longKey, again), RegStatus::Ok);
    RegValue v;
    ASSERT_EQ(hive.queryValue(again, longName, v), RegStatus::Ok);
    EXPECT_EQ(v.name, longName);
    EXPECT_EQ(v.data, big);
}

TEST_F(HiveTest, TransactionIsAllOrNothing)
{
    RegistryHive hive(file);
    RegKey key;
    ASSERT_EQ(hive.createKey(RegRoot::CurrentUser, "T", "", key), RegStatus::Ok);
    {
        RegistryHive::Transaction t(hive);
        ASSERT_EQ(t.status(), RegStatus::Ok);
        RegKey sub;
        ASSERT_EQ(hive.createKey(RegRoot::CurrentUser, "T\\Gone", "", sub), RegStatus::Ok);
        ASSERT_EQ(hive.setValue(key, "gone", RegType::Binary, {1}), RegStatus::Ok);
        // A failing operation inside leaves the rest of the transaction usable.
        EXPECT_EQ(hive.deleteKey(RegRoot::CurrentUser, "T"), RegStatus::AccessDenied);
        RegValue v;
        EXPECT_EQ(hive.queryValue(key, "gone", v), RegStatus::Ok);
        // A second transaction on a hive that already has one open must not start.
        RegistryHive::Transaction nested(hive);
        EXPECT_NE(nested.status(), RegStatus::Ok);
    } // rolled back
    RegValue v;
    EXPECT_EQ(hive.queryValue(key, "gone", v), RegStatus::NotFound);
    // After rollback, both the value and the subkey made inside the transaction are gone.
    EXPECT_EQ(hive.openKey(RegRoot::CurrentUser, "T\\Gone", key), RegStatus::NotFound);

    {
        RegistryHive::Transaction t(hive);
        ASSERT_EQ(hive.createKey(RegRoot::CurrentUser, "T\\Kept", "", key), RegStatus::Ok);
        ASSERT_EQ(hive.setValue(key, "kept", RegType::Binary, {2}), RegStatus::Ok);
        // commit() makes the changes permanent, which a separate hive object then confirms.
        EXPECT_EQ(t.commit(), RegStatus::Ok);
    }
    RegistryHive other(file);
    ASSERT_EQ(other.openKey(RegRoot::CurrentUser, "T\\Kept", key), RegStatus::Ok);
    EXPECT_EQ(other.queryValue(key, "kept", v), RegStatus::Ok);
}

// Files that are not a healthy hive of ours are refused and left byte for byte.
TEST_F(HiveTest, ForeignOrDamagedFilesAreRefusedAndNeverWritten)
{
    // A valid SQLite file holding an unrelated table.
    const auto makeForeignDb = [](const std::filesystem::path& p) {
        sqlite3* db = nullptr;
        sqlite3_open(p.c_str(), &db);
        sqlite3_exec(db, "CREATE TABLE notes(t TEXT); INSERT INTO notes VALUES('mine');", nullptr, nullptr,
                     nullptr);
        sqlite3_close(db);
    };
    // A real hive that is then marked with user_version 99. Switching to journal_mode DELETE folds
    // the write-ahead log into the main file, so no -wal file is left for the later check.
    const auto makeNewerHive = [](const std::filesystem::path& p) {
        {
            RegistryHive hive(p);
        }
        sqlite3* db = nullptr;
        sqlite3_open(p.c_str(), &db);
        sqlite3_exec(db, "PRAGMA journal_mode=DELETE; PRAGMA user_version = 99;", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    };
    // Two hundred keys with 300-byte values make the file span many pages before it is damaged.
    const auto makeDamagedHive = [](const std::filesystem::path& p) {
        {
            RegistryHive hive(p);
            RegKey key;
            for (int i = 0; i < 200; ++i) {
                hive.createKey(RegRoot::CurrentUser, "K" + std::to_string(i), "", key);
                hive.setValue(key, "v", RegType::Binary, pattern(i, 300));
            }
        }
        sqlite3* db = nullptr;
        sqlite3_open(p.c_str(), &db);
        // Moves every page into the main file before it is overwritten, so the damage cannot be
        // undone from a log.
        sqlite3_exec(db, "PRAGMA journal_mode=DELETE;", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        // Scribble over the middle pages, as a disk error would.
        std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
        // Overwrites the 16384 bytes that start at offset 12288 with 0x5A.
        f.seekp(4096 * 3);
        const std::string junk(4096 * 4, '\x5a');
        f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    };
    const struct {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
        const char* message;
    } rows[] = {
        {"text", [](const auto& p) { test::writeFile(p, "[Common]\nScriptURL=x\n"); }, "beschädigt"},
        {"foreign", makeForeignDb, "gehört nicht zu Quillex"},
        {"newer", makeNewerHive, "neueren Quillex-Version"},
        {"damaged", makeDamagedHive, "beschädigt"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto p = dir / (std::string(row.name) + ".db");
        row.make(p);
        // Snapshot used to prove that a refused file is left byte for byte.
        const std::string before = test::readFile(p);
        {
            RegistryHive hive(p);
            EXPECT_FALSE(hive.ok());
            // The error must name the refused file's path.
            EXPECT_THAT(hive.error(), HasSubstr(p.string()));
            EXPECT_THAT(hive.error(), HasSubstr(row.message));
            RegKey key;
            // Once the open has failed, every operation answers BadHive.
            EXPECT_EQ(hive.createKey(RegRoot::CurrentUser, "X", "", key), RegStatus::BadHive);
            EXPECT_EQ(hive.openKey(RegRoot::CurrentUser, "", key), RegStatus::BadHive);
        }
        EXPECT_EQ(test::readFile(p), before);
        // Refusing a file must not leave a -wal side file behind.
        EXPECT_FALSE(std::filesystem::exists(p.string() + "-wal"));
    }
}

TEST_F(HiveTest, EmptyFileBecomesAHive)
{
    std::filesystem::create_directories(file.parent_path());
    // A zero-length file counts as a new hive, not as a damaged one.
    test::writeFile(file, "");
    RegistryHive hive(file);
    EXPECT_TRUE(hive.ok()) << hive.error();
}

TEST_F(HiveTest, UnusableLocationIsReported)
{
    test::writeFile(dir / "plainfile", "x");
    // The parent "folder" is a regular file, so the hive cannot be created, and the error names
    // the offending part.
    RegistryHive underFile(dir / "plainfile" / "registry.db");
    EXPECT_FALSE(underFile.ok());
    EXPECT_THAT(underFile.error(), HasSubstr("plainfile"));

    std::filesystem::create_directories(dir / "isdir.db");
    // The hive path itself is a folder.
    RegistryHive onDir(dir / "isdir.db");
    EXPECT_FALSE(onDir.ok());
    EXPECT_THAT(onDir.error(), HasSubstr("isdir.db"));
}

// Threads sharing one hive object and threads with hive objects of their own.
TEST_F(HiveTest, ThreadsWriteWithoutLoss)
{
    RegistryHive shared(file);
    ASSERT_TRUE(shared.ok());
    constexpr int kPerThread = 60;
    std::vector<std::thread> threads;
    // Odd-numbered threads (1 and 3) open their own hive object, and even ones (0 and 2) share
    // one. Every value name is unique, so 4×60 = 240 values must survive.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            std::optional<RegistryHive> own;
            if (t % 2)
                own.emplace(file);
            RegistryHive& hive = own ? *own : shared;
            for (int i = 0; i < kPerThread; ++i) {
                RegKey key;
                // All threads create the same key again and again, and creating a key that exists,
                // even concurrently, must return Ok.
                ASSERT_EQ(hive.createKey(RegRoot::CurrentUser, "Threads\\Common", "", key), RegStatus::Ok);
                ASSERT_EQ(hive.setValue(key, "t" + std::to_string(t) + "-" + std::to_string(i),
                                        RegType::Binary, pattern(i, 64)),
                          RegStatus::Ok);
            }
        });
    }
    for (auto& th : threads)
        th.join();
    RegKey key;
    ASSERT_EQ(shared.openKey(RegRoot::CurrentUser, "Threads\\Common", key), RegStatus::Ok);
    std::vector<RegValue> all;
    ASSERT_EQ(shared.values(key, all), RegStatus::Ok);
    EXPECT_EQ(all.size(), 4u * kPerThread);
}

// ---- Other processes -------------------------------------------------------
//
// The writer below runs in a child copy of this test program, started with the
// environment variable QUILLEX_HIVE_CHILD naming the hive. It reports every
// completed write on standard output before it starts the next one.

TEST(HiveChildProcess, Writer)
{
    // Skipped in normal runs. Only a child started with QUILLEX_HIVE_CHILD set runs the body.
    const char* hivePath = std::getenv("QUILLEX_HIVE_CHILD");
    if (!hivePath)
        GTEST_SKIP() << "runs only as the child of the multi-process tests";
    const std::string tag = std::getenv("QUILLEX_HIVE_TAG");
    const int count = std::atoi(std::getenv("QUILLEX_HIVE_COUNT"));
    const auto size = static_cast<std::size_t>(std::atoi(std::getenv("QUILLEX_HIVE_SIZE")));
    RegistryHive hive(hivePath);
    ASSERT_TRUE(hive.ok()) << hive.error();
    // A count of 0 keeps writing until the parent kills the process.
    for (int i = 0; count == 0 || i < count; ++i) {
        RegKey key;
        // Both writers create the same keys: creation races must not fail.
        ASSERT_EQ(hive.createKey(RegRoot::CurrentUser, "Shared\\K" + std::to_string(i % 10), "", key),
                  RegStatus::Ok);
        ASSERT_EQ(hive.setValue(key, tag + std::to_string(i), RegType::Binary, pattern(i, size)),
                  RegStatus::Ok);
        // Reported only after setValue returned Ok. The line goes straight to descriptor 1 with
        // write(), so no buffered output is lost when the process is killed.
        const std::string line = "committed " + std::to_string(i) + "\n";
        ASSERT_EQ(::write(1, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    }
}

std::vector<std::string> childArgs()
{
    // Runs the current executable again via /proc/self/exe, filtered to the Writer test alone.
    return {std::filesystem::read_symlink("/proc/self/exe").string(),
            "--gtest_filter=HiveChildProcess.Writer"};
}

test::ProcessOptions childOptions(const std::filesystem::path& hive, const std::string& tag, int count,
                                  std::size_t size, const std::filesystem::path& log = {})
{
    // The child reads these four variables. log defaults to empty when no log file is wanted.
    test::ProcessOptions o;
    o.env = {{"QUILLEX_HIVE_CHILD", hive.string()},
             {"QUILLEX_HIVE_TAG", tag},
             {"QUILLEX_HIVE_COUNT", std::to_string(count)},
             {"QUILLEX_HIVE_SIZE", std::to_string(size)}};
    o.logFile = log;
    return o;
}

// Returns the number on the last complete "committed N" line, or -1 if there is none. A trailing
// line with no newline yet is ignored, so "committed 0\ncommitted 1\ncommitt" gives 1.
int lastCommitted(const std::string& log)
{
    int last = -1;
    std::size_t pos = 0;
    while ((pos = log.find("committed ", pos)) != std::string::npos) {
        const std::size_t end = log.find('\n', pos);
        if (end == std::string::npos)
            break; // a line still being written
        // Skips the 10 characters of "committed " to reach the number.
        last = std::atoi(log.c_str() + pos + 10);
        pos = end;
    }
    return last;
}

TEST_F(HiveTest, TwoProcessesWriteAtOnceAndNothingIsLost)
{
    {
        // Creates the hive before either child starts.
        RegistryHive create(file);
    }
    constexpr int kCount = 150;
    // Two writers of 150 values each, 2000 bytes per value, into the same ten shared keys. Each
    // must exit with 0 within 120 seconds, and its log is printed if it does not.
    test::ChildProcess a(childArgs(), childOptions(file, "a", kCount, 2000, dir / "a.log"));
    test::ChildProcess b(childArgs(), childOptions(file, "b", kCount, 2000, dir / "b.log"));
    ASSERT_EQ(a.wait(std::chrono::seconds(120)), 0) << test::readFile(dir / "a.log");
    ASSERT_EQ(b.wait(std::chrono::seconds(120)), 0) << test::readFile(dir / "b.log");

    RegistryHive hive(file);
    ASSERT_TRUE(hive.ok()) << hive.error();
    // Every value from both writers must be present and hold its exact pattern.
    for (const char* tag : {"a", "b"}) {
        for (int i = 0; i < kCount; ++i) {
            RegKey key;
            RegValue v;
            ASSERT_EQ(hive.openKey(RegRoot::CurrentUser, "Shared\\K" + std::to_string(i % 10), key),
                      RegStatus::Ok);
            ASSERT_EQ(hive.queryValue(key, tag + std::to_string(i), v), RegStatus::Ok) << tag << i;
            EXPECT_EQ(v.data, pattern(i, 2000));
        }
    }
}

TEST_F(HiveTest, WriterKilledMidWriteLeavesEveryCompletedWrite)
{
    {
        RegistryHive create(file);
    }
    // Big values make every commit take a while, so the kill lands inside one.
    constexpr std::size_t kSize = 512 * 1024;
    // Each round uses its own tag, so the rounds' values never collide although they share keys.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const auto log = dir / ("kill" + std::to_string(round) + ".log");
        const std::string tag = "r" + std::to_string(round) + "-";
        test::ChildProcess writer(childArgs(), childOptions(file, tag, 0, kSize, log));
        // Waits for 5, 8 and then 11 reported writes in the three rounds, so the kill lands at a
        // different point each time.
        ASSERT_TRUE(test::waitFor([&] { return lastCommitted(test::readFile(log)) >= 5 + round * 3; },
                                  std::chrono::seconds(60)));
        writer.stop(SIGKILL);
        const int last = lastCommitted(test::readFile(log));

        RegistryHive hive(file);
        ASSERT_TRUE(hive.ok()) << hive.error();
        // Every write up to the last reported one must exist. After that, the loop stops at the
        // first missing value. A value that exists beyond the last report, because it committed
        // but was not yet reported, must still be complete.
        for (int i = 0;; ++i) {
            RegKey key;
            RegValue v;
            const RegStatus s = hive.openKey(RegRoot::CurrentUser, "Shared\\K" + std::to_string(i % 10), key);
            // If the key is missing, its status stands in for the query result.
            const RegStatus q = s == RegStatus::Ok ? hive.queryValue(key, tag + std::to_string(i), v) : s;
            if (i <= last) {
                ASSERT_EQ(q, RegStatus::Ok) << "completed write " << i << " of " << last << " lost";
            } else if (q != RegStatus::Ok) {
                break; // at most the write in flight may be missing, never torn
            }
            ASSERT_EQ(v.data, pattern(i, kSize)) << "value " << i;
        }
        // Still writable after the crash.
        RegKey key;
        // The hive must still accept writes after a writer was killed mid-write.
        ASSERT_EQ(hive.createKey(RegRoot::CurrentUser, "AfterCrash", "", key), RegStatus::Ok);
        ASSERT_EQ(hive.setValue(key, "ok", RegType::Binary, {1}), RegStatus::Ok);
    }
}

} // namespace
} // namespace quillex
