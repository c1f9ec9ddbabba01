#include "util/byte_size.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace quillex {
namespace {

// Switches LC_NUMERIC for one test and restores the previous setting.
class NumericLocale {
public:
    explicit NumericLocale(const char* name) : m_old(std::setlocale(LC_NUMERIC, nullptr))
    {
        m_ok = std::setlocale(LC_NUMERIC, name) != nullptr;
    }
    ~NumericLocale() { std::setlocale(LC_NUMERIC, m_old.c_str()); }
    bool ok() const { return m_ok; }

private:
    std::string m_old;
    bool m_ok = false;
};

TEST(FormatByteSize, UnitThresholdsAndRounding)
{
    NumericLocale c("C");
    struct Row {
        std::int64_t value;
        bool forceBytes;
        const char* text;
    };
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

TEST(FormatByteSize, UsesTheProgramsDecimalSeparator)
{
    NumericLocale de("de_DE.UTF-8");
    if (!de.ok())
        GTEST_SKIP() << "locale de_DE.UTF-8 missing (scripts/install-deps.sh generates it)";
    EXPECT_EQ(formatByteSize(100), "0,1 KB");
    EXPECT_EQ(formatByteSize(1048577), "1,0 MB");
    EXPECT_EQ(formatByteSize(99), "99 Byte");
    // Whole bytes are never grouped by thousands.
    EXPECT_EQ(formatByteSize(1234567, true), "1234567 Byte");
}

} // namespace
} // namespace quillex
