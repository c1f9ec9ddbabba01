#include "deployment/package_fixture.h"
#include "deployment/script_package.h"
#include "settings/stream_cipher.h"
#include "util/ascii.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace quillex {
namespace {

using test::bytesOf;
using test::load;
using test::toHex;
using test::utf16le;
using ::testing::HasSubstr;

const Bytes kPhpText = bytesOf("\r\n \t<?php\r\n  $a = 1;  \r\n?>\r\n\0 ");
// U+0100 and U+2000 have a byte of code 0-32 in UTF-16LE but are no blanks:
// stripping by bytes instead of 16-bit units would eat into them.
const Bytes kLicenseText = utf16le(u"\r\n \u0100Lizenz \u00e4\u20ac\u2000\r\n\t ");

// Bytes of content enciphered under another key: what passes when no key form matches.
Bytes foreignCipherBytes(const Bytes& content)
{
    MemoryStream plain(content);
    MemoryStream out;
    encryptStream(plain, out, "another key");
    return plain.data;
}

TEST(ScriptPackage, ReadsEveryKeyFormOfAReferencePackage)
{
    test::TempDir dir;
    const auto file = dir / "quillexscripts.dat";
    const Bytes secret = bytesOf("  secret\r\n");
    test::referencePackage(file,
                           {
                               {"ansi", "class.smtp.php", kPhpText},
                               {"utf16", "LICENSE", kLicenseText},
                               {"foreign", "pop3.class.inc.php", secret},
                               {"ansi", "quillex.php", bytesOf("   \r\n\t")},
                               {"utf16", "class.mailer.inc.php", {}},
                           },
                           "scattered");

    const struct {
        const char* name;
        bool textMode;
        Bytes expected;
    } rows[] = {
        {"class.smtp.php", true, bytesOf("<?php\r\n  $a = 1;  \r\n?>")},
        {"class.smtp.php", false, kPhpText},
        {"LICENSE", true, utf16le(u"\u0100Lizenz \u00e4\u20ac\u2000")},
        {"LICENSE", false, kLicenseText},
        // Neither key form: the bytes behind the check block, as they are, also in text mode.
        {"pop3.class.inc.php", true, foreignCipherBytes(secret)},
        {"pop3.class.inc.php", false, foreignCipherBytes(secret)},
        {"quillex.php", true, {}},
        {"class.mailer.inc.php", true, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.name) + (row.textMode ? " text" : " raw"));
        const auto r = load(row.name, file, row.textMode);
        EXPECT_TRUE(r.found);
        EXPECT_EQ(toHex(r.bytes), toHex(row.expected));
        EXPECT_TRUE(r.shown.empty());
    }
}

TEST(ScriptPackage, WriterMatchesTheReferenceByteForByte)
{
    test::TempDir dir;
    Bytes every;
    for (int b = 0; b < 256; ++b)
        every.push_back(static_cast<std::uint8_t>(b));
    const std::vector<ScriptPackageEntry> entries = {{"class.smtp.php", kPhpText},
                                                     {"LICENSE", every},
                                                     {"empty", {}},
                                                     {"gr\xC3\xBC\xC3\x9F"
                                                      "e.txt",
                                                      bytesOf("x")}};
    writeScriptPackage(entries, (dir / "ours.dat").string());
    test::referencePackage(dir / "theirs.dat", {{"ansi", "class.smtp.php", kPhpText},
                                                {"ansi", "LICENSE", every},
                                                {"ansi", "empty", {}},
                                                {"ansi",
                                                 "gr\xFC\xDF"
                                                 "e.txt",
                                                 bytesOf("x")}});
    EXPECT_EQ(toHex(test::readFile(dir / "ours.dat")), toHex(test::readFile(dir / "theirs.dat")));

    const auto names = readScriptPackageDirectory((dir / "ours.dat").string());
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(names[3].name, "gr\xFC\xDF"
                             "e.txt"); // stored in Windows-1252
}

TEST(ScriptPackage, EveryByteValueSurvivesWriterAndReader)
{
    test::TempDir dir;
    Bytes every;
    for (int b = 0; b < 256; ++b)
        every.push_back(static_cast<std::uint8_t>(b));
    // Text mode keeps everything between two non-blank ends.
    Bytes framed = bytesOf("A");
    framed.insert(framed.end(), every.begin(), every.end());
    framed.push_back('Z');
    const auto file = dir / "p.dat";
    writeScriptPackage({{"raw", every}, {"framed", framed}}, file.string());

    EXPECT_EQ(toHex(load("raw", file, false).bytes), toHex(every));
    EXPECT_EQ(toHex(load("framed", file, true).bytes), toHex(framed));
    // Bytes 0-32 at the ends are what text mode strips, and only those.
    EXPECT_EQ(toHex(load("raw", file, true).bytes), toHex(Bytes(every.begin() + 33, every.end())));
}

TEST(ScriptPackage, NameMatchesOnlyInAllLowerOrAllUpperCase)
{
    test::TempDir dir;
    const auto file = dir / "p.dat";
    test::referencePackage(file, {{"ansi", "CLASS.SMTP.PHP", bytesOf("smtp")},
                                  {"ansi", "Class.mailer.inc.php", bytesOf("mailer")},
                                  {"ansi", "license", bytesOf("license")}});
    const struct {
        const char* asked;
        const char* expected; // nullptr: not found
    } rows[] = {
        {"class.smtp.php", "smtp"},        {"Class.Smtp.PHP", "smtp"}, {"class.mailer.inc.php", nullptr},
        {"Class.mailer.inc.php", nullptr}, {"LICENSE", "license"},     {"License", "license"},
        {"quillex.php", nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.asked);
        const auto r = load(row.asked, file);
        if (row.expected) {
            EXPECT_TRUE(r.found);
            EXPECT_EQ(r.bytes, bytesOf(row.expected));
            EXPECT_TRUE(r.shown.empty());
            continue;
        }
        EXPECT_FALSE(r.found);
        EXPECT_TRUE(r.bytes.empty());
        ASSERT_EQ(r.shown.size(), 1u);
        EXPECT_EQ(r.shown[0].text,
                  "Fehler im Script-Paket, das Script " + toLowerAscii(row.asked) + " wurde nicht gefunden.");
        EXPECT_EQ(r.shown[0].caption, "Fehler");
        EXPECT_EQ(r.shown[0].kind, MsgKind::Error);
        EXPECT_EQ(r.shown[0].buttons, MsgButtons::Ok);
    }
}

TEST(ScriptPackage, SearchEndsAtTheCountOrTheEndOfTheFile)
{
    test::TempDir dir;

    // A count far beyond the directory: the data behind it is read as records
    // until the file ends, and nothing from beyond the end is examined.
    const auto large = dir / "large.dat";
    test::referencePackage(large, {{"ansi", "a.php", bytesOf("a")}, {"ansi", "b.php", bytesOf("b")}},
                           "forward", 1000000);
    EXPECT_EQ(load("b.php", large).bytes, bytesOf("b"));
    EXPECT_FALSE(load("c.php", large).found);

    // The count is honoured when the file holds more records.
    const auto small = dir / "small.dat";
    test::referencePackage(small, {{"ansi", "a.php", bytesOf("a")}, {"ansi", "b.php", bytesOf("b")}},
                           "forward", 1);
    EXPECT_TRUE(load("a.php", small).found);
    EXPECT_FALSE(load("b.php", small).found);
    EXPECT_EQ(readScriptPackageDirectory(small.string()).size(), 1u);

    const auto none = dir / "none.dat";
    test::writeFile(none, test::rawPackage(0, {}));
    EXPECT_FALSE(load("quillex.php", none).found);

    // A record cut off by the end of the file, its name complete: never examined.
    std::string cut = test::rawPackage(3, {{"other", 0, 0}, {"quillex.php", 0, 0}});
    cut.resize(4 + 272 + 100);
    test::writeFile(dir / "cut.dat", cut);
    const auto r = load("quillex.php", dir / "cut.dat");
    EXPECT_FALSE(r.found);
    EXPECT_EQ(r.shown.size(), 1u);
    EXPECT_EQ(readScriptPackageDirectory((dir / "cut.dat").string()).size(), 1u);
}

TEST(ScriptPackage, DataReachingTheEndOfTheFileIsRead)
{
    test::TempDir dir;
    const std::string data = test::packageData(bytesOf("x"));
    const std::int64_t at = 4 + 272;
    test::writeFile(dir / "p.dat",
                    test::rawPackage(1, {{"quillex.php", static_cast<std::int64_t>(data.size()), at}}, data));
    EXPECT_EQ(load("quillex.php", dir / "p.dat").bytes, bytesOf("x"));

    // Shorter than a check block: matches no key, leaves nothing behind it.
    test::writeFile(dir / "short.dat", test::rawPackage(1, {{"quillex.php", 10, at}}, data.substr(0, 10)));
    const auto r = load("quillex.php", dir / "short.dat");
    EXPECT_TRUE(r.found);
    EXPECT_TRUE(r.bytes.empty());
}

TEST(ScriptPackage, DamagedDirectoryIsAnErrorNotACrash)
{
    test::TempDir dir;
    const std::string data = test::packageData(bytesOf("x"));
    const auto dataSize = static_cast<std::int64_t>(data.size());
    const std::int64_t at = 4 + 272;
    const std::int64_t fileSize = at + dataSize;
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    const struct {
        const char* what;
        std::int64_t size;
        std::int64_t position;
    } rows[] = {
        {"negative size", -1, at},
        {"negative position", dataSize, -5},
        {"one byte beyond the end", dataSize + 1, at},
        {"position beyond the end", 1, fileSize + 1},
        {"huge size", kMax, at},
        {"huge position and size", kMax, kMax},
        {"size wrapping around", kMax, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const auto file = dir / "p.dat";
        test::writeFile(file, test::rawPackage(1, {{"quillex.php", row.size, row.position}}, data));
        test::RecordingPresenter presenter;
        MemoryStream stream(bytesOf("left over"));
        try {
            loadScriptFromPackage("quillex.php", stream, true, presenter, file.string());
            ADD_FAILURE() << "no error";
        } catch (const ScriptPackageError& e) {
            EXPECT_THAT(e.what(), HasSubstr(file.string()));
            EXPECT_THAT(e.what(), HasSubstr("beschädigt"));
            EXPECT_THAT(e.what(), HasSubstr(std::to_string(row.size)));
        }
        EXPECT_TRUE(stream.data.empty());
        // An entry that is not asked for is never judged.
        EXPECT_EQ(load("other.php", file).shown.size(), 1u);
    }

    test::writeFile(dir / "tiny.dat", "\x01\x00");
    EXPECT_THROW(load("quillex.php", dir / "tiny.dat"), ScriptPackageError);
    EXPECT_THROW(readScriptPackageDirectory((dir / "tiny.dat").string()), ScriptPackageError);
}

TEST(ScriptPackage, UnreadablePackageNamesTheFileAndTheCause)
{
    test::TempDir dir;
    const struct {
        std::filesystem::path file;
        int cause;
    } rows[] = {
        {dir / "missing.dat", ENOENT},
        {dir.path(), EISDIR},
    };
    for (const auto& row : rows) {
        test::RecordingPresenter presenter;
        MemoryStream stream(bytesOf("left over"));
        try {
            loadScriptFromPackage("quillex.php", stream, true, presenter, row.file.string());
            ADD_FAILURE() << "no error for " << row.file;
        } catch (const ScriptPackageError& e) {
            EXPECT_THAT(e.what(), HasSubstr("\"" + row.file.string() + "\""));
            EXPECT_THAT(e.what(), HasSubstr(std::strerror(row.cause)));
        }
        EXPECT_TRUE(stream.data.empty());
        EXPECT_TRUE(presenter.shown().empty());
    }
}

std::vector<std::string> folderListing(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ScriptPackage, RefusedWritesLeaveTheOldFileAndNoLeftovers)
{
    test::TempDir dir;
    const auto file = dir / "p.dat";
    writeScriptPackage({{"old.php", bytesOf("old")}}, file.string());
    const std::string before = test::readFile(file);
    std::filesystem::create_directory(dir / "taken");

    const struct {
        const char* what;
        std::vector<ScriptPackageEntry> entries;
        std::filesystem::path target;
    } rows[] = {
        {"empty name", {{"", bytesOf("x")}}, file},
        {"name of 256 bytes", {{std::string(256, 'a'), bytesOf("x")}}, file},
        {"name outside Windows-1252", {{"\xE6\x97\xA5.php", bytesOf("x")}}, file},
        {"mixed-case name no search finds", {{"Class.smtp.php", bytesOf("x")}}, file},
        {"two names one search finds", {{"LICENSE", bytesOf("x")}, {"license", bytesOf("y")}}, file},
        {"target is a folder", {{"new.php", bytesOf("x")}}, dir / "taken"},
        {"target folder missing", {{"new.php", bytesOf("x")}}, dir / "nowhere" / "p.dat"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_THROW(writeScriptPackage(row.entries, row.target.string()), ScriptPackageError);
        EXPECT_EQ(test::readFile(file), before);
        EXPECT_EQ(folderListing(dir.path()), (std::vector<std::string>{"p.dat", "taken"}));
    }
    // 255 bytes is the most a record holds.
    writeScriptPackage({{std::string(255, 'a'), bytesOf("x")}}, file.string());
    EXPECT_EQ(load(std::string(255, 'A'), file).bytes, bytesOf("x"));
}

} // namespace
} // namespace quillex
