/*
 * Checks the array helpers. Joining puts the separator only between elements, and the lookup is
 * exact and case-sensitive, returning the first matching index or -1. Deleting by index returns a
 * copy, which equals the input when the index is out of range.
 */
#include "util/array_utils.h"

#include <gtest/gtest.h>

namespace quillex {
namespace {

TEST(JoinStrings, SeparatorOnlyBetweenElements)
{
    EXPECT_EQ(joinStrings({}, ","), "");
    EXPECT_EQ(joinStrings({"a"}, ","), "a");
    // An empty element still gets a separator on each side.
    EXPECT_EQ(joinStrings({"a", "", "c"}, ", "), "a, , c");
    EXPECT_EQ(joinIntegers({}, ","), "");
    EXPECT_EQ(joinIntegers({1, -2, 30}, ","), "1,-2,30");
}

TEST(IndexOfString, ExactAndFirstMatch)
{
    const std::vector<std::string> items = {"Outlook", "outlook", "Mail", "Outlook"};
    EXPECT_EQ(indexOfString("Outlook", items), 0);
    EXPECT_EQ(indexOfString("outlook", items), 1);
    EXPECT_EQ(indexOfString("MAIL", items), -1);
    EXPECT_EQ(indexOfString("", {}), -1);
    EXPECT_TRUE(integerInArray(3, {1, 2, 3}));
    EXPECT_FALSE(integerInArray(4, {1, 2, 3}));
    EXPECT_FALSE(integerInArray(0, {}));
}

TEST(DeleteArrayItem, OutOfRangeIndexGivesUnchangedCopy)
{
    const std::vector<std::string> items = {"a", "b", "c"};
    EXPECT_EQ(deleteArrayItem(items, 0), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(deleteArrayItem(items, 2), (std::vector<std::string>{"a", "b"}));
    // Index 3 is one past the last element, so nothing is removed.
    EXPECT_EQ(deleteArrayItem(items, 3), items);
    EXPECT_EQ(deleteArrayItem(items, -1), items);
    EXPECT_EQ(deleteArrayItem({}, 0), std::vector<std::string>{});
}

} // namespace
} // namespace quillex
