/*
 * Tests the reg command and the text conversions behind it. regDataFromText turns command-line
 * text into the stored bytes of a value, according to its type. regDataToText renders stored bytes
 * the way query prints them. runRegCommand runs a whole command line against a hive file, using
 * separate output, error and input streams. The fixture runs each command in-process, captures
 * both streams and reopens the hive to read a value back. This lets each test check the exit code,
 * the printed text, how the prompts were answered and what the hive holds afterwards.
 */
#include "platform/reg_command.h"
#include "platform/reg_file.h"
#include "support/sandbox.h"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

namespace quillex {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using namespace std::string_literals;

// Strings become UTF-16LE with a two-byte terminator, so an empty REG_SZ is only 00 00. In
// REG_MULTI_SZ, a backslash followed by 0 separates items, and an empty inner item or a trailing
// separator is refused. Numbers take decimal or 0x/0X hex without a sign and must fit the width of
// the type. 4294967295 is the largest DWORD; 0xA1B2C3D4 is stored as D4 C3 B2 A1, while the
// big-endian DWORD keeps 0x01020304 as 01 02 03 04.
TEST(RegCommandData, FromCommandLineText)
{
    const struct {
        RegType type;
        const char* text;
        std::optional<Bytes> bytes;
    } rows[] = {
        {RegType::Sz, "ab", Bytes{'a', 0, 'b', 0, 0, 0}},
        {RegType::Sz, "", Bytes{0, 0}},
        {RegType::ExpandSz, "%X%", Bytes{'%', 0, 'X', 0, '%', 0, 0, 0}},
        {RegType::MultiSz, "a\\0bc", Bytes{'a', 0, 0, 0, 'b', 0, 'c', 0, 0, 0, 0, 0}},
        {RegType::MultiSz, "", Bytes{0, 0}},
        {RegType::MultiSz, "a\\0\\0b", std::nullopt},
        {RegType::MultiSz, "a\\0", std::nullopt},
        {RegType::Dword, "110", Bytes{0x6e, 0, 0, 0}},
        {RegType::Dword, "0x6e", Bytes{0x6e, 0, 0, 0}},
        {RegType::Dword, "0XA1B2C3D4", Bytes{0xD4, 0xC3, 0xB2, 0xA1}},
        {RegType::Dword, "4294967295", Bytes{0xff, 0xff, 0xff, 0xff}},
        {RegType::Dword, "4294967296", std::nullopt},
        {RegType::Dword, "0x100000000", std::nullopt},
        {RegType::Dword, "-1", std::nullopt},
        {RegType::Dword, "+1", std::nullopt},
        {RegType::Dword, "12a", std::nullopt},
        {RegType::Dword, "0x", std::nullopt},
        {RegType::Dword, "", std::nullopt},
        {RegType::DwordBigEndian, "0x01020304", Bytes{1, 2, 3, 4}},
        {RegType::Qword, "18446744073709551615", Bytes(8, 0xff)},
        {RegType::Qword, "0x0102030405060708", Bytes{8, 7, 6, 5, 4, 3, 2, 1}},
        {RegType::Qword, "18446744073709551616", std::nullopt},
        {RegType::Binary, "0A1BFF", Bytes{0x0a, 0x1b, 0xff}},
        {RegType::Binary, "0a1bff", Bytes{0x0a, 0x1b, 0xff}},
        {RegType::Binary, "", Bytes{}},
        {RegType::Binary, "0A1", std::nullopt},
        {RegType::Binary, "0G", std::nullopt},
        {RegType::Binary, "0A 1B", std::nullopt},
        {RegType::None, "00", Bytes{0}},
        {RegType::Link, "00", std::nullopt},
    };
    // In every row, error is empty exactly when the conversion succeeds.
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(regTypeName(row.type)) + " " + row.text);
        std::string error;
        // Binary text is pairs of hex digits in either case, so an odd digit count, a G or a space
        // makes it fail. REG_NONE takes the same hex form, and REG_LINK is refused.
        const auto bytes = regDataFromText(row.type, row.text, error);
        EXPECT_EQ(bytes, row.bytes);
        EXPECT_EQ(error.empty(), row.bytes.has_value());
    }
}

// Query text shows a string up to its first terminator, so the x after it is dropped, and joins
// MultiSz items with a backslash and 0. Numbers are shown as lowercase hex after 0x with no
// leading zeros, and binary as uppercase hex pairs. A DWORD that is not four bytes long, and a
// type number the code does not know, both fall back to the hex-pair form.
TEST(RegCommandData, AsQueryShowsThem)
{
    const struct {
        RegValue value;
        const char* text;
    } rows[] = {
        {{"", RegType::Sz, {'h', 0, 'i', 0, 0, 0, 'x', 0}}, "hi"},
        {{"", RegType::ExpandSz, {'%', 0, 0, 0}}, "%"},
        {{"", RegType::MultiSz, {'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0}}, "a\\0b"},
        {{"", RegType::MultiSz, {0, 0}}, ""},
        {{"", RegType::Dword, {0x6e, 0, 0, 0}}, "0x6e"},
        {{"", RegType::Dword, {0, 0, 0, 0}}, "0x0"},
        {{"", RegType::Dword, {1, 2}}, "0102"},
        {{"", RegType::DwordBigEndian, {1, 2, 3, 4}}, "0x1020304"},
        {{"", RegType::Qword, {8, 7, 6, 5, 4, 3, 2, 1}}, "0x102030405060708"},
        {{"", RegType::Binary, {0x0a, 0x1b, 0xff}}, "0A1BFF"},
        {{"", RegType::None, {}}, ""},
        {{"", static_cast<RegType>(77), {0xab}}, "AB"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(regDataToText(row.value), row.text) << regTypeName(row.value.type);
    // An unknown type is named by its number in hex, so 77 becomes 0x4D. Type names match
    // regardless of case, and REG_WORD is not a type.
    EXPECT_EQ(regTypeName(static_cast<RegType>(77)), "0x4D");
    EXPECT_EQ(regTypeFromName("reg_dword"), RegType::Dword);
    EXPECT_EQ(regTypeFromName("REG_WORD"), std::nullopt);
}

// The command in-process: what it prints, answers and leaves in the hive.
class RegCommandTest : public ::testing::Test {
protected:
    test::TempDir dir;
    // Starts out only as a path; the refused-arguments test checks that no refused command created
    // it.
    std::filesystem::path hiveFile = dir / "registry.db";
    std::string out, err;

    // Fresh streams on each call mean out and err hold only this command's text. input supplies
    // answers to the confirmation prompts, and an empty input means no answer at all.
    int run(std::vector<std::string> args, const std::string& input = "")
    {
        std::ostringstream o, e;
        std::istringstream i(input);
        const int rc = runRegCommand(args, hiveFile, o, e, i);
        out = o.str();
        err = e.str();
        return rc;
    }

    // Opens the hive anew on each call, so it sees what the last command left in the file. Failing
    // to open the key under the current-user root, or to find the value, gives nullopt.
    std::optional<RegValue> value(const std::string& path, const std::string& name)
    {
        RegistryHive hive(hiveFile);
        RegKey key;
        RegValue v;
        if (hive.openKey(RegRoot::CurrentUser, path, key) != RegStatus::Ok ||
            hive.queryValue(key, name, v) != RegStatus::Ok)
            return std::nullopt;
        return v;
    }
};

// Every row must exit with 1 and an error beginning with FEHLER:. The root of a key is checked as
// well, so HKEY_USERS and a path without a root both fail, and deleting a bare root such as HKLM
// is refused.
TEST_F(RegCommandTest, BadArgumentsAreRefusedWithoutTouchingTheHive)
{
    const struct {
        std::vector<std::string> args;
        const char* message;
    } rows[] = {
        {{}, "Ungültige Syntax"},
        {{"list"}, "Ungültige Syntax"},
        {{"query"}, "Ungültige Syntax"},
        {{"query", "HKCU\\A", "HKCU\\B"}, "Ungültige Syntax"},
        {{"query", "HKCU\\A", "/v"}, "Ungültige Syntax"},
        {{"query", "HKCU\\A", "/v", "x", "/ve"}, "Ungültige Syntax"},
        {{"query", "HKCU\\A", "/s", "/S"}, "Ungültige Syntax"},
        {{"add", "HKCU\\A", "/v", "x", "/d"}, "Ungültige Syntax"},
        {{"delete", "HKCU\\A", "/va", "/ve"}, "Ungültige Syntax"},
        {{"export", "HKCU\\A"}, "Ungültige Syntax"},
        {{"import"}, "Ungültige Syntax"},
        {{"query", "HKEY_USERS\\A"}, "Ungültiger Schlüsselname \"HKEY_USERS\\A\""},
        {{"add", "Software\\A"}, "Ungültiger Schlüsselname"},
        {{"add", "HKCU\\A", "/v", "x", "/t", "REG_WORD"}, "Ungültiger Typ \"REG_WORD\""},
        {{"add", "HKCU\\A", "/v", "x", "/t", "REG_DWORD", "/d", "12a"},
         "Ungültige Daten für REG_DWORD: \"12a\""},
        {{"add", "HKCU\\A", "/v", "x", "/t", "REG_BINARY", "/d", "ABC"}, "REG_BINARY"},
        {{"delete", "HKLM", "/f"}, "Stammschlüssel"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.args.empty() ? "(none)" : row.args[0] + " " + std::to_string(row.args.size()));
        EXPECT_EQ(run(row.args), 1);
        EXPECT_THAT(err, HasSubstr(row.message));
        EXPECT_THAT(err, testing::StartsWith("FEHLER: "));
    }
    // None of the refused commands created the hive file.
    EXPECT_FALSE(std::filesystem::exists(hiveFile));
    // /? prints the usage, including the export form, and exits with 0.
    EXPECT_EQ(run({"/?"}), 0);
    EXPECT_THAT(out, HasSubstr("reg export SCHLÜSSEL DATEI [/y]"));
}

TEST_F(RegCommandTest, MissingKeysAndValuesAreErrors)
{
    // One value exists first. The rows then try an absent key, an absent named value, an absent
    // default value, a /s search that finds nothing and an export of an absent key. Each must give
    // exactly the not-found message and exit with 1.
    ASSERT_EQ(run({"add", "HKCU\\Software\\A", "/v", "x", "/d", "1"}), 0);
    const std::vector<std::vector<std::string>> rows = {
        {"query", "HKCU\\Software\\Nope"},
        {"query", "HKCU\\Software\\A", "/v", "y"},
        {"query", "HKCU\\Software", "/v", "y", "/s"},
        {"delete", "HKCU\\Software\\Nope", "/f"},
        {"delete", "HKCU\\Software\\A", "/v", "y", "/f"},
        {"delete", "HKCU\\Software\\A", "/ve", "/f"},
        {"export", "HKCU\\Software\\Nope", (dir / "x.reg").string()},
        {"query", "HKLM\\Software\\A"},
    };
    for (const auto& args : rows) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        EXPECT_EQ(run(args), 1);
        EXPECT_EQ(err, "FEHLER: Der angegebene Registrierungsschlüssel bzw. Wert wurde nicht gefunden.\n");
    }
    // An export that fails because its key is absent does not create the target file.
    EXPECT_FALSE(std::filesystem::exists(dir / "x.reg"));
}

// Keys match regardless of case but keep the spelling they were created with. Adding a subkey
// under a lowercase spelling reuses the existing key, and a query in uppercase prints the stored
// spelling.
TEST_F(RegCommandTest, QueryShowsKeyValuesAndSubkeys)
{
    ASSERT_EQ(run({"add", "HKCU\\S\\Quillex", "/v", "Port", "/t", "REG_DWORD", "/d", "110"}), 0);
    ASSERT_EQ(run({"add", "HKCU\\S\\Quillex", "/ve", "/d", "standard"}), 0);
    ASSERT_EQ(run({"add", "hkcu\\s\\quillex\\Common"}), 0);
    ASSERT_EQ(run({"add", "HKCU\\S\\Quillex\\Common", "/v", "Port", "/t", "REG_BINARY", "/d", "0A1BFF"}), 0);
    // A successful add prints one success line on out.
    EXPECT_EQ(out, "Der Vorgang wurde erfolgreich beendet.\n");

    // Without /s, query lists the key's values, with the default value shown as (Standard),
    // followed by the names of its direct subkeys without their values.
    ASSERT_EQ(run({"query", "HKCU\\S\\QUILLEX"}), 0);
    EXPECT_EQ(out, "\nHKEY_CURRENT_USER\\S\\Quillex\n"
                   "    Port    REG_DWORD    0x6e\n"
                   "    (Standard)    REG_SZ    standard\n"
                   "\n"
                   "HKEY_CURRENT_USER\\S\\Quillex\\Common\n");
    // /s prints every key in the tree with its values, each followed by an empty line. It starts
    // with the queried key itself, even though that key holds no values.
    ASSERT_EQ(run({"query", "HKEY_CURRENT_USER\\S", "/s"}), 0);
    EXPECT_EQ(out, "\nHKEY_CURRENT_USER\\S\n\n"
                   "HKEY_CURRENT_USER\\S\\Quillex\n"
                   "    Port    REG_DWORD    0x6e\n"
                   "    (Standard)    REG_SZ    standard\n\n"
                   "HKEY_CURRENT_USER\\S\\Quillex\\Common\n"
                   "    Port    REG_BINARY    0A1BFF\n\n");
    // /v with /s prints only the keys that hold a value of that name, and the name is matched
    // regardless of case.
    ASSERT_EQ(run({"query", "HKCU\\S", "/v", "port", "/s"}), 0);
    EXPECT_EQ(out, "\nHKEY_CURRENT_USER\\S\\Quillex\n"
                   "    Port    REG_DWORD    0x6e\n\n"
                   "HKEY_CURRENT_USER\\S\\Quillex\\Common\n"
                   "    Port    REG_BINARY    0A1BFF\n\n");
    // /ve on a key without a default value still prints a REG_SZ line, with a not-set marker
    // instead of data.
    ASSERT_EQ(run({"query", "HKCU\\S\\Quillex\\Common", "/ve"}), 0);
    EXPECT_EQ(
        out,
        "\nHKEY_CURRENT_USER\\S\\Quillex\\Common\n    (Standard)    REG_SZ    (Wert nicht festgelegt)\n\n");
    EXPECT_THAT(err, IsEmpty());
}

// Without /f, overwriting a value or deleting a key asks on out. Any answer but a yes, including
// end of input, ends with exit code 1 and the cancel message on err, and the hive stays as it was.
TEST_F(RegCommandTest, OverwritingAndDeletingAskUnlessForced)
{
    ASSERT_EQ(run({"add", "HKCU\\A", "/v", "x", "/d", "one"}), 0);
    // "Nein" (or no answer at all) keeps the value.
    for (const char* answer : {"n\n", "nein\n", ""}) {
        // X matches the stored x, and the prompt quotes the name as it was typed.
        EXPECT_EQ(run({"add", "HKCU\\A", "/v", "X", "/d", "two"}, answer), 1);
        EXPECT_THAT(out, HasSubstr("Der Wert X existiert bereits. Überschreiben (Ja/Nein)? "));
        EXPECT_EQ(err, "Der Vorgang wurde abgebrochen.\n");
    }
    EXPECT_EQ(value("A", "x")->data, (Bytes{'o', 0, 'n', 0, 'e', 0, 0, 0}));
    // Ja confirms the prompt and the value is replaced.
    EXPECT_EQ(run({"add", "HKCU\\A", "/v", "x", "/d", "two"}, "Ja\n"), 0);
    EXPECT_EQ(value("A", "x")->data, (Bytes{'t', 0, 'w', 0, 'o', 0, 0, 0}));
    EXPECT_EQ(run({"add", "HKCU\\A", "/v", "x", "/t", "REG_DWORD", "/d", "0x10", "/f"}), 0);
    EXPECT_EQ(value("A", "x")->type, RegType::Dword);

    EXPECT_EQ(run({"delete", "HKCU\\A", "/v", "x"}, "n\n"), 1);
    EXPECT_TRUE(value("A", "x"));
    // A lowercase j is enough to confirm a deletion.
    EXPECT_EQ(run({"delete", "HKCU\\A", "/v", "x"}, "j\n"), 0);
    EXPECT_FALSE(value("A", "x"));

    ASSERT_EQ(run({"add", "HKCU\\A\\B", "/v", "y", "/d", "1"}), 0);
    // An empty line is not a confirmation, so the key and its subkey both stay.
    EXPECT_EQ(run({"delete", "HKCU\\A"}, "\n"), 1);
    EXPECT_THAT(out,
                HasSubstr("Den Registrierungsschlüssel HKEY_CURRENT_USER\\A endgültig löschen (Ja/Nein)? "));
    EXPECT_TRUE(value("A\\B", "y"));
    // /f deletes the key with its whole subtree without asking.
    EXPECT_EQ(run({"delete", "HKCU\\A", "/f"}), 0);
    EXPECT_FALSE(value("A\\B", "y"));
}

// /ve removes only the default value. /va removes every value of the key but keeps its subkeys and
// their values.
TEST_F(RegCommandTest, DeleteAllValuesOrTheDefault)
{
    ASSERT_EQ(run({"add", "HKCU\\A", "/ve", "/d", "d"}), 0);
    ASSERT_EQ(run({"add", "HKCU\\A", "/v", "x", "/d", "1"}), 0);
    ASSERT_EQ(run({"add", "HKCU\\A\\Sub", "/v", "y", "/d", "1"}), 0);
    EXPECT_EQ(run({"delete", "HKCU\\A", "/ve", "/f"}), 0);
    EXPECT_FALSE(value("A", ""));
    EXPECT_TRUE(value("A", "x"));
    EXPECT_EQ(run({"delete", "HKCU\\A", "/va", "/f"}), 0);
    EXPECT_FALSE(value("A", "x"));
    EXPECT_TRUE(value("A\\Sub", "y")); // subkeys stay
}

// An existing target is replaced only after a yes or with /y. The written file starts with the
// UTF-16LE byte order mark FF FE, followed by W as the two bytes 57 00.
TEST_F(RegCommandTest, ExportWritesWholeFilesOnly)
{
    ASSERT_EQ(run({"add", "HKCU\\A", "/v", "x", "/d", "1"}), 0);
    const auto file = dir / "out.reg";
    test::writeFile(file, "old");
    EXPECT_EQ(run({"export", "HKCU\\A", file.string()}, "n\n"), 1);
    EXPECT_EQ(test::readFile(file), "old");
    EXPECT_EQ(run({"export", "HKCU\\A", file.string(), "/y"}), 0);
    EXPECT_EQ(test::readFile(file).substr(0, 4), "\xFF\xFEW\0"s);
    // Exports may carry enciphered passwords: the user's alone, whatever the umask.
    const mode_t oldMask = ::umask(022);
    const auto fresh = dir / "fresh.reg";
    EXPECT_EQ(run({"export", "HKCU\\A", fresh.string()}), 0);
    ::umask(oldMask);
    for (const auto& written : {file, fresh}) {
        struct stat st {};
        ASSERT_EQ(::stat(written.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << written;
    }

    // A target in a folder that does not exist fails with the cannot-be-written error.
    EXPECT_EQ(run({"export", "HKCU\\A", (dir / "no" / "such" / "dir.reg").string()}), 1);
    EXPECT_THAT(err, HasSubstr("kann nicht geschrieben werden"));
    // A target that cannot be replaced: the file written beside it goes again.
    std::filesystem::create_directories(dir / "adir");
    // A folder cannot be replaced by a file even with /y. The loop that follows then requires that
    // no name containing .tmp is left in dir.
    EXPECT_EQ(run({"export", "HKCU\\A", (dir / "adir").string(), "/y"}), 1);
    EXPECT_THAT(err, HasSubstr("kann nicht geschrieben werden"));
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_THAT(entry.path().filename().string(), Not(HasSubstr(".tmp")));
}

TEST_F(RegCommandTest, ImportOfAFaultyFileChangesNothing)
{
    ASSERT_EQ(run({"add", "HKCU\\A", "/v", "x", "/d", "before"}), 0);
    const auto file = dir / "in.reg";
    test::writeFile(file, "Windows Registry Editor Version 5.00\r\n\r\n"
                          "[HKEY_CURRENT_USER\\A]\r\n"
                          "\"x\"=\"after\"\r\n"
                          "[HKEY_CURRENT_USER\\New]\r\n"
                          "\"n\"=dword:1\r\n"
                          "\"bad\"=hex:0g\r\n");
    EXPECT_EQ(run({"import", file.string()}), 1);
    EXPECT_EQ(err, "FEHLER: \"" + file.string() +
                       "\" wurde nicht importiert. Zeile 7: ungültiges Byte \"0g\" in den Hex-Daten\n");
    EXPECT_EQ(value("A", "x")->data, (Bytes{'b', 0, 'e', 0, 'f', 0, 'o', 0, 'r', 0, 'e', 0, 0, 0}));
    EXPECT_FALSE(value("New", "n"));

    // A missing file and a folder given as the file both fail with the cannot-be-read error.
    EXPECT_EQ(run({"import", (dir / "missing.reg").string()}), 1);
    EXPECT_THAT(err, HasSubstr("kann nicht gelesen werden"));
    EXPECT_EQ(run({"import", dir.path().string()}), 1);
    EXPECT_THAT(err, HasSubstr("kann nicht gelesen werden"));
}

// A hive file holding other data makes the command fail with the file's path in the error, and the
// file's bytes stay exactly as they were.
TEST_F(RegCommandTest, ForeignHiveFileIsReportedAndLeftAlone)
{
    test::writeFile(hiveFile, "someone else's data, certainly not a registry");
    EXPECT_EQ(run({"add", "HKCU\\A", "/v", "x", "/d", "1"}), 1);
    EXPECT_THAT(err, HasSubstr(hiveFile.string()));
    EXPECT_EQ(test::readFile(hiveFile), "someone else's data, certainly not a registry");
}

} // namespace
} // namespace quillex
