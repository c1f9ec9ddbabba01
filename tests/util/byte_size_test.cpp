/*
 * Checks formatByteSize. Values up to 99 print as whole bytes, and larger ones print with one
 * decimal as KB, MB or GB. Negative values print as 0 Byte, and forceBytes prints the plain count.
 * The decimal separator follows the locale variables of the environment, which ScopedEnv sets for
 * the length of each scope.
 */
#include "support/scoped_env.h"
#include "util/byte_size.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace quillex {
namespace {

using test::ScopedEnv;

TEST(FormatByteSize, UnitThresholdsAndRounding)
{
    ScopedEnv env;
    // Pins the separator to a point for the first table.
    env.set("LC_ALL", "C");
    struct Row {
        std::int64_t value;
        bool forceBytes;
        const char* text;
    };
    // A larger unit starts only above 1024 of the smaller one, so 1048576 is still 1024.0 KB and
    // 1048577 becomes 1.0 MB. 100 bytes is 100/1024 ≈ 0.098, which is shown as 0.1 KB.
    const Row rows[] = {
        {0, false, "0 Byte"},
        {-5, false, "0 Byte"},
        {-5000000, false, "0 Byte"},
        {1, false, "1 Byte"},
        {99, false, "99 Byte"},
        {100, false, "0.1 KB"},
        {1024, false, "1.0 KB"},
        {1048576, false, "1024.0 KB"},
        {1048577, false, "1.0 MB"},
        {1073741824, false, "1024.0 MB"},
        {1073741825, false, "1.0 GB"},
        {5LL * 1073741824 / 2, false, "2.5 GB"},
        {1099511627776LL, false, "1024.0 GB"},
        {1048577, true, "1048577 Byte"},
        {123456789012345LL, true, "123456789012345 Byte"},
        {0, true, "0 Byte"},
        {-1, true, "0 Byte"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(formatByteSize(row.value, row.forceBytes), row.text) << row.value;
}

// The separator is the user's, read from the environment as the C library
// would at start-up, although the program never calls setlocale().
TEST(FormatByteSize, UsesTheDecimalSeparatorOfTheUsersLocale)
{
    if (!test::haveLocale("de_DE.UTF-8"))
        GTEST_SKIP() << "locale de_DE.UTF-8 missing (scripts/install-deps.sh generates it)";
    // The rows show that a set LC_ALL wins over LC_NUMERIC, and LC_NUMERIC wins over LANG. An
    // unknown locale name falls back to a point.
    const struct {
        const char* lcAll; // nullptr: unset
        const char* lcNumeric;
        const char* lang;
        const char* tenth;
    } rows[] = {
        {nullptr, nullptr, "de_DE.UTF-8", "0,1 KB"},
        {nullptr, "de_DE.UTF-8", "C", "0,1 KB"},
        {nullptr, "C", "de_DE.UTF-8", "0.1 KB"},
        {"C", "de_DE.UTF-8", "de_DE.UTF-8", "0.1 KB"},
        {"de_DE.UTF-8", "C", "C", "0,1 KB"},
        {"", "", "de_DE.UTF-8", "0,1 KB"}, // empty counts as unset
        {nullptr, nullptr, nullptr, "0.1 KB"},
        {nullptr, "no_SUCH.locale", nullptr, "0.1 KB"},
    };
    for (const auto& row : rows) {
        // A fresh ScopedEnv for each row, so no variable from an earlier row leaks into the next.
        ScopedEnv env;
        env.set("LC_ALL", row.lcAll);
        env.set("LC_NUMERIC", row.lcNumeric);
        env.set("LANG", row.lang);
        SCOPED_TRACE(std::string("LC_ALL=") + (row.lcAll ? row.lcAll : "-") + " LC_NUMERIC=" +
                     (row.lcNumeric ? row.lcNumeric : "-") + " LANG=" + (row.lang ? row.lang : "-"));
        EXPECT_EQ(formatByteSize(100), row.tenth);
    }
    ScopedEnv env;
    env.set("LC_ALL", "de_DE.UTF-8");
    EXPECT_EQ(formatByteSize(1048577), "1,0 MB");
    EXPECT_EQ(formatByteSize(99), "99 Byte");
    // Whole bytes are never grouped by thousands.
    EXPECT_EQ(formatByteSize(1234567, true), "1234567 Byte");
    // The process locale plays no part.
    const std::string old = std::setlocale(LC_NUMERIC, nullptr);
    ASSERT_NE(std::setlocale(LC_NUMERIC, "C"), nullptr);
    env.set("LC_ALL", "de_DE.UTF-8");
    EXPECT_EQ(formatByteSize(100), "0,1 KB");
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    env.set("LC_ALL", "C");
    EXPECT_EQ(formatByteSize(100), "0.1 KB");
    std::setlocale(LC_NUMERIC, old.c_str());
}

} // namespace
} // namespace quillex
