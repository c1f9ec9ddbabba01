#include "mailclients/outgoing_server_record.h"

#include "settings/program_key.h"
#include "settings/reg_ini_file.h"

namespace quillex {
namespace {

RegIniFile programKey(RegistryHive& hive)
{
    RegIniFile reg(hive);
    reg.setArea(std::string(kProgramArea));
    reg.section = OutgoingServerRecord::kSection;
    return reg;
}

} // namespace

OutgoingServerRecord::OutgoingServerRecord(RegistryHive& hive) : m_hive(hive) {}

void OutgoingServerRecord::remember(const std::string& account, const std::string& server)
{
    RegIniFile reg = programKey(m_hive);
    reg.wStr(account, server);
}

std::optional<std::string> OutgoingServerRecord::take(const std::string& account)
{
    RegIniFile reg = programKey(m_hive);
    const std::string server = reg.rStr(account, "");
    if (reg.errorCode() != 0)
        return std::nullopt;
    reg.deleteValue(account);
    return server;
}

} // namespace quillex
