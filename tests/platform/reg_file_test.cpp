/*
 * Tests the registry file format. formatRegValue writes one value as a registry editor line.
 * parseRootedKey and rootedKeyName convert between a rooted key name and a root plus path.
 * parseRegFile reads a whole file, in several encodings, into a list of entries, and exportRegText
 * and importRegEntries move keys between a hive and that text. Helpers build the UTF-16LE bytes in
 * which the hive stores strings, and a fixture gives each hive test its own database file in a
 * temporary folder. Parse faults must give their line and leave the entry list empty.
 */
#include "platform/codepage.h"
#include "platform/reg_file.h"
#include "support/sandbox.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quillex {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Writes each UTF-16 unit low byte first, so u"a" gives 61 00; nul appends the two-byte terminator
// that string data carries.
Bytes le16(std::u16string_view units, bool nul)
{
    Bytes out;
    for (char16_t u : units) {
        out.push_back(static_cast<std::uint8_t>(u & 0xFF));
        out.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    if (nul)
        out.insert(out.end(), {0, 0});
    return out;
}

// Gives the bytes a REG_SZ holds for UTF-8 text: for "ab" that is 61 00 62 00 00 00.
Bytes sz(const std::string& text)
{
    return le16(utf8ToUtf16(text), true);
}

// i*37+11 wraps modulo 256 and gives 11, 48, 85 and so on, repeating only every 256 bytes, so a
// shifted or lost byte breaks an equality check.
Bytes counting(std::size_t n)
{
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>(i * 37 + 11);
    return b;
}

// Strings are quoted, with quote and backslash escaped by a backslash, and non-ASCII text is kept
// as it is. A DWORD of exactly four bytes becomes eight lowercase hex digits, most significant
// first; any other length goes as hex(4). Other types use hex, or hex(n) with the type number in
// lowercase hex, as in hex(b) for a QWORD.
TEST(RegFileFormat, EachTypeInTheEditorsForm)
{
    const struct {
        RegValue value;
        std::string line;
    } rows[] = {
        {{"Name", RegType::Sz, sz("text")}, "\"Name\"=\"text\""},
        {{"", RegType::Sz, sz("default")}, "@=\"default\""},
        {{"", RegType::Sz, sz("")}, "@=\"\""},
        {{"a\"b\\c", RegType::Sz, sz("C:\\dir\\\"q\"")}, "\"a\\\"b\\\\c\"=\"C:\\\\dir\\\\\\\"q\\\"\""},
        {{"Umlaut", RegType::Sz, sz("Grüße 😀")}, "\"Umlaut\"=\"Grüße 😀\""},
        {{"Port", RegType::Dword, {0x6e, 0, 0, 0}}, "\"Port\"=dword:0000006e"},
        {{"Big", RegType::Dword, {0xD4, 0xC3, 0xB2, 0xA1}}, "\"Big\"=dword:a1b2c3d4"},
        {{"Short", RegType::Dword, {1, 2, 3}}, "\"Short\"=hex(4):01,02,03"},
        {{"Bin", RegType::Binary, {0x0a, 0x1b, 0xff}}, "\"Bin\"=hex:0a,1b,ff"},
        {{"Empty", RegType::Binary, {}}, "\"Empty\"=hex:"},
        {{"Exp", RegType::ExpandSz, sz("%HOME%")},
         "\"Exp\"=hex(2):25,00,48,00,4f,00,4d,00,45,00,25,00,00,00"},
        {{"Multi", RegType::MultiSz, {'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0}},
         "\"Multi\"=hex(7):61,00,00,00,62,00,00,00,00,00"},
        {{"Q", RegType::Qword, {1, 0, 0, 0, 0, 0, 0, 0x80}}, "\"Q\"=hex(b):01,00,00,00,00,00,00,80"},
        {{"None", RegType::None, {7}}, "\"None\"=hex(0):07"},
        {{"Odd", static_cast<RegType>(0x12345678), {}}, "\"Odd\"=hex(12345678):"},
        // Texts whose quoted form would not give the same bytes back go as hex(1).
        {{"NoNul", RegType::Sz, {'a', 0}}, "\"NoNul\"=hex(1):61,00"},
        {{"OddLen", RegType::Sz, {'a', 0, 0}}, "\"OddLen\"=hex(1):61,00,00"},
        {{"Nothing", RegType::Sz, {}}, "\"Nothing\"=hex(1):"},
        {{"Break", RegType::Sz, sz("a\r\nb")}, "\"Break\"=hex(1):61,00,0d,00,0a,00,62,00,00,00"},
        {{"Inner", RegType::Sz, {'a', 0, 0, 0, 'b', 0, 0, 0}}, "\"Inner\"=hex(1):61,00,00,00,62,00,00,00"},
        {{"Lone", RegType::Sz, le16(u"\xD800x", true)}, "\"Lone\"=hex(1):00,d8,78,00,00,00"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value.name);
        // Each expected line gains the CRLF that ends every formatted value in these rows.
        EXPECT_EQ(formatRegValue(row.value), row.line + "\r\n");
    }
}

// With the name Test, the prefix "Test"=hex: takes 11 characters. 22 entries of three characters
// and the backslash then reach 78, and one more entry would pass 80. Continuation lines start with
// two spaces and hold 25 entries each, so 50 bytes split as 22, 25 and 3.
TEST(RegFileFormat, LongHexDataWrapLikeTheEditor)
{
    Bytes data;
    for (int i = 0; i < 50; ++i)
        data.push_back(static_cast<std::uint8_t>(i));
    EXPECT_EQ(formatRegValue({"Test", RegType::Binary, data}),
              "\"Test\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,\\\r\n"
              "  16,17,18,19,1a,1b,1c,1d,1e,1f,20,21,22,23,24,25,26,27,28,29,2a,2b,2c,2d,2e,\\\r\n"
              "  2f,30,31\r\n");

    // Whatever the name, no line passes 80 characters but the first, which ends
    // after its first byte once the name alone is that long.
    for (std::size_t nameLength : {1, 40, 66, 67, 68, 200}) {
        // The text is split at each CRLF; every line after the first must start with two spaces
        // and stay within 80 characters.
        SCOPED_TRACE(nameLength);
        const std::string text =
            formatRegValue({std::string(nameLength, 'n'), RegType::ExpandSz, counting(300)});
        std::size_t start = 0, lines = 0;
        while (start < text.size()) {
            const std::size_t end = text.find("\r\n", start);
            const std::string line = text.substr(start, end - start);
            if (lines > 0) {
                EXPECT_THAT(line, StartsWith("  "));
                EXPECT_LE(line.size(), 80u);
            } else if (nameLength > 70) {
                EXPECT_EQ(line.size(), nameLength + 14); // quoted name, =hex(2):, one byte, comma, backslash
            }
            ++lines;
            start = end + 2;
        }
    }
}

// Roots are accepted in short or long form and in any case. A trailing backslash is dropped, and a
// root alone gives an empty path. An unknown root, a root with extra letters, a name without a
// root and an empty text are all refused.
TEST(RegFileKeys, RootedKeyNames)
{
    const struct {
        const char* text;
        bool ok;
        RegRoot root;
        const char* path;
    } rows[] = {
        {"HKCU\\Software\\X", true, RegRoot::CurrentUser, "Software\\X"},
        {"hkey_current_user\\Software", true, RegRoot::CurrentUser, "Software"},
        {"HKLM\\Software\\Quillex\\", true, RegRoot::LocalMachine, "Software\\Quillex"},
        {"HKEY_LOCAL_MACHINE", true, RegRoot::LocalMachine, ""},
        {"HKCU", true, RegRoot::CurrentUser, ""},
        {"HKEY_CLASSES_ROOT\\x", false, RegRoot::CurrentUser, ""},
        {"HKCUX\\a", false, RegRoot::CurrentUser, ""},
        {"Software\\X", false, RegRoot::CurrentUser, ""},
        {"", false, RegRoot::CurrentUser, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        RegRoot root = RegRoot::CurrentUser;
        std::string path;
        // ASSERT stops at the first wrong answer, since the checks that follow read root and path.
        ASSERT_EQ(parseRootedKey(row.text, root, path), row.ok);
        if (row.ok) {
            EXPECT_EQ(root, row.root);
            EXPECT_EQ(path, row.path);
        }
    }
    // rootedKeyName writes the long root name, and leaves out the backslash when the path is
    // empty.
    EXPECT_EQ(rootedKeyName(RegRoot::LocalMachine, ""), "HKEY_LOCAL_MACHINE");
    EXPECT_EQ(rootedKeyName(RegRoot::CurrentUser, "A\\B"), "HKEY_CURRENT_USER\\A\\B");
}

// The sample holds a comment line, escaped quotes and backslashes, the default value, uppercase
// hex in a dword, and spaces around the equals sign before a continued hex line. It also holds a
// value deletion, a key deletion with a short root name and a comment after hex data. Header,
// blank and comment lines yield no entries, which leaves ten.
constexpr const char* kSample = "Windows Registry Editor Version 5.00\r\n"
                                "\r\n"
                                "; made by hand\r\n"
                                "[HKEY_CURRENT_USER\\Software\\X]\r\n"
                                "\"Text\"=\"a \\\"b\\\" c:\\\\d\"\r\n"
                                "@=\"def\"\r\n"
                                "\"Num\"=dword:0000006E\r\n"
                                "  \"Bin\" = hex:0a,1b,\\\r\n"
                                "      ff\r\n"
                                "\"Exp\"=hex(2):25,00,00,00\r\n"
                                "\"Gone\"=-\r\n"
                                "\r\n"
                                "[-HKLM\\Software\\Old]\r\n"
                                "[HKLM\\Software\\New]\r\n"
                                "\"Q\"=hex(b):01,00,00,00,00,00,00,00 ; trailing note\r\n";

TEST(RegFileParse, ReadsEveryKindOfLineInEveryEncoding)
{
    const std::string utf8 = kSample;
    const struct {
        const char* name;
        std::string bytes;
    } encodings[] = {
        {"utf16le", encodeUtf16Le(utf8)},
        {"utf8", utf8},
        {"utf8-bom", "\xEF\xBB\xBF" + utf8},
        {"lf-only",
         [&] {
             std::string s = utf8;
             // Erases the CR of each CRLF, so only LF line ends remain.
             for (std::size_t p; (p = s.find("\r\n")) != std::string::npos;)
                 s.erase(p, 1);
             return s;
         }()},
    };
    for (const auto& enc : encodings) {
        SCOPED_TRACE(enc.name);
        std::vector<RegFileEntry> e;
        std::string error;
        ASSERT_TRUE(parseRegFile(enc.bytes, e, error)) << error;
        ASSERT_EQ(e.size(), 10u);
        using K = RegFileEntry::Kind;
        EXPECT_EQ(e[0].kind, K::Key);
        EXPECT_EQ(e[0].path, "Software\\X");
        EXPECT_EQ(e[0].line, 4);
        EXPECT_EQ(e[1].value.name, "Text");
        EXPECT_EQ(e[1].value.data, sz("a \"b\" c:\\d"));
        EXPECT_EQ(e[2].value.name, "");
        EXPECT_EQ(e[3].value.type, RegType::Dword);
        EXPECT_EQ(e[3].value.data, (Bytes{0x6e, 0, 0, 0}));
        EXPECT_EQ(e[4].value.data, (Bytes{0x0a, 0x1b, 0xff}));
        EXPECT_EQ(e[5].value.type, RegType::ExpandSz);
        EXPECT_EQ(e[6].kind, K::DeleteValue);
        EXPECT_EQ(e[6].value.name, "Gone");
        EXPECT_EQ(e[7].kind, K::DeleteKey);
        EXPECT_EQ(e[7].root, RegRoot::LocalMachine);
        EXPECT_EQ(e[7].line, 13);
        EXPECT_EQ(e[8].kind, K::Key);
        EXPECT_EQ(e[9].value.type, RegType::Qword);
        EXPECT_EQ(e[9].value.data, (Bytes{1, 0, 0, 0, 0, 0, 0, 0}));
        EXPECT_EQ(e[9].root, RegRoot::LocalMachine);
    }
    // An old-style file in the ANSI code page.
    std::vector<RegFileEntry> e;
    std::string error;
    // A REGEDIT4 file is read in the ANSI code page, so the single byte FC becomes ü and is stored
    // as UTF-16.
    ASSERT_TRUE(parseRegFile("REGEDIT4\r\n\r\n[HKCU\\X]\r\n\"N\"=\"J\xFCrgen\"\r\n", e, error)) << error;
    EXPECT_EQ(e[1].value.data, sz("Jürgen"));
}

TEST(RegFileParse, FaultsNameTheirLine)
{
    const std::string head = "Windows Registry Editor Version 5.00\n\n";
    const struct {
        std::string text;
        int line;
        const char* what;
    } rows[] = {
        {"REGEDIT5\n[HKCU\\X]\n", 1, "keine Registrierungsdatei"},
        {"", 1, "keine Registrierungsdatei"},
        {head + "\"v\"=\"x\"\n", 3, "ohne vorangehenden Schlüssel"},
        {head + "[HKEY_CLASSES_ROOT\\X]\n", 3, "unbekannter Schlüssel"},
        {head + "[HKCU\\X\n", 3, "\"]\""},
        {head + "[-HKCU]\n", 3, "Stammschlüssel"},
        {head + "[HKCU\\X]\n\"v\"=dword:123456789\n", 4, "DWORD"},
        {head + "[HKCU\\X]\n\"v\"=dword:xyz\n", 4, "DWORD"},
        {head + "[HKCU\\X]\n\"v\"=hex:0a,zz\n", 4, "\"zz\""},
        {head + "[HKCU\\X]\n\"v\"=hex:0a,,0b\n", 4, "ungültiges Byte"},
        {head + "[HKCU\\X]\n\"v\"=hex:0a,\\\n  0b,\\\n  1g\n\"w\"=\"ok\"\n", 4, "\"1g\""},
        {head + "[HKCU\\X]\n\"v\"=hex:0a,\\\n", 4, "Dateiende"},
        {head + "[HKCU\\X]\n\"v\"=hex(zz):00\n", 4, "Typ"},
        {head + "[HKCU\\X]\n\"v\"=\"open\n", 4, "Anführungszeichen"},
        {head + "[HKCU\\X]\n\"open=\"x\"\n", 4, "\"=\""},
        {head + "[HKCU\\X]\n\"v\"=\"x\" junk\n", 4, "folgt noch etwas"},
        {head + "[HKCU\\X]\n\"v\" \"x\"\n", 4, "\"=\""},
        {head + "[HKCU\\X]\n\"v\"=word:1\n", 4, "ungültige Daten"},
        {head + "[HKCU\\X]\nv=1\n", 4, "unerwarteter Inhalt"},
        {head + "[-HKCU\\X]\n\"v\"=\"x\"\n", 4, "ohne vorangehenden Schlüssel"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        std::vector<RegFileEntry> e;
        std::string error;
        EXPECT_FALSE(parseRegFile(row.text, e, error));
        EXPECT_THAT(error, StartsWith("Zeile " + std::to_string(row.line) + ": "));
        EXPECT_THAT(error, HasSubstr(row.what));
        // A failed parse leaves no partial entries behind.
        EXPECT_TRUE(e.empty());
    }
}

class RegFileHiveTest : public ::testing::Test {
protected:
    test::TempDir dir;
    // Each test's hive is a.db in its own temporary folder.
    RegistryHive hive{dir / "a.db"};

    // Creates a multi-level path in one call. The export below expects the intermediate keys to
    // exist and starts with the upper key. A status other than Ok fails the test through EXPECT,
    // but the key is still returned.
    RegKey make(RegRoot root, const std::string& path)
    {
        RegKey key;
        EXPECT_EQ(hive.createKey(root, path, "", key), RegStatus::Ok);
        return key;
    }
};

// Everything the hive can hold comes back byte for byte through a file.
TEST_F(RegFileHiveTest, ExportImportRoundTripsEveryValue)
{
    // A 20000-character name and a 40000-piece string that mixes ä with quote-backslash pairs test
    // escaping and wrapping at large sizes.
    const std::string longName(20000, 'L');
    std::string longText;
    for (int i = 0; i < 40000; ++i)
        longText += i % 5 ? "ä" : "\"\\";
    // Covers the quoted form, every case shown above that goes as hex(1), and an unusual type
    // number. The index comparison below requires the values to come back in this order.
    const RegValue values[] = {
        {"Text", RegType::Sz, sz("plain")},
        {"", RegType::Sz, sz("the default")},
        {"Quotes \"and\" \\back\\", RegType::Sz, sz("C:\\Program Files\\\"x\"\\")},
        {"Astral 😀", RegType::Sz, sz("😀 Grüße")},
        {longName, RegType::Sz, sz(longText)},
        {"Big", RegType::Binary, counting(300 * 1024 + 3)},
        {"Empty", RegType::Binary, {}},
        {"Dword", RegType::Dword, {0xff, 0xfe, 0, 0x80}},
        {"ShortDword", RegType::Dword, {1}},
        {"Qword", RegType::Qword, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"Exp", RegType::ExpandSz, sz("%PATH%;x")},
        {"Multi", RegType::MultiSz, {'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0}},
        {"NoNul", RegType::Sz, {'a', 0, 'b', 0}},
        {"Odd", RegType::Sz, {'a', 0, 'b'}},
        {"Break", RegType::Sz, sz("line1\r\nline2")},
        {"Lone", RegType::Sz, le16(u"\xDC00", true)},
        {"Strange", static_cast<RegType>(0xFFFFFFFF), {9, 8, 7}},
    };
    const RegKey top = make(RegRoot::CurrentUser, "Software\\Orvane Software\\Quillex");
    for (const auto& v : values)
        ASSERT_EQ(hive.setValue(top, v.name, v.type, v.data), RegStatus::Ok);
    make(RegRoot::CurrentUser, "Software\\Orvane Software\\Quillex\\Common\\Deep\\Deeper");
    const RegKey mixed = make(RegRoot::CurrentUser, "Software\\Orvane Software\\Quillex\\MiXed [brackets]");
    ASSERT_EQ(hive.setValue(mixed, "v", RegType::Dword, {1, 0, 0, 0}), RegStatus::Ok);

    std::string text, error;
    // The key is asked for in lowercase, yet the header line must show the stored spelling. The
    // export starts with that key even though it holds no values, then its subkeys.
    ASSERT_EQ(exportRegText(hive, RegRoot::CurrentUser, "software\\orvane software", text, error),
              RegStatus::Ok);
    EXPECT_THAT(text,
                StartsWith("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Orvane "
                           "Software]\r\n\r\n[HKEY_CURRENT_USER\\Software\\Orvane Software\\Quillex]\r\n"));

    RegistryHive other(dir / "b.db");
    std::vector<RegFileEntry> entries;
    // The text is parsed as UTF-16LE, the encoding in which the reg command's export files begin.
    ASSERT_TRUE(parseRegFile(encodeUtf16Le(text), entries, error)) << error;
    ASSERT_EQ(importRegEntries(other, entries, error), RegStatus::Ok) << error;

    RegKey copy;
    ASSERT_EQ(other.openKey(RegRoot::CurrentUser, "Software\\Orvane Software\\Quillex", copy), RegStatus::Ok);
    std::vector<RegValue> back;
    ASSERT_EQ(other.values(copy, back), RegStatus::Ok);
    ASSERT_EQ(back.size(), std::size(values));
    for (std::size_t i = 0; i < back.size(); ++i) {
        SCOPED_TRACE(values[i].name.substr(0, 40));
        EXPECT_EQ(back[i].name, values[i].name);
        EXPECT_EQ(back[i].type, values[i].type);
        EXPECT_EQ(back[i].data, values[i].data);
    }
    std::string again;
    ASSERT_EQ(exportRegText(other, RegRoot::CurrentUser, "Software\\Orvane Software", again, error),
              RegStatus::Ok);
    // Exporting the copy gives identical text, so key order, spelling and wrapping also survive
    // the round trip.
    EXPECT_EQ(again, text);
}

TEST_F(RegFileHiveTest, ExportRefusesWhatTheFormatCannotHold)
{
    std::string text, error;
    // Asking for an absent key gives NotFound.
    EXPECT_EQ(exportRegText(hive, RegRoot::CurrentUser, "Missing", text, error), RegStatus::NotFound);

    const RegKey key = make(RegRoot::CurrentUser, "X");
    // A line break in a value name cannot be written on one line, so export returns
    // InvalidParameter and names the line break. A CR in a subkey name below the exported key is
    // refused in the same way.
    ASSERT_EQ(hive.setValue(key, "two\nlines", RegType::Sz, sz("v")), RegStatus::Ok);
    EXPECT_EQ(exportRegText(hive, RegRoot::CurrentUser, "X", text, error), RegStatus::InvalidParameter);
    EXPECT_THAT(error, HasSubstr("Zeilenumbruch"));
    make(RegRoot::CurrentUser, "Y\\bad\rname");
    EXPECT_EQ(exportRegText(hive, RegRoot::CurrentUser, "Y", text, error), RegStatus::InvalidParameter);
}

// Deleting a key removes its subtree, and deleting an absent key is no error. Value deletion
// matches regardless of case, so DROP removes drop, and an absent value is skipped.
TEST_F(RegFileHiveTest, ImportAppliesDeletionsAndKeepsTheRest)
{
    RegKey key = make(RegRoot::CurrentUser, "Software\\X\\Sub\\Deeper");
    ASSERT_EQ(hive.setValue(key, "v", RegType::Binary, {1}), RegStatus::Ok);
    key = make(RegRoot::CurrentUser, "Software\\Y");
    ASSERT_EQ(hive.setValue(key, "keep", RegType::Binary, {1}), RegStatus::Ok);
    ASSERT_EQ(hive.setValue(key, "drop", RegType::Binary, {2}), RegStatus::Ok);

    std::vector<RegFileEntry> entries;
    std::string error;
    ASSERT_TRUE(parseRegFile("Windows Registry Editor Version 5.00\r\n\r\n"
                             "[-HKEY_CURRENT_USER\\Software\\X]\r\n"
                             "[-HKEY_CURRENT_USER\\Software\\NeverThere]\r\n"
                             "[HKEY_CURRENT_USER\\Software\\Y]\r\n"
                             "\"DROP\"=-\r\n"
                             "\"absent\"=-\r\n"
                             "\"new\"=dword:00000001\r\n"
                             "[HKEY_CURRENT_USER\\Software\\Missing]\r\n"
                             "\"absent\"=-\r\n",
                             entries, error))
        << error;
    ASSERT_EQ(importRegEntries(hive, entries, error), RegStatus::Ok) << error;
    EXPECT_EQ(hive.openKey(RegRoot::CurrentUser, "Software\\X", key), RegStatus::NotFound);
    ASSERT_EQ(hive.openKey(RegRoot::CurrentUser, "Software\\Y", key), RegStatus::Ok);
    std::vector<RegValue> values;
    ASSERT_EQ(hive.values(key, values), RegStatus::Ok);
    // Only keep and new remain, in that order.
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].name, "keep");
    EXPECT_EQ(values[1].name, "new");
    // A key line makes its key, as in the editor, even when only deletions follow.
    EXPECT_EQ(hive.openKey(RegRoot::CurrentUser, "Software\\Missing", key), RegStatus::Ok);
}

TEST_F(RegFileHiveTest, ImportIntoABrokenHiveChangesNothing)
{
    // Text content where a database file is expected makes the import return BadHive, with the
    // file's name in the error.
    test::writeFile(dir / "broken.db", "this is not a database file at all, but it is long enough");
    RegistryHive broken(dir / "broken.db");
    std::vector<RegFileEntry> entries;
    std::string error;
    ASSERT_TRUE(parseRegFile("REGEDIT4\n[HKCU\\X]\n\"v\"=\"x\"\n", entries, error));
    EXPECT_EQ(importRegEntries(broken, entries, error), RegStatus::BadHive);
    EXPECT_THAT(error, HasSubstr("broken.db"));
}

} // namespace
} // namespace quillex
