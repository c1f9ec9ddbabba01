/*
 * Plain helpers over vectors of strings or integers: joining with a separator, linear search by
 * exact equality, and removal by index on a copy.
 */
#include "util/array_utils.h"

#include <algorithm>

namespace quillex {

std::string joinStrings(const std::vector<std::string>& items, std::string_view separator)
{
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The separator goes before every element but the first, so {"a","b","c"} with ", " gives
        // "a, b, c".
        if (i > 0)
            out += separator;
        out += items[i];
    }
    return out;
}

std::string joinIntegers(const std::vector<int>& items, std::string_view separator)
{
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            out += separator;
        out += std::to_string(items[i]);
    }
    return out;
}

int indexOfString(std::string_view s, const std::vector<std::string>& items)
{
    const auto it = std::find(items.begin(), items.end(), s);
    return it == items.end() ? -1 : static_cast<int>(it - items.begin());
}

bool integerInArray(int value, const std::vector<int>& items)
{
    return std::find(items.begin(), items.end(), value) != items.end();
}

std::vector<std::string> deleteArrayItem(std::vector<std::string> items, int index)
{
    // Negative or too large indices skip the erase; the vector is taken by value, so the caller's
    // vector is never changed.
    if (index >= 0 && static_cast<std::size_t>(index) < items.size())
        items.erase(items.begin() + index);
    return items;
}

} // namespace quillex
