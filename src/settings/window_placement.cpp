/*
 * Loads and saves a window's placement as five integers under a subkey of the program key in the
 * current user's hive. Loading first checks that the subkey exists, then reads through a
 * RegIniFile aimed at that subkey and gives up on the first value it cannot read. Saving writes
 * all five through the same kind of store.
 */
#include "settings/window_placement.h"

#include "settings/program_key.h"
#include "settings/reg_ini_file.h"

#include <string>

namespace quillex {
namespace {

std::string keyPath(std::string_view subkey)
{
    return std::string(kProgramArea) + "\\" + std::string(subkey);
}

RegIniFile storeFor(RegistryHive& hive, std::string_view subkey)
{
    RegIniFile reg(hive);
    reg.setRegKey(RegRoot::CurrentUser);
    reg.setArea(std::string(kProgramArea));
    reg.section = std::string(subkey);
    return reg;
}

} // namespace

std::optional<WindowPlacement> loadWindowPlacement(RegistryHive& hive, std::string_view subkey)
{
    // A window that never stood anywhere leaves no key behind by being opened.
    RegKey key;
    // Any status but Ok, not only a missing key, yields nullopt.
    if (hive.openKey(RegRoot::CurrentUser, keyPath(subkey), key) != RegStatus::Ok)
        return std::nullopt;
    RegIniFile reg = storeFor(hive, subkey);
    WindowPlacement placement;
    const struct {
        const char* name;
        std::int32_t* field;
    } values[] = {{"Left", &placement.left},
                  {"Top", &placement.top},
                  {"Width", &placement.width},
                  {"Height", &placement.height}};
    for (const auto& value : values) {
        *value.field = reg.rInt(value.name, 0);
        // The error code is checked after each read, so one unreadable value discards the whole
        // placement rather than leaving a 0 in it.
        if (reg.errorCode() != 0)
            return std::nullopt;
    }
    // A width or height of 0 or below, for example a stored Width of 0, gives nullopt as well.
    if (placement.width <= 0 || placement.height <= 0)
        return std::nullopt;
    const std::int32_t showCmd = reg.rInt("ShowCmd", WindowPlacement::Normal);
    // A stored 2 or 3 is kept; any other number, such as 0 or 7, becomes Normal (1).
    placement.showCmd = showCmd == WindowPlacement::Maximized || showCmd == WindowPlacement::Minimized
                            ? showCmd
                            : WindowPlacement::Normal;
    return placement;
}

void saveWindowPlacement(RegistryHive& hive, std::string_view subkey, const WindowPlacement& placement)
{
    RegIniFile reg = storeFor(hive, subkey);
    reg.wInt("Left", placement.left);
    reg.wInt("Top", placement.top);
    reg.wInt("Width", placement.width);
    reg.wInt("Height", placement.height);
    reg.wInt("ShowCmd", placement.showCmd);
}

} // namespace quillex
