/*
 * Reads and writes a window's position as the integers Left, Top, Width, Height and ShowCmd under
 * a subkey of the program key for the current user. Reading checks with openKey that the subkey
 * already exists before a RegIniFile set to that section reads the values; writing goes straight
 * through such a store.
 */
#include "settings/window_position.h"

#include "settings/program_key.h"
#include "settings/reg_ini_file.h"

namespace quillex {
namespace {

RegIniFile storeFor(RegistryHive& hive, const std::string& subkey)
{
    RegIniFile reg(hive);
    reg.setRegKey(RegRoot::CurrentUser);
    reg.setArea(std::string(kProgramArea));
    reg.section = subkey;
    return reg;
}

} // namespace

std::optional<WindowPosition> readWindowPosition(RegistryHive& hive, const std::string& subkey)
{
    // A window that never stood anywhere leaves no key behind by being opened.
    RegKey key;
    // Only RegStatus::Ok continues; the path is the program area, a backslash, then the subkey.
    if (hive.openKey(RegRoot::CurrentUser, std::string(kProgramArea) + "\\" + subkey, key) != RegStatus::Ok)
        return std::nullopt;
    RegIniFile reg = storeFor(hive, subkey);
    WindowPosition position;
    const struct {
        const char* name;
        std::int32_t* field;
    } values[] = {{"Left", &position.left},
                  {"Top", &position.top},
                  {"Width", &position.width},
                  {"Height", &position.height}};
    for (const auto& value : values) {
        *value.field = reg.rInt(value.name, 0);
        // One failed read of the four sizes ends the whole read, so no partly read position comes
        // back.
        if (reg.errorCode() != 0)
            return std::nullopt;
    }
    // A non-positive width or height, such as a Width of 0, means no usable position.
    if (position.width <= 0 || position.height <= 0)
        return std::nullopt;
    const std::int32_t showCmd = reg.rInt("ShowCmd", WindowPosition::kNormal);
    // A ShowCmd of 3 or 2 is kept; any other value, such as 0, is stored as kNormal.
    position.showCmd = showCmd == WindowPosition::kMaximized || showCmd == WindowPosition::kMinimized
                           ? showCmd
                           : WindowPosition::kNormal;
    return position;
}

void writeWindowPosition(RegistryHive& hive, const std::string& subkey, const WindowPosition& position)
{
    RegIniFile reg = storeFor(hive, subkey);
    reg.wInt("Left", position.left);
    reg.wInt("Top", position.top);
    reg.wInt("Width", position.width);
    reg.wInt("Height", position.height);
    reg.wInt("ShowCmd", position.showCmd);
}

} // namespace quillex
