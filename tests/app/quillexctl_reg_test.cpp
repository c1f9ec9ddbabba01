// "quillexctl reg" run as the built program, its output compared with the
// files under golden/. QUILLEX_UPDATE_GOLDEN=1 rewrites them from the output.
#include "platform/codepage.h"
#include "support/process.h"
#include "support/sandbox.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace quillex {
namespace {

using ::testing::HasSubstr;

// Expected outputs, plus the settings.reg and broken.reg inputs.
const std::filesystem::path kGolden = std::filesystem::path(QUILLEX_TEST_DIR) / "app" / "golden";

void expectGolden(const std::string& name, const std::string& actual)
{
    const auto file = kGolden / name;
    // Only the variable's presence counts, so any value, even 0, rewrites the file and skips the
    // comparison.
    if (std::getenv("QUILLEX_UPDATE_GOLDEN")) {
        test::writeFile(file, actual);
        return;
    }
    // Without that variable, a missing golden file fails instead of passing silently.
    ASSERT_TRUE(std::filesystem::exists(file)) << file;
    EXPECT_EQ(actual, test::readFile(file)) << "differs from " << file;
}

// UTF-16LE with BOM and CR LF, as the registry editor writes, back to UTF-8 with LF.
std::string regFileAsText(const std::string& bytes)
{
    // The byte order mark FF FE marks UTF-16 little-endian.
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    std::u16string units;
    // Two bytes per code unit, low byte first: FF FE 41 00 gives the single unit 0x0041. A
    // trailing odd byte is dropped.
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
        units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                              (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    std::string text = utf16ToUtf8(units);
    std::string lf;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Of each CR LF pair only the LF is kept; a CR that is not before an LF is kept as it is.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        if (text[i] == '\n') {
            // An LF without a CR before it is not how the registry editor ends lines.
            EXPECT_TRUE(i > 0 && text[i - 1] == '\r') << "bare line feed at " << i;
        }
        lf += text[i];
    }
    return lf;
}

class QuillexctlReg : public ::testing::Test {
protected:
    test::IsolatedHome home; // the hive goes to $XDG_CONFIG_HOME/quillex/registry.db
    test::TempDir work;

    // Runs in the work folder with input as standard input, for calls that ask a question.
    test::CommandResult reg(std::vector<std::string> args, const std::string& input = "")
    {
        args.insert(args.begin(), {QUILLEXCTL_PATH, "reg"});
        test::ProcessOptions options;
        options.workDir = work.path();
        return test::runCommand(args, input, options);
    }

    void importSettings()
    {
        std::filesystem::copy_file(kGolden / "settings.reg", work / "settings.reg");
        const auto r = reg({"import", "settings.reg"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // Import prints this exact success line on standard output.
        ASSERT_EQ(r.out, "Der Vorgang wurde erfolgreich beendet.\n");
    }
};

TEST_F(QuillexctlReg, QueriesMatchTheirGoldenFiles)
{
    importSettings();
    // Import created the hive file under the isolated home.
    EXPECT_TRUE(std::filesystem::exists(home.path() / ".config" / "quillex" / "registry.db"));
    // Long and short root names, a lower-case path, /s for subkeys, /v for one value, /ve for the
    // default value and an HKLM key; each row must succeed with nothing on standard error.
    const struct {
        std::vector<std::string> args;
        const char* golden;
    } rows[] = {
        {{"query", "HKCU\\Software\\Orvane Software\\Quillex"}, "query.txt"},
        {{"query", "HKEY_CURRENT_USER\\Software\\Orvane Software", "/s"}, "query_s.txt"},
        {{"query", "hkcu\\software\\orvane software\\quillex\\common", "/v", "scripturl"}, "query_v.txt"},
        {{"query", "HKCU\\Software\\Orvane Software\\Quillex\\Common", "/ve"}, "query_ve.txt"},
        {{"query", "HKCU\\Software", "/v", "Left", "/s"}, "query_v_s.txt"},
        {{"query", "HKLM\\Software\\Quillex"}, "query_hklm.txt"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.golden);
        const auto r = reg(row.args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        expectGolden(row.golden, r.out);
    }
}

TEST_F(QuillexctlReg, ExportMatchesItsGoldenFileAndImportsBackUnchanged)
{
    importSettings();
    auto r = reg({"export", "HKCU\\Software\\Orvane Software", "export.reg"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string exported = test::readFile(work / "export.reg");
    // The UTF-16 file is compared as UTF-8 text, so the golden file stays readable.
    expectGolden("export.reg.txt", regFileAsText(exported));

    // Gone and back from the file: the same bytes come out again.
    r = reg({"delete", "HKCU\\Software\\Orvane Software", "/f"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Confirms the key is gone, so the import below cannot pass by leaving old data in place.
    ASSERT_EQ(reg({"query", "HKCU\\Software\\Orvane Software"}).exitCode, 1);
    r = reg({"import", "export.reg"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = reg({"export", "HKCU\\Software\\Orvane Software", "again.reg"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Import followed by export reproduces the first file byte for byte.
    EXPECT_EQ(test::readFile(work / "again.reg"), exported);
}

TEST_F(QuillexctlReg, AddedValuesOfEveryTypeShowInQueryAndExport)
{
    const std::string key = "HKCU\\Software\\Test";
    // One value of each type. 0xFFFFFFFF is the largest DWORD and 0x100000000 needs the 64 bits of
    // a QWORD. The list passes a backslash followed by 0 between its two strings, REG_NONE has no
    // data and /ve sets the default value.
    const std::vector<std::vector<std::string>> adds = {
        {"/v", "Text", "/d", "Grüße"},
        {"/v", "Port", "/t", "REG_DWORD", "/d", "110"},
        {"/v", "Mask", "/t", "REG_DWORD", "/d", "0xFFFFFFFF"},
        {"/v", "Big", "/t", "REG_QWORD", "/d", "0x100000000"},
        {"/v", "Bin", "/t", "REG_BINARY", "/d", "0A1BFF"},
        {"/v", "Path", "/t", "REG_EXPAND_SZ", "/d", "%HOME%/x"},
        {"/v", "List", "/t", "REG_MULTI_SZ", "/d", "eins\\0zwei"},
        {"/v", "Nothing", "/t", "REG_NONE"},
        {"/ve", "/d", "Standard"},
    };
    // Copied per row, so inserting add and the key leaves the table untouched.
    for (auto args : adds) {
        args.insert(args.begin(), {"add", key});
        const auto r = reg(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    auto r = reg({"query", key});
    ASSERT_EQ(r.exitCode, 0);
    expectGolden("add_query.txt", r.out);
    r = reg({"export", key, "t.reg"});
    ASSERT_EQ(r.exitCode, 0);
    expectGolden("add_export.reg.txt", regFileAsText(test::readFile(work / "t.reg")));
}

// A broken file is rejected as a whole: the recursive query shows no change to the hive.
TEST_F(QuillexctlReg, FaultyImportNamesTheLineAndChangesNothing)
{
    importSettings();
    const std::string before = reg({"query", "HKCU\\Software\\Orvane Software", "/s"}).out;
    std::filesystem::copy_file(kGolden / "broken.reg", work / "broken.reg");
    const auto r = reg({"import", "broken.reg"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    expectGolden("broken_import.err.txt", r.err);
    EXPECT_EQ(reg({"query", "HKCU\\Software\\Orvane Software", "/s"}).out, before);
}

TEST_F(QuillexctlReg, FailuresExitWithOneAndAMessage)
{
    importSettings();
    // A missing key or value, an unsupported root, a negative DWORD, an unknown verb and an
    // unreadable file: each fails with 1, a message on standard error and nothing on standard
    // output.
    const struct {
        std::vector<std::string> args;
        const char* message;
    } rows[] = {
        {{"query", "HKCU\\Software\\Nobody"}, "nicht gefunden"},
        {{"query", "HKCU\\Software\\Orvane Software\\Quillex\\Common", "/v", "Nothing"}, "nicht gefunden"},
        {{"delete", "HKCU\\Software\\Orvane Software\\Quillex\\Common", "/v", "Nothing", "/f"},
         "nicht gefunden"},
        {{"query", "HKEY_CLASSES_ROOT\\x"}, "Ungültiger Schlüsselname"},
        {{"add", "HKCU\\Software\\X", "/v", "n", "/t", "REG_DWORD", "/d", "-1"}, "Ungültige Daten"},
        {{"frobnicate"}, "Ungültige Syntax"},
        {{"import", "no-such-file.reg"}, "kann nicht gelesen werden"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.args[0]);
        const auto r = reg(row.args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_THAT(r.err, HasSubstr(row.message));
        EXPECT_EQ(r.out, "");
    }
    // Without any arguments quillexctl exits with 1 and points to the reg subcommand.
    const auto none = test::runCommand({QUILLEXCTL_PATH});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_THAT(none.err, HasSubstr("quillexctl reg"));

    const auto help = reg({"/?"});
    EXPECT_EQ(help.exitCode, 0);
    expectGolden("usage.txt", help.out);
}

TEST_F(QuillexctlReg, AnswersComeFromStandardInput)
{
    importSettings();
    const std::string key = "HKCU\\Software\\Orvane Software\\Quillex\\Common";
    // Without /t the value is REG_SZ. The value exists from settings.reg, so add asks before
    // overwriting and reads the answer from standard input.
    auto r = reg({"add", key, "/v", "POP3ServerPort", "/d", "995"}, "nein\n");
    EXPECT_EQ(r.exitCode, 1);
    // The prompt goes to standard output followed by a newline; "nein" aborts with status 1.
    EXPECT_EQ(r.out, "Der Wert POP3ServerPort existiert bereits. Überschreiben (Ja/Nein)? \n");
    EXPECT_EQ(r.err, "Der Vorgang wurde abgebrochen.\n");
    r = reg({"add", key, "/v", "POP3ServerPort", "/d", "995"}, "ja\n");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_THAT(reg({"query", key, "/v", "POP3ServerPort"}).out, HasSubstr("REG_SZ    995"));
}

} // namespace
} // namespace quillex
