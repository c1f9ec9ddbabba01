#include "mailclients/outgoing_server_record.h"

#include "platform/codepage.h"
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
    // Read straight from the hive: asking must not make the notes' key, and
    // most deinstalls find no note.
    RegKey key;
    RegValue value;
    if (m_hive.openKey(RegRoot::CurrentUser, programKey(m_hive).keyPath(), key) != RegStatus::Ok ||
        m_hive.queryValue(key, account, value) != RegStatus::Ok)
        return std::nullopt;
    m_hive.deleteValue(key, account);
    return fromUtf16leBytes(value.data, true);
}

} // namespace quillex
