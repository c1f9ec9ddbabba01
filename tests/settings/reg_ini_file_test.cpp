/*
 * Exercises RegIniFile, a section-and-name store over a RegistryHive file, through its typed
 * readers and writers, its listings and its erase and delete calls. Each test gets a fresh hive in
 * a temporary folder. SetUp points the store at one area and the section "Common" before any call,
 * and the fixture helpers read and write the hive directly so that checks do not pass through the
 * code under test. After each call the tests read errorCode(): 0 on success, 1 where a value or
 * listing yields nothing, 2 and 6 for texts the integer and float readers reject, 3 and 4 when a
 * delete or erase finds nothing, and 5 for a write the hive refuses. A call with an empty area or
 * section is refused with a message box through the presenter and does not touch the hive.
 */
#include "platform/codepage.h"
#include "settings/reg_ini_file.h"
#include "support/recording_presenter.h"
#include "support/sandbox.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <limits>

namespace quillex {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Builds the bytes a text value holds in the hive: each UTF-16 code unit, low byte first, then a
// two-byte NUL. For "A€" that is 41 00 AC 20 00 00, and an empty text gives just 00 00.
Bytes utf16z(const std::string& text)
{
    Bytes out;
    for (char16_t u : utf8ToUtf16(text)) {
        // Low byte first, then high byte, which is the little-endian order the store's writers
        // must match byte for byte.
        out.push_back(static_cast<std::uint8_t>(u & 0xFF));
        out.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    // The terminating NUL code unit is part of the expected bytes, because the writers store it
    // too.
    out.push_back(0);
    out.push_back(0);
    return out;
}

// Members are initialised in declaration order. The temporary folder therefore exists before the
// hive opens its file in it, and the hive and presenter exist before reg binds to them.
class RegIniFileTest : public ::testing::Test {
protected:
    test::TempDir dir;
    RegistryHive hive{dir / "registry.db"};
    test::RecordingPresenter presenter;
    // Passing the presenter lets refusal boxes be recorded and counted instead of shown.
    RegIniFile reg{hive, &presenter};

    void SetUp() override
    {
        // The ASSERT ends the test when the hive file could not be opened, and the failure message
        // carries the hive's own error text.
        ASSERT_TRUE(hive.ok()) << hive.error();
        reg.setArea("Software\\Orvane Software\\Quillex");
        reg.section = "Common";
    }

    // What the hive holds for a value of the current section.
    std::optional<RegValue> stored(const std::string& name, RegRoot root = RegRoot::CurrentUser)
    {
        // A missing key and a missing value both give nullopt, so callers cannot tell them apart.
        // The path comes from reg.keyPath(), so it follows later area and section changes.
        RegKey key;
        RegValue v;
        if (hive.openKey(root, reg.keyPath(), key) != RegStatus::Ok ||
            hive.queryValue(key, name, v) != RegStatus::Ok)
            return std::nullopt;
        return v;
    }

    void put(const std::string& name, RegType type, const Bytes& data)
    {
        // Writes raw bytes of any type past RegIniFile's typed writers, creating the section key
        // with an empty class first. An ASSERT failure here only leaves this helper; the test goes
        // on.
        RegKey key;
        ASSERT_EQ(hive.createKey(RegRoot::CurrentUser, reg.keyPath(), "", key), RegStatus::Ok);
        ASSERT_EQ(hive.setValue(key, name, type, data), RegStatus::Ok);
    }
    void putText(const std::string& name, const std::string& text) { put(name, RegType::Sz, utf16z(text)); }

    bool keyExists(const std::string& path, RegRoot root = RegRoot::CurrentUser)
    {
        // Opens without creating. The store's readers, by contrast, leave an empty key behind.
        RegKey key;
        return hive.openKey(root, path, key) == RegStatus::Ok;
    }
};

TEST_F(RegIniFileTest, WritersStoreTheirFixedForms)
{
    // Each row pairs one writer call with the exact type and bytes it must leave. Numbers and
    // Booleans are stored as Sz text, and floats with exactly five rounded decimals:
    // 41640.123456789 becomes 41640.12346, and -0.000001 becomes 0.00000 with no sign. DWORDs are
    // stored as four bytes low first, so 0xA1B2C3D4 becomes D4 C3 B2 A1.
    const struct {
        std::function<void(RegIniFile&)> write;
        RegType type;
        Bytes data;
    } rows[] = {
        {[](RegIniFile& r) { r.wStr("v", "Grüße €"); }, RegType::Sz, utf16z("Grüße €")},
        {[](RegIniFile& r) { r.wStr("v", ""); }, RegType::Sz, Bytes{0, 0}},
        {[](RegIniFile& r) { r.wInt("v", 110); }, RegType::Sz, utf16z("110")},
        {[](RegIniFile& r) { r.wInt("v", std::numeric_limits<std::int32_t>::min()); }, RegType::Sz,
         utf16z("-2147483648")},
        {[](RegIniFile& r) { r.wInt64("v", std::numeric_limits<std::int64_t>::min()); }, RegType::Sz,
         utf16z("-9223372036854775808")},
        {[](RegIniFile& r) { r.wBool("v", true); }, RegType::Sz, utf16z("1")},
        {[](RegIniFile& r) { r.wBool("v", false); }, RegType::Sz, utf16z("0")},
        {[](RegIniFile& r) { r.wFloat("v", 0.5); }, RegType::Sz, utf16z("0.50000")},
        {[](RegIniFile& r) { r.wFloat("v", 2.25); }, RegType::Sz, utf16z("2.25000")},
        {[](RegIniFile& r) { r.wFloat("v", -0.5); }, RegType::Sz, utf16z("-0.50000")},
        {[](RegIniFile& r) { r.wFloat("v", -0.000001); }, RegType::Sz, utf16z("0.00000")},
        {[](RegIniFile& r) { r.wFloat("v", 41640.123456789); }, RegType::Sz, utf16z("41640.12346")},
        {[](RegIniFile& r) { r.wFloat("v", 1e20); }, RegType::Sz, utf16z("100000000000000000000.00000")},
        {[](RegIniFile& r) { r.wDWORD("v", 0x6e); }, RegType::Dword, Bytes{0x6e, 0, 0, 0}},
        {[](RegIniFile& r) { r.wDWORD("v", 0xA1B2C3D4); }, RegType::Dword, Bytes{0xD4, 0xC3, 0xB2, 0xA1}},
        {[](RegIniFile& r) {
             r.wBin("v", Bytes{0, 0xFF, 0x0A});
         },
         RegType::Binary, Bytes{0, 0xFF, 0x0A}},
        {[](RegIniFile& r) { r.wBin("v", {}); }, RegType::Binary, Bytes{}},
    };
    // All rows reuse the name "v", so each check sees only its own row's write. The row index in
    // the trace names the failing row.
    int i = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(i++);
        row.write(reg);
        EXPECT_EQ(reg.errorCode(), 0);
        const auto v = stored("v");
        ASSERT_TRUE(v);
        EXPECT_EQ(v->type, row.type);
        EXPECT_EQ(v->data, row.data);
    }
}

// Reads of a stored text: the result and the error code.
TEST_F(RegIniFileTest, ReadersConvertStoredTexts)
{
    // Each row gives the stored text, then what rInt returns with default -1 and its code, rBool
    // with default false, and rFloat with default -1.0 and its code. "2147483648" is one past the
    // int32 maximum, so rInt refuses it while rFloat reads it. "0,5" shows that a comma is no
    // decimal separator. "1e999" overflows a double and is refused, while "1." and ".5" are
    // accepted. An empty text gives both defaults with code 0.
    const struct {
        const char* text;
        std::int32_t asInt;
        int intCode;
        bool asBool; // default false
        double asFloat;
        int floatCode;
    } rows[] = {
        {"110", 110, 0, false, 110.0, 0},
        {"1", 1, 0, true, 1.0, 0},
        {"0", 0, 0, false, 0.0, 0},
        {"2", 2, 0, false, 2.0, 0},
        {"01", 1, 0, false, 1.0, 0},
        {"-5", -5, 0, false, -5.0, 0},
        {"+7", 7, 0, false, 7.0, 0},
        {"", -1, 0, false, -1.0, 0},
        {"12a", -1, 2, false, -1.0, 6},
        {"yes", -1, 2, false, -1.0, 6},
        {" 1", -1, 2, false, -1.0, 6},
        {"+-1", -1, 2, false, -1.0, 6},
        {"2147483648", -1, 2, false, 2147483648.0, 0},
        {"0.5", -1, 2, false, 0.5, 0},
        {"2.25000", -1, 2, false, 2.25, 0},
        {".5", -1, 2, false, 0.5, 0},
        {"-1e3", -1, 2, false, -1000.0, 0},
        {"0,5", -1, 2, false, -1.0, 6},
        {"inf", -1, 2, false, -1.0, 6},
        {"1.", -1, 2, false, 1.0, 0},
        {"1e999", -1, 2, false, -1.0, 6},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        putText("v", row.text);
        // rStr hands back the stored text unparsed, with code 0 for every row.
        EXPECT_EQ(reg.rStr("v", "def"), row.text);
        EXPECT_EQ(reg.errorCode(), 0);
        EXPECT_EQ(reg.rInt("v", -1), row.asInt);
        EXPECT_EQ(reg.errorCode(), row.intCode);
        // rInt64 is checked only for texts rInt accepted, and there the two must agree.
        if (row.intCode == 0) {
            EXPECT_EQ(reg.rInt64("v", -1), row.asInt);
        }
        // Among these rows only the exact text "1" gives true. "01" reads as integer 1 and is
        // still false, and rBool never reports an error code.
        EXPECT_EQ(reg.rBool("v", false), row.asBool);
        EXPECT_EQ(reg.errorCode(), 0);
        EXPECT_EQ(reg.rFloat("v", -1.0), row.asFloat);
        EXPECT_EQ(reg.errorCode(), row.floatCode);
    }
    // Non-integer and empty texts leave the Boolean default in place, whichever it is.
    for (const char* text : {"yes", ""}) {
        putText("v", text);
        EXPECT_TRUE(reg.rBool("v", true));
        EXPECT_EQ(reg.errorCode(), 0);
    }
    // The int64 bounds: 2^31 fits and the int64 maximum fits, but one more than the maximum falls
    // back to the default 3 with code 2.
    putText("v", "2147483648");
    EXPECT_EQ(reg.rInt64("v", 0), 2147483648LL);
    putText("v", "9223372036854775807");
    EXPECT_EQ(reg.rInt64("v", 0), std::numeric_limits<std::int64_t>::max());
    putText("v", "9223372036854775808");
    EXPECT_EQ(reg.rInt64("v", 3), 3);
    EXPECT_EQ(reg.errorCode(), 2);
}

TEST_F(RegIniFileTest, WrittenValuesReadBack)
{
    // -1234.5 survives the five-decimal text form exactly, and 0xFFFFFFFF comes back as the full
    // unsigned DWORD.
    reg.wFloat("f", -1234.5);
    EXPECT_DOUBLE_EQ(reg.rFloat("f", 0), -1234.5);
    reg.wInt64("i64", 1234567890123LL);
    EXPECT_EQ(reg.rInt64("i64", 0), 1234567890123LL);
    reg.wDWORD("d", 0xFFFFFFFF);
    EXPECT_EQ(reg.rDWORD("d", 0), 0xFFFFFFFFu);
    // Strings of any length, beyond the first read buffer, and outside the BMP.
    std::string longText;
    // Every seventh character, starting at index 0, is an emoji stored as a surrogate pair. The
    // 30000 characters therefore take 4286 pairs plus 25714 single units, 34286 code units in all.
    for (int i = 0; i < 30000; ++i)
        longText += i % 7 ? "ä" : "😀";
    reg.wStr("long", longText);
    EXPECT_EQ(reg.rStr("long", ""), longText);
    EXPECT_EQ(reg.errorCode(), 0);
    // A 20000-character value name works for both the write and the read.
    const std::string longName(20000, 'N');
    reg.wStr(longName, "x");
    EXPECT_EQ(reg.rStr(longName, ""), "x");
}

TEST_F(RegIniFileTest, MissingValuesGiveDefaultsAndCreateTheSection)
{
    // The section "Fresh" does not exist yet. Every reader must return its own default and set
    // code 1, and the first read creates the key.
    reg.section = "Fresh";
    ASSERT_FALSE(keyExists(reg.keyPath()));
    // The stream starts non-empty so the check shows that rBin replaces its content rather than
    // appending. The text default "ab" arrives as its UTF-16 bytes, with no NUL.
    Bytes stream{9, 9};
    const struct {
        const char* name;
        std::function<bool(RegIniFile&)> readGivesDefault;
    } rows[] = {
        {"rStr", [](RegIniFile& r) { return r.rStr("x", "def") == "def"; }},
        {"rInt", [](RegIniFile& r) { return r.rInt("x", 42) == 42; }},
        {"rInt64", [](RegIniFile& r) { return r.rInt64("x", 42) == 42; }},
        {"rBool", [](RegIniFile& r) { return r.rBool("x", true); }},
        {"rFloat", [](RegIniFile& r) { return r.rFloat("x", 1.5) == 1.5; }},
        {"rDWORD", [](RegIniFile& r) { return r.rDWORD("x", 7) == 7u; }},
        {"rBin",
         [&](RegIniFile& r) {
             r.rBin("x", stream, "ab");
             return stream == Bytes{'a', 0, 'b', 0};
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(row.readGivesDefault(reg));
        EXPECT_EQ(reg.errorCode(), 1);
    }
    // The read left the section behind, empty, with the program as the key's class.
    RegKey key;
    ASSERT_EQ(hive.openKey(RegRoot::CurrentUser, "Software\\Orvane Software\\Quillex\\Fresh", key),
              RegStatus::Ok);
    std::vector<RegValue> values;
    ASSERT_EQ(hive.values(key, values), RegStatus::Ok);
    EXPECT_THAT(values, IsEmpty());
    std::string cls;
    ASSERT_EQ(hive.keyClass(key, cls), RegStatus::Ok);
    // The key class is the running executable's path, read here through the Linux /proc/self/exe
    // link.
    EXPECT_EQ(cls, std::filesystem::read_symlink("/proc/self/exe").string());
    // Missing values are ordinary results, so no box is shown.
    EXPECT_THAT(presenter.shown(), IsEmpty());
}

TEST_F(RegIniFileTest, TextReadTakesAnyTypeUpToTheFirstNul)
{
    // rStr reads the bytes of any type as UTF-16 code units up to the first NUL unit. A missing
    // terminator is accepted and an odd trailing byte is dropped. Binary data stops at its
    // embedded NUL, and the DWORD 0x6e reads as "n".
    const struct {
        RegType type;
        Bytes data;
        std::string text;
    } rows[] = {
        {RegType::Sz, utf16z("abc"), "abc"},
        {RegType::Sz, Bytes{'a', 0, 'b', 0}, "ab"}, // without its NUL
        {RegType::Sz, Bytes{'a', 0, 'b'}, "a"},     // odd length
        {RegType::Binary, Bytes{'h', 0, 'i', 0, 0, 0, 'x', 0}, "hi"},
        {RegType::Dword, Bytes{0x6e, 0, 0, 0}, "n"},
        {RegType::Sz, Bytes{}, ""},
    };
    for (const auto& row : rows) {
        put("v", row.type, row.data);
        EXPECT_EQ(reg.rStr("v", "def"), row.text);
        EXPECT_EQ(reg.errorCode(), 0);
    }
}

TEST_F(RegIniFileTest, DwordAndBinaryReads)
{
    // Two DWORD bytes read as 0x1234, zero-extended. A five-byte Qword value is not read as a
    // DWORD and gives the default with code 1.
    put("short", RegType::Dword, {0x34, 0x12});
    EXPECT_EQ(reg.rDWORD("short", 0), 0x1234u);
    put("wide", RegType::Qword, {1, 0, 0, 0, 0});
    EXPECT_EQ(reg.rDWORD("wide", 77), 77u);
    EXPECT_EQ(reg.errorCode(), 1);
    // An empty name is refused, even when the section has a default value.
    put("", RegType::Dword, {1, 0, 0, 0});
    EXPECT_EQ(reg.rDWORD("", 5), 5u);
    EXPECT_EQ(reg.errorCode(), 1);
    // rBin with the empty name is refused the same way, with code 1.
    Bytes stream;
    reg.rBin("", stream, "");
    EXPECT_EQ(reg.errorCode(), 1);

    const Bytes data{0, 1, 2, 0xFE, 0xFF};
    put("bin", RegType::Binary, data);
    // The stream is longer than the stored data, so the check shows that rBin replaces it rather
    // than overwriting it in place.
    stream = {7, 7, 7, 7, 7, 7, 7, 7};
    reg.rBin("bin", stream, "");
    EXPECT_EQ(stream, data);
    EXPECT_EQ(reg.errorCode(), 0);
}

TEST_F(RegIniFileTest, KeyPathJoinsAreaAndSection)
{
    // keyPath drops a leading and a trailing backslash from the area and joins it to the section
    // with one backslash, keeping spaces inside names. Each row also writes a value to show that
    // this path is the key actually created.
    const struct {
        const char* area;
        const char* section;
        const char* path;
    } rows[] = {
        {"\\Software\\X", "Y", "Software\\X\\Y"},
        {"Software\\X\\", "Y", "Software\\X\\Y"},
        {"\\Software\\X\\", "Y", "Software\\X\\Y"},
        {"Software", "Orvane Software", "Software\\Orvane Software"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.area);
        reg.setArea(row.area);
        reg.section = row.section;
        EXPECT_EQ(reg.keyPath(), row.path);
        reg.wStr("where", row.area);
        EXPECT_TRUE(keyExists(row.path));
        EXPECT_EQ(stored("where")->data, utf16z(row.area));
    }
}

TEST_F(RegIniFileTest, EmptyAreaOrSectionIsRefusedWithAMessage)
{
    // With an empty section, and then with an empty area, each of the nine calls below shows one
    // box, returns its default and leaves the error code at 0. The two listings add one box each,
    // so 9 + 9 + 2 = 20 boxes in all.
    const auto refusedCalls = [](RegIniFile& r) {
        Bytes stream;
        EXPECT_EQ(r.rStr("v", "def"), "def");
        EXPECT_EQ(r.errorCode(), 0);
        EXPECT_EQ(r.rInt("v", 3), 3);
        EXPECT_EQ(r.rDWORD("v", 4), 4u);
        r.rBin("v", stream, "");
        r.wStr("v", "x");
        r.wInt("v", 1);
        r.wBin("v", {1});
        r.eraseSection(true);
        EXPECT_FALSE(r.deleteValue("v")); // nothing was deleted
        EXPECT_EQ(r.errorCode(), 0);
        return 9; // boxes shown by the calls above
    };
    reg.section = "";
    int expected = refusedCalls(reg);
    reg.section = "Common";
    reg.setArea("");
    expected += refusedCalls(reg);
    EXPECT_THAT(reg.readSectionValues(), IsEmpty());
    EXPECT_THAT(reg.readSectionKeys(), IsEmpty());
    expected += 2;

    const auto shown = presenter.shown();
    ASSERT_EQ(static_cast<int>(shown.size()), expected);
    // Every box carries the same fixed text and caption, the Information kind and a single Ok
    // button.
    for (const auto& box : shown) {
        EXPECT_EQ(box.text, "Bitte Area und Section angeben.");
        EXPECT_EQ(box.caption, "Information");
        EXPECT_EQ(box.kind, MsgKind::Information);
        EXPECT_EQ(box.buttons, MsgButtons::Ok);
    }
    // Nothing was written anywhere.
    RegKey root;
    std::vector<std::string> names;
    // The CurrentUser root has no subkeys, so no refused call created a key.
    ASSERT_EQ(hive.openKey(RegRoot::CurrentUser, "", root), RegStatus::Ok);
    ASSERT_EQ(hive.subKeys(root, names), RegStatus::Ok);
    EXPECT_THAT(names, IsEmpty());

    // Without a presenter the refusal is silent.
    RegIniFile quiet(hive);
    // This store was never given an area, so it is refused too. With no presenter it just returns
    // the default.
    EXPECT_EQ(quiet.rStr("v", "d"), "d");
}

TEST_F(RegIniFileTest, SectionListings)
{
    // Values are listed in the order they were first written. Rewriting "Zeta" keeps its place,
    // and a 5000-character name is listed whole.
    reg.wStr("Zeta", "1");
    reg.wStr("Alpha", "2");
    const std::string longName(5000, 'L'); // longer than any fixed name buffer
    reg.wStr(longName, "3");
    reg.wStr("Zeta", "again");
    EXPECT_THAT(reg.readSectionValues(), ElementsAre("Zeta", "Alpha", longName));
    EXPECT_EQ(reg.errorCode(), 0);

    reg.createKey(RegRoot::CurrentUser, "Software\\Orvane Software\\Quillex\\Common\\b");
    reg.createKey(RegRoot::CurrentUser, "Software\\Orvane Software\\Quillex\\Common\\A");
    // Subkeys are listed in name order, "A" before "b", although "b" was created first.
    EXPECT_THAT(reg.readSectionKeys(), ElementsAre("A", "b"));

    // An empty section lists the area key itself.
    reg.section = "";
    // With no section, the listings use the area key itself and are not refused, unlike reads and
    // writes. An empty value listing comes with code 1.
    EXPECT_THAT(reg.readSectionKeys(), ElementsAre("Common"));
    EXPECT_THAT(reg.readSectionValues(), IsEmpty());
    EXPECT_EQ(reg.errorCode(), 1);

    // A section that does not exist lists nothing with code 1, and the listing leaves its key
    // behind, as reads do.
    reg.section = "Nothing";
    EXPECT_THAT(reg.readSectionKeys(), IsEmpty());
    EXPECT_EQ(reg.errorCode(), 1);
    EXPECT_TRUE(keyExists(reg.keyPath()));
    EXPECT_THAT(presenter.shown(), IsEmpty());
}

TEST_F(RegIniFileTest, EraseSectionRemovesEveryKeyBelowDeepestFirst)
{
    // eraseSection(false) removes every subkey, including a nested one that holds a value, but
    // keeps the section key and its own values. eraseSection(true) also removes the section key,
    // but not the area above it.
    reg.wStr("own", "kept");
    for (const char* sub : {"A\\B\\C", "A\\b2", "Z", "a0"})
        reg.createKey(RegRoot::CurrentUser, reg.keyPath() + "\\" + sub);
    {
        RegKey c;
        ASSERT_EQ(hive.openKey(RegRoot::CurrentUser, reg.keyPath() + "\\A\\B\\C", c), RegStatus::Ok);
        ASSERT_EQ(hive.setValue(c, "deep", RegType::Binary, {1}), RegStatus::Ok);
    }
    reg.eraseSection(false);
    EXPECT_EQ(reg.errorCode(), 0);
    EXPECT_THAT(reg.readSectionKeys(), IsEmpty());
    EXPECT_TRUE(keyExists(reg.keyPath()));
    EXPECT_EQ(reg.rStr("own", ""), "kept");

    // A nested key is created again so that the full erase also has depth to remove.
    reg.createKey(RegRoot::CurrentUser, reg.keyPath() + "\\A\\B");
    reg.eraseSection(true);
    EXPECT_EQ(reg.errorCode(), 0);
    EXPECT_FALSE(keyExists(reg.keyPath()));
    EXPECT_TRUE(keyExists("Software\\Orvane Software\\Quillex"));

    reg.eraseSection(true); // nothing there to delete
    EXPECT_EQ(reg.errorCode(), 4);
}

TEST_F(RegIniFileTest, DeleteValue)
{
    // Value names match regardless of case, so "V" deletes "v". A second delete finds nothing,
    // returns false and sets code 3.
    reg.wStr("v", "x");
    EXPECT_TRUE(reg.deleteValue("V"));
    EXPECT_EQ(reg.errorCode(), 0);
    EXPECT_FALSE(stored("v"));
    EXPECT_FALSE(reg.deleteValue("v"));
    EXPECT_EQ(reg.errorCode(), 3);
}

// Another store (or process) deleting the section must not make this store's
// later writes vanish into the deleted key.
TEST_F(RegIniFileTest, WriteAfterTheSectionWasErasedElsewhereLands)
{
    reg.wStr("before", "1");
    RegIniFile other(hive);
    other.setArea(reg.area());
    other.section = reg.section;
    other.eraseSection(true);
    ASSERT_FALSE(keyExists(reg.keyPath()));

    // The write has to recreate the section key rather than write into the key the other store
    // deleted.
    reg.wStr("after", "2");
    EXPECT_EQ(reg.errorCode(), 0);
    EXPECT_EQ(other.rStr("after", ""), "2");
    // The old value went with the erased key, so its read gives the default and code 1.
    EXPECT_EQ(reg.rStr("before", "gone"), "gone");
    EXPECT_EQ(reg.errorCode(), 1);
}

TEST_F(RegIniFileTest, RootAndModeSwitchesAddressTheRightKey)
{
    // setRegKey switches the root under the same path, so a CurrentUser value is not seen under
    // LocalMachine. setWow64 changes nothing observable: the write still lands under LocalMachine
    // at the same path.
    reg.wStr("v", "user");
    reg.setRegKey(RegRoot::LocalMachine);
    EXPECT_EQ(reg.rStr("v", "none"), "none"); // same path, other root
    reg.setWow64(true);                       // accepted; one view
    reg.wStr("v", "machine");
    EXPECT_EQ(stored("v", RegRoot::LocalMachine)->data, utf16z("machine"));
    reg.setRegKey(RegRoot::CurrentUser);
    EXPECT_EQ(reg.rStr("v", ""), "user");
    // Listing under CurrentUser shows only the user value, not the machine one.
    EXPECT_EQ(reg.readSectionValues(), std::vector<std::string>{"v"});
    reg.wInt("n", 5);
    EXPECT_EQ(reg.rInt("n", 0), 5);
}

TEST_F(RegIniFileTest, ValueTypeTellsTheStoredTypeWithoutReadingAsText)
{
    // valueType reports the stored type as it is, even a number that no RegType names, and matches
    // the name regardless of case. A missing value gives nullopt with code 1; a refused call gives
    // nullopt with code 0.
    put("multi", RegType::MultiSz, utf16z("a"));
    put("odd", static_cast<RegType>(0x1234), {});
    reg.wBin("bin", {1, 2});
    EXPECT_EQ(reg.valueType("MULTI"), RegType::MultiSz);
    EXPECT_EQ(reg.valueType("odd"), static_cast<RegType>(0x1234));
    EXPECT_EQ(reg.valueType("bin"), RegType::Binary);
    EXPECT_EQ(reg.errorCode(), 0);
    EXPECT_EQ(reg.valueType("missing"), std::nullopt);
    EXPECT_EQ(reg.errorCode(), 1);
    reg.section.clear();
    EXPECT_EQ(reg.valueType("bin"), std::nullopt);
    EXPECT_EQ(reg.errorCode(), 0); // refused, as the other calls
}

TEST(RegIniFileBrokenHive, ReadsGiveDefaultsWritesFail)
{
    // The file is not a hive. Reads fall back to defaults with code 1, writes and key creation
    // report 5, and listings come back empty with code 1.
    test::TempDir dir;
    test::writeFile(dir / "registry.db",
                    "not a hive, just some text that is long enough to look like a file");
    RegistryHive hive(dir / "registry.db");
    ASSERT_FALSE(hive.ok());
    RegIniFile reg(hive);
    reg.setArea("Software\\X");
    reg.section = "Y";
    EXPECT_EQ(reg.rInt("v", 9), 9);
    EXPECT_EQ(reg.errorCode(), 1);
    reg.wInt("v", 1);
    EXPECT_EQ(reg.errorCode(), 5);
    EXPECT_THAT(reg.readSectionValues(), IsEmpty());
    EXPECT_EQ(reg.errorCode(), 1);
    reg.createKey(RegRoot::CurrentUser, "Software\\X");
    EXPECT_EQ(reg.errorCode(), 5);
}

} // namespace
} // namespace quillex
