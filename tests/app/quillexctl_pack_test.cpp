// "quillexctl pack" run as the built program.
#include "support/process.h"
#include "support/sandbox.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace quillex {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// The five names a package holds, in the order list prints them; build fails when one of them is
// missing from the folder.
const std::vector<std::string> kNames = {"class.mailer.inc.php", "class.smtp.php", "quillex.php", "LICENSE",
                                         "pop3.class.inc.php"};

class QuillexctlPack : public ::testing::Test {
protected:
    test::TempDir work;

    // Runs in the work folder, so the relative folder and package names of every call land there.
    test::CommandResult pack(std::vector<std::string> args)
    {
        args.insert(args.begin(), {QUILLEXCTL_PATH, "pack"});
        test::ProcessOptions options;
        options.workDir = work.path();
        return test::runCommand(args, {}, options);
    }

    // The five scripts in work/scripts; LICENSE holds every byte value
    // between two ends that text mode keeps.
    std::string writeScripts()
    {
        std::filesystem::create_directory(work / "scripts");
        // 258 bytes: "A", each byte value from 0 to 255 in turn, then "Z".
        std::string every = "A";
        for (int b = 0; b < 256; ++b)
            every += static_cast<char>(b);
        every += "Z";
        for (const auto& name : kNames)
            test::writeFile(work / "scripts" / name, "<?php /* " + name + " */ ?>");
        // CR LF line ends and a password assignment that extract can replace.
        test::writeFile(work / "scripts" / "quillex.php", "<?php\r\n$pw = \"abc\";\r\n?>\r\n");
        test::writeFile(work / "scripts" / "LICENSE", every);
        return every;
    }
};

TEST_F(QuillexctlPack, BuildListExtractRoundTrip)
{
    const std::string every = writeScripts();
    // A successful build writes nothing on standard error.
    const auto built = pack({"build", "scripts", "quillexscripts.dat"});
    ASSERT_EQ(built.exitCode, 0) << built.err;
    EXPECT_EQ(built.err, "");

    const auto listed = pack({"list", "quillexscripts.dat"});
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    // Listing keeps the kNames order, not an alphabetical one.
    EXPECT_EQ(listed.out, "class.mailer.inc.php\nclass.smtp.php\nquillex.php\nLICENSE\npop3.class.inc.php\n");

    for (const auto& name : kNames) {
        SCOPED_TRACE(name);
        const auto r = pack({"extract", "quillexscripts.dat", name});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        // All 258 bytes of LICENSE come back unchanged, the zero byte and the CR LF pair included.
        if (name == "LICENSE")
            EXPECT_EQ(r.out, every);
        else if (name == "quillex.php")
            EXPECT_EQ(r.out, "<?php\r\n$pw = \"abc\";\r\n?>"); // the line end at the end goes
        else
            EXPECT_EQ(r.out, "<?php /* " + name + " */ ?>");
    }

    // The password holds a dollar sign and a euro sign in UTF-8.
    const auto withPassword =
        pack({"extract", "quillexscripts.dat", "quillex.php", "--password", "pa$s\xE2\x82\xAC"});
    EXPECT_EQ(withPassword.exitCode, 0) << withPassword.err;
    // In the written script the dollar sign is escaped, because in a double-quoted PHP string it
    // would start a variable. The euro sign becomes the single byte 0x80 it has in Windows-1252.
    EXPECT_EQ(withPassword.out, "<?php\r\n$pw = \"pa\\$s\x80\";\r\n?>");
}

TEST_F(QuillexctlPack, MissingScriptWritesNoPackage)
{
    writeScripts();
    std::filesystem::remove(work / "scripts" / "class.smtp.php");
    const auto r = pack({"build", "scripts", "out.dat"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.err, HasSubstr("class.smtp.php"));
    // A failed build leaves no package and no other file; only the scripts folder remains in work.
    EXPECT_FALSE(std::filesystem::exists(work / "out.dat"));
    EXPECT_EQ(std::vector<std::filesystem::path>(std::filesystem::directory_iterator(work.path()), {}),
              std::vector<std::filesystem::path>{work / "scripts"});
}

TEST_F(QuillexctlPack, ReaderErrorsReachStandardError)
{
    writeScripts();
    ASSERT_EQ(pack({"build", "scripts", "p.dat"}).exitCode, 0);

    // The message names the missing entry lower-cased, and nothing goes to standard output.
    const auto missingEntry = pack({"extract", "p.dat", "Readme.TXT"});
    EXPECT_EQ(missingEntry.exitCode, 1);
    EXPECT_EQ(missingEntry.out, "");
    EXPECT_EQ(missingEntry.err,
              "Fehler: Fehler im Script-Paket, das Script readme.txt wurde nicht gefunden.\n");

    // A package that does not exist fails both list and extract with status 1, naming the file in
    // quotes.
    for (const auto& args :
         {std::vector<std::string>{"list", "none.dat"}, {"extract", "none.dat", "LICENSE"}}) {
        const auto r = pack(args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_THAT(r.err, HasSubstr("\"none.dat\""));
    }
}

TEST_F(QuillexctlPack, WrongArgumentsShowTheUsage)
{
    // Wrong argument counts, a --password without a value or given twice, and --password with list
    // are all syntax errors, with status 2 and nothing on standard output.
    const std::vector<std::vector<std::string>> rows = {
        {},
        {"pack"},
        {"list"},
        {"list", "a", "b"},
        {"build", "scripts"},
        {"extract", "p.dat"},
        {"extract", "p.dat", "quillex.php", "--password"},
        {"extract", "p.dat", "quillex.php", "--password", "a", "--password", "b"},
        {"list", "p.dat", "--password", "x"},
    };
    for (const auto& args : rows) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const auto r = pack(args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_THAT(r.err, StartsWith("FEHLER: Ungültige Syntax."));
        EXPECT_THAT(r.err, HasSubstr("quillexctl pack BEFEHL"));
    }
    const auto help = pack({"/?"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_THAT(help.out, HasSubstr("pack extract DATEI NAME [--password KENNWORT]"));
}

} // namespace
} // namespace quillex
