#pragma once

#include "platform/registry_hive.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Reads of the mail programs' keys that never create anything. The typed
// store opens (and so creates) a key it is asked about; these keys exist only
// where the user's mail program made them, and a look must not leave empty
// keys behind.
namespace quillex {

bool keyExists(RegistryHive& hive, std::string_view path);

// Names of the subkeys of HKEY_CURRENT_USER\path in the hive's order; empty for
// a missing key.
std::vector<std::string> listSubKeys(RegistryHive& hive, std::string_view path);

// A text value of an existing key, read up to its first NUL whatever its type;
// nullopt when the key or the value is missing.
std::optional<std::string> readKeyText(RegistryHive& hive, std::string_view path, std::string_view name);

// path + "\" + name.
std::string subKeyPath(std::string_view path, std::string_view name);

} // namespace quillex
