/*
 * Wraps the hive's open, list and query calls below HKEY_CURRENT_USER. Any failing status becomes
 * false, an empty list or nullopt, so a caller cannot tell a missing key from another failure.
 */
#include "mailclients/registry_listing.h"

#include "platform/codepage.h"

namespace quillex {

bool keyExists(RegistryHive& hive, std::string_view path)
{
    RegKey key;
    return hive.openKey(RegRoot::CurrentUser, path, key) == RegStatus::Ok;
}

std::vector<std::string> listSubKeys(RegistryHive& hive, std::string_view path)
{
    RegKey key;
    std::vector<std::string> names;
    if (hive.openKey(RegRoot::CurrentUser, path, key) != RegStatus::Ok ||
        hive.subKeys(key, names) != RegStatus::Ok)
        return {};
    return names;
}

std::optional<std::string> readKeyText(RegistryHive& hive, std::string_view path, std::string_view name)
{
    RegKey key;
    RegValue value;
    if (hive.openKey(RegRoot::CurrentUser, path, key) != RegStatus::Ok ||
        hive.queryValue(key, name, value) != RegStatus::Ok)
        return std::nullopt;
    return fromUtf16leBytes(value.data, true);
}

std::string subKeyPath(std::string_view path, std::string_view name)
{
    std::string result(path);
    // For path "Software\" and name "Accounts" no second "\" is added; an empty path gives the
    // name alone.
    if (!result.empty() && !result.ends_with('\\'))
        result += '\\';
    result += name;
    return result;
}

} // namespace quillex
