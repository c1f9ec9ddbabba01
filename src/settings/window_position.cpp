#include "settings/window_position.h"

#include "settings/program_key.h"
#include "settings/reg_ini_file.h"

namespace quillex {

std::optional<WindowPosition> readWindowPosition(RegistryHive& hive, const std::string& subkey)
{
    RegIniFile reg(hive);
    reg.setRegKey(RegRoot::CurrentUser);
    reg.setArea(std::string(kProgramArea));
    reg.section = subkey;
    WindowPosition position;
    bool complete = true;
    const auto read = [&](const char* name, std::int32_t& field) {
        field = reg.rInt(name, field);
        complete = complete && reg.errorCode() == 0;
    };
    read("Left", position.left);
    read("Top", position.top);
    read("Width", position.width);
    read("Height", position.height);
    read("ShowCmd", position.showCmd);
    if (!complete || position.width <= 0 || position.height <= 0)
        return std::nullopt;
    return position;
}

void writeWindowPosition(RegistryHive& hive, const std::string& subkey, const WindowPosition& position)
{
    RegIniFile reg(hive);
    reg.setRegKey(RegRoot::CurrentUser);
    reg.setArea(std::string(kProgramArea));
    reg.section = subkey;
    reg.wInt("Left", position.left);
    reg.wInt("Top", position.top);
    reg.wInt("Width", position.width);
    reg.wInt("Height", position.height);
    reg.wInt("ShowCmd", position.showCmd);
}

} // namespace quillex
