#pragma once

#include "platform/registry_hive.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quillex {

// What the walk hands over for each key: its path under the root, with the case
// of the stored names, and its values in enumeration order.
using RegTreeVisitor = std::function<RegStatus(const std::string& path, const std::vector<RegValue>& values)>;

// Visits the key root\path and every key below it, depth first: each key
// before its subkeys, subkeys in enumeration order. A status other than Ok,
// from the hive (NotFound for a missing start key) or from the visitor, ends the
// walk and is returned.
RegStatus walkRegTree(RegistryHive& hive, RegRoot root, std::string_view path, const RegTreeVisitor& visit);

} // namespace quillex
