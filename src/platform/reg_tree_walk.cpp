/*
 * Walks a key tree with an explicit stack of path strings instead of recursion. Each key is
 * reopened by path when popped, and its values and subkey names are read before the visitor is
 * called. Only after that are its subkeys pushed.
 */
#include "platform/reg_tree_walk.h"

namespace quillex {

RegStatus walkRegTree(RegistryHive& hive, RegRoot root, std::string_view path, const RegTreeVisitor& visit)
{
    RegKey top;
    // Opening the start key first gives NotFound for a missing key and yields its path with the
    // stored case.
    if (const RegStatus s = hive.openKey(root, path, top); s != RegStatus::Ok)
        return s;
    std::vector<std::string> pending{top.path()};
    while (!pending.empty()) {
        const std::string current = std::move(pending.back());
        pending.pop_back();
        RegKey key;
        std::vector<RegValue> values;
        std::vector<std::string> subkeys;
        RegStatus s = hive.openKey(root, current, key);
        if (s == RegStatus::Ok)
            s = hive.values(key, values);
        if (s == RegStatus::Ok)
            s = hive.subKeys(key, subkeys);
        if (s == RegStatus::Ok)
            s = visit(current, values);
        if (s != RegStatus::Ok)
            return s;
        // Reversed onto the stack, so that they come off in their order.
        for (auto it = subkeys.rbegin(); it != subkeys.rend(); ++it)
            pending.push_back(current.empty() ? *it : current + "\\" + *it);
    }
    return RegStatus::Ok;
}

} // namespace quillex
