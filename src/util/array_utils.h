#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillex {

// Elements in order with the separator between them; empty for no elements.
std::string joinStrings(const std::vector<std::string>& items, std::string_view separator);
// As joinStrings, each number in plain decimal.
std::string joinIntegers(const std::vector<int>& items, std::string_view separator);

// 0-based index of the first element equal to s (exact, case-sensitive); -1 if none.
int indexOfString(std::string_view s, const std::vector<std::string>& items);
bool integerInArray(int value, const std::vector<int>& items);

// A copy without the element at index; an index outside the array leaves the copy unchanged.
std::vector<std::string> deleteArrayItem(std::vector<std::string> items, int index);

} // namespace quillex
