#include "deployment/package_fixture.h"
#include "deployment/script_package.h"
#include "net/form_encoding.h"

#include <gtest/gtest.h>

namespace quillex {
namespace {

using test::bytesOf;
using test::toHex;

std::string prepared(const std::string& name, const std::string& script, const std::string& password)
{
    MemoryStream stream(bytesOf(script));
    prepareScript(name, stream, password);
    return std::string(stream.data.begin(), stream.data.end());
}

TEST(PrepareScript, WritesThePasswordIntoTheFirstPlaceholderOfTheMainScript)
{
    const struct {
        const char* what;
        const char* name;
        std::string script;
        std::string password;
        std::string expected;
    } rows[] = {
        {"plain", "quillex.php", "$pw = \"abc\";\n", "geheim1", "$pw = \"geheim1\";\n"},
        {"first of two", "quillex.php", "$a = \"abc\"; $b = \"abc\";", "geheim1",
         "$a = \"geheim1\"; $b = \"abc\";"},
        {"no placeholder", "quillex.php", "$pw = 'abc'; $x = \"ABC\";", "geheim1",
         "$pw = 'abc'; $x = \"ABC\";"},
        {"placeholder needs its semicolon", "quillex.php", "\"abc\" ;", "geheim1", "\"abc\" ;"},
        {"another entry", "class.smtp.php", "$pw = \"abc\";", "geheim1", "$pw = \"abc\";"},
        {"name in capitals", "QUILLEX.PHP", "\"abc\";", "geheim1", "\"geheim1\";"},
        // PHP would interpolate $name and read \" and \\ as escapes.
        {"dollar", "quillex.php", "\"abc\";", "pa$$word", "\"pa\\$\\$word\";"},
        {"backslash and quote", "quillex.php", "\"abc\";", "a\\\"b", "\"a\\\\\\\"b\";"},
        // The bytes the script client sends: Windows-1252 when possible, else UTF-8.
        {"Windows-1252", "quillex.php", "\"abc\";",
         "Gr\xC3\xBC\xC3\x9F"
         "e\xE2\x82\xAC",
         "\"Gr\xFC\xDF"
         "e\x80\";"},
        {"outside Windows-1252", "quillex.php", "\"abc\";", "\xE5\xAF\x86\xC3\xBC$",
         "\"\xE5\xAF\x86\xC3\xBC\\$\";"},
        // The rest keeps its bytes: Windows-1252 text, undefined code points, NUL.
        {"8-bit script", "quillex.php", std::string("\xE4\x81\x00\"abc\";\xFF\x9D", 11), "x\xC3\xA4",
         std::string("\xE4\x81\x00\"x\xE4\";\xFF\x9D", 10)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(toHex(prepared(row.name, row.script, row.password)), toHex(row.expected));
    }
}

TEST(PrepareScript, EveryByteAroundThePlaceholderStays)
{
    std::string every;
    for (int b = 0; b < 256; ++b)
        every += static_cast<char>(b);
    EXPECT_EQ(toHex(prepared("quillex.php", every + "\"abc\";" + every, "pw")),
              toHex(every + "\"pw\";" + every));
}

// PHP itself reads the password back from the prepared script: it must come out
// as exactly the bytes the script client sends for it.
TEST(PrepareScript, PhpReadsTheBytesTheClientSends)
{
    if (!test::haveProgram("php"))
        GTEST_SKIP() << "php is not installed";
    test::TempDir dir;
    const std::string passwords[] = {
        "geheim1",
        "pa$word",
        "$HOME",
        "{$x}",
        "${x}",
        "a\\nb\\x41",
        "\\$x",
        "quo\"te\\",
        "Gr\xC3\xBC\xC3\x9F"
        "e\xE2\x82\xAC",
        "\xE5\xAF\x86\xE7\xA0\x81$",
    };
    for (const auto& password : passwords) {
        SCOPED_TRACE(password);
        test::writeFile(dir / "quillex.php",
                        prepared("quillex.php", "<?php\n$pw = \"abc\";\necho $pw;\n", password));
        const auto result = test::runCommand({"php", "-n", (dir / "quillex.php").string()});
        EXPECT_EQ(result.exitCode, 0) << result.err << result.out;
        EXPECT_EQ(toHex(result.out), toHex(programTextBytes(password)));
    }
}

} // namespace
} // namespace quillex
