#include "settings/registry_settings.h"

#include "platform/codepage.h"
#include "platform/date_time.h"
#include "platform/folders.h"
#include "settings/program_key.h"
#include "settings/stream_cipher.h"
#include "util/memory_stream.h"
#include "util/string_utils.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>
#include <system_error>
#include <variant>

namespace quillex {
namespace {

constexpr std::string_view kStatisticsArea = "Software\\Orvane Software\\Quillex\\Statistic";

// One fixed key text per group of passwords. Changing one makes every stored
// password of its group unreadable.
constexpr std::string_view kKeyA = "pX7mQe2LrT9vWc4NzB6hJk1SdF8gYu3AoI5xVn0KbM2qRt7LwE9sPz4CyH6jUd1G";
constexpr std::string_view kKeyB = "hN3vTq8ZrK5mWx2LcP9dJs6FbY1gUe4AoR7tQz0VnM3kXw8SpL5jCe2HdG9uBy6I";
constexpr std::string_view kKeyC = "Wd5KsP1nZq8RtX3mVc7LbJ2hFy9gTe6AoU4xNr0QkM5wSz1CpH8jLd3GuB7vYe2E";

// The version marker holds major.minor of the program version.
std::string versionMarker()
{
    const std::string full = QUILLEX_VERSION;
    const auto first = full.find('.');
    const auto second = first == std::string::npos ? std::string::npos : full.find('.', first + 1);
    return full.substr(0, second);
}

// ---- The table of stored settings ------------------------------------------

enum class Form { Str, Int, Int64, Bool, Float, Cipher };

// Defaults that depend on the machine or on values loaded before.
enum class Rule {
    Now,               // the current date and time
    ProxyModeByServer, // manual when a proxy server was loaded, else none
    DesktopStyle,      // the colour scheme of the desktop; silver where there is no such query
};

// Adjustments made to a value after loading.
enum class Fixup {
    None,
    TrailingSlash,    // a folder URL ends in "/"
    WrappedByteCount, // a count that was stored as a wrapped 32-bit number
};

enum class Group { Program, Statistics };

struct Records {
    ProgramSettings program;
    Statistics statistics;
};

using FieldRef =
    std::variant<bool*, std::int32_t*, std::int64_t*, double*, std::string*, ProgramStyle*, ProxySetting*>;
using Default = std::variant<bool, std::int32_t, double, std::string_view, Rule>;

struct Row {
    Group group;
    std::string_view section;
    std::string_view name;
    Form form;
    FieldRef (*field)(Records&);
    Default fallback;         // the value when nothing usable is stored
    int saveOrder;            // position within the group's save batch
    std::string_view keyText; // Form::Cipher only
    Fixup fixup = Fixup::None;
    std::int32_t min = INT32_MIN; // Form::Int: stored values outside load the default
    std::int32_t max = INT32_MAX;
};

#define QX_FIELD(member) [](Records& r) -> FieldRef { return &r.member; }

// Rows in the order of loading: later defaults depend on earlier values.
// Saving walks the same rows by saveOrder.
constexpr Row kRows[] = {
    // clang-format off
    {Group::Program, "Common", "XPMenus", Form::Bool, QX_FIELD(program.xpMenus), true, 3, {}},
    {Group::Program, "Common", "ProgramStyle", Form::Int, QX_FIELD(program.programStyle), Rule::DesktopStyle, 4, {}, Fixup::None, 0, 6},
    {Group::Program, "Common", "FirstStart", Form::Bool, QX_FIELD(program.firstStart), true, 1, {}},
    {Group::Program, "Common", "MenuFont", Form::Str, QX_FIELD(program.menuFont), std::string_view("Tahoma"), 2, {}},
    {Group::Program, "Common", "DataPath", Form::Str, QX_FIELD(program.dataPath), std::string_view(), 5, {}},
    {Group::Program, "Common", "MaxLogFileSize", Form::Int, QX_FIELD(program.maxLogFileSize), 1, 6, {}},
    {Group::Program, "Common", "POP3ServerPort", Form::Int, QX_FIELD(program.pop3ServerPort), 110, 7, {}, Fixup::None, 1, 65535},
    {Group::Program, "Common", "SMTPServerPort", Form::Int, QX_FIELD(program.smtpServerPort), 25, 8, {}, Fixup::None, 1, 65535},
    {Group::Program, "Common", "SMTPServerUseSMTP", Form::Bool, QX_FIELD(program.smtpServerUseSMTP), false, 9, {}},
    {Group::Program, "Common", "ListenAddresses", Form::Str, QX_FIELD(program.listenAddresses), std::string_view("127.0.0.1,::1"), 36, {}},
    {Group::Program, "Common", "ScriptURL", Form::Str, QX_FIELD(program.scriptURL), std::string_view(), 10, {}, Fixup::TrailingSlash},
    {Group::Program, "Common", "ScriptPassword", Form::Cipher, QX_FIELD(program.scriptPassword), std::string_view(), 11, kKeyA},

    {Group::Program, "Proxy", "ProxyUserName", Form::Str, QX_FIELD(program.proxySettings.proxyUserName), std::string_view(), 12, {}},
    {Group::Program, "Proxy", "ProxyServer", Form::Str, QX_FIELD(program.proxySettings.proxyServer), std::string_view(), 13, {}},
    {Group::Program, "Proxy", "ProxyPort", Form::Int, QX_FIELD(program.proxySettings.proxyPort), 80, 14, {}, Fixup::None, 1, 65535},
    {Group::Program, "Proxy", "ProxySetting", Form::Int, QX_FIELD(program.proxySettings.proxySetting), Rule::ProxyModeByServer, 15, {}, Fixup::None, 0, 2},
    {Group::Program, "Proxy", "ProxyPassword", Form::Cipher, QX_FIELD(program.proxySettings.proxyPassword), std::string_view(), 16, kKeyB},

    {Group::Program, "Socks", "Authentication", Form::Int, QX_FIELD(program.socksSettings.authentication), 0, 17, {}, Fixup::None, 0, 1},
    {Group::Program, "Socks", "Host", Form::Str, QX_FIELD(program.socksSettings.host), std::string_view(), 18, {}},
    {Group::Program, "Socks", "Port", Form::Int, QX_FIELD(program.socksSettings.port), 1080, 19, {}, Fixup::None, 1, 65535},
    {Group::Program, "Socks", "UserName", Form::Str, QX_FIELD(program.socksSettings.userName), std::string_view(), 20, {}},
    {Group::Program, "Socks", "Version", Form::Int, QX_FIELD(program.socksSettings.version), 0, 21, {}, Fixup::None, 0, 3},
    {Group::Program, "Socks", "Password", Form::Cipher, QX_FIELD(program.socksSettings.password), std::string_view(), 22, kKeyC},

    {Group::Program, "FTPConnectionStrings", "History", Form::Cipher, QX_FIELD(program.ftpConnectionStringsHistory), std::string_view(), 35, kKeyA},

    {Group::Program, "FileUploadSettings", "UseFileUpload", Form::Bool, QX_FIELD(program.fileUploadSettings.useFileUpload), true, 23, {}},
    {Group::Program, "FileUploadSettings", "Domain", Form::Str, QX_FIELD(program.fileUploadSettings.domain), std::string_view(), 24, {}},
    {Group::Program, "FileUploadSettings", "FTPUpload", Form::Bool, QX_FIELD(program.fileUploadSettings.ftpUpload), true, 25, {}},
    {Group::Program, "FileUploadSettings", "FTPServer", Form::Str, QX_FIELD(program.fileUploadSettings.ftpServer), std::string_view(), 26, {}},
    {Group::Program, "FileUploadSettings", "FTPUserName", Form::Str, QX_FIELD(program.fileUploadSettings.ftpUserName), std::string_view(), 27, {}},
    {Group::Program, "FileUploadSettings", "FTPPassword", Form::Cipher, QX_FIELD(program.fileUploadSettings.ftpPassword), std::string_view(), 28, kKeyC},
    {Group::Program, "FileUploadSettings", "FTPPort", Form::Int, QX_FIELD(program.fileUploadSettings.ftpPort), 21, 29, {}, Fixup::None, 1, 65535},
    {Group::Program, "FileUploadSettings", "FTPPassive", Form::Bool, QX_FIELD(program.fileUploadSettings.ftpPassive), true, 30, {}},
    {Group::Program, "FileUploadSettings", "FTPDir", Form::Str, QX_FIELD(program.fileUploadSettings.ftpDir), std::string_view(), 31, {}},
    {Group::Program, "FileUploadSettings", "HTTPUploadScript", Form::Str, QX_FIELD(program.fileUploadSettings.httpUploadScript), std::string_view(), 32, {}},

    {Group::Program, "Online-Update", "LastUpdate", Form::Float, QX_FIELD(program.lastUpdate), Rule::Now, 33, {}},
    {Group::Program, "Online-Update", "UpdateURL", Form::Str, QX_FIELD(program.updateURL), std::string_view(), 34, {}},

    {Group::Statistics, "Statistics", "POP3LastAccess", Form::Float, QX_FIELD(statistics.pop3LastAccess), 0.0, 1, {}},
    {Group::Statistics, "Statistics", "POP3EMailCount", Form::Int, QX_FIELD(statistics.pop3EMailCount), 0, 2, {}},
    {Group::Statistics, "Statistics", "POP3ByteCount", Form::Int64, QX_FIELD(statistics.pop3ByteCount), 0, 3, {}, Fixup::WrappedByteCount},
    {Group::Statistics, "Statistics", "SMTPLastAccess", Form::Float, QX_FIELD(statistics.smtpLastAccess), 0.0, 4, {}},
    {Group::Statistics, "Statistics", "SMTPEMailCount", Form::Int, QX_FIELD(statistics.smtpEMailCount), 0, 5, {}},
    {Group::Statistics, "Statistics", "SMTPByteCount", Form::Int64, QX_FIELD(statistics.smtpByteCount), 0, 6, {}, Fixup::WrappedByteCount},
    // clang-format on
};

#undef QX_FIELD

// The table's own consistency, checked by the compiler: each group saves every
// row exactly once, every default fits its form, every cipher row has a key.
constexpr bool defaultFits(const Row& row)
{
    if (std::holds_alternative<Rule>(row.fallback))
        return row.form == (std::get<Rule>(row.fallback) == Rule::Now ? Form::Float : Form::Int);
    switch (row.form) {
    case Form::Str:
    case Form::Cipher:
        return std::holds_alternative<std::string_view>(row.fallback);
    case Form::Int:
    case Form::Int64:
        return std::holds_alternative<std::int32_t>(row.fallback);
    case Form::Bool:
        return std::holds_alternative<bool>(row.fallback);
    case Form::Float:
        return std::holds_alternative<double>(row.fallback);
    }
    return false;
}

constexpr bool tableIsConsistent()
{
    for (const Group group : {Group::Program, Group::Statistics}) {
        int count = 0;
        for (const Row& row : kRows)
            count += row.group == group;
        for (int order = 1; order <= count; ++order) {
            int found = 0;
            for (const Row& row : kRows)
                found += row.group == group && row.saveOrder == order;
            if (found != 1)
                return false;
        }
    }
    for (const Row& row : kRows) {
        if (!defaultFits(row) || (row.form == Form::Cipher) == row.keyText.empty())
            return false;
    }
    return true;
}
static_assert(tableIsConsistent(), "the settings table needs one save position per row and fitting defaults");

// ---- Enciphered values ------------------------------------------------------

Bytes encipherText(const std::string& text, std::string_view keyText)
{
    MemoryStream plain;
    plain.data = utf16leBytes(text);
    MemoryStream stored;
    encryptStream(plain, stored, std::string(keyText));
    return std::move(stored.data);
}

// The UTF-16 form first, then the 8-bit key form that older versions wrote;
// a value that matches neither, or none at all, is the empty text.
std::string decipherText(RegIniFile& reg, const std::string& name, std::string_view keyText)
{
    MemoryStream stream;
    reg.rBin(name, stream.data, "");
    if (reg.errorCode() != 0)
        return {};
    const std::string key(keyText);
    if (decryptStream(stream, key))
        return fromUtf16leBytes(stream.readToEnd());
    if (decryptStreamAnsiKey(stream, key)) {
        const Bytes bytes = stream.readToEnd();
        return cp1252ToUtf8(std::string(bytes.begin(), bytes.end()));
    }
    return {};
}

// ---- Loading and saving one row ----------------------------------------------

std::int32_t intDefault(const Row& row, const Records& records)
{
    if (const auto* rule = std::get_if<Rule>(&row.fallback)) {
        if (*rule == Rule::ProxyModeByServer)
            return static_cast<std::int32_t>(records.program.proxySettings.proxyServer.empty()
                                                 ? ProxySetting::NoProxy
                                                 : ProxySetting::Manual);
        // No desktop here reports a colour scheme that would pick blue.
        return static_cast<std::int32_t>(ProgramStyle::Office2003Silver);
    }
    return std::get<std::int32_t>(row.fallback);
}

void storeInt(FieldRef field, std::int32_t value)
{
    std::visit(
        [value](auto* target) {
            using T = std::remove_pointer_t<decltype(target)>;
            if constexpr (std::is_same_v<T, std::int32_t> || std::is_enum_v<T>)
                *target = static_cast<T>(value);
        },
        field);
}

std::int32_t fetchInt(FieldRef field)
{
    return std::visit(
        [](auto* source) -> std::int32_t {
            using T = std::remove_pointer_t<decltype(source)>;
            if constexpr (std::is_same_v<T, std::int32_t> || std::is_enum_v<T>)
                return static_cast<std::int32_t>(*source);
            else
                return 0;
        },
        field);
}

// Numbers, Booleans, date-times and plain text are stored as strings, passwords
// as binary. A value of another type was not written by this program (a binary
// "POP3ServerPort" would otherwise read as whatever its bytes spell in UTF-16),
// so it counts as missing.
bool storedInItsType(RegIniFile& reg, const Row& row, const std::string& name)
{
    const std::optional<RegType> type = reg.valueType(name);
    if (row.form == Form::Cipher)
        return type == RegType::Binary;
    return type == RegType::Sz || type == RegType::ExpandSz;
}

void loadRow(RegIniFile& reg, const Row& row, Records& records, const SettingsEnvironment& environment)
{
    reg.section = std::string(row.section);
    const std::string name(row.name);
    const FieldRef field = row.field(records);
    const bool usable = storedInItsType(reg, row, name);
    switch (row.form) {
    case Form::Str: {
        std::string value(std::get<std::string_view>(row.fallback));
        if (usable)
            value = reg.rStr(name, value);
        if (row.fixup == Fixup::TrailingSlash)
            value = includeTrailingSlash(value);
        *std::get<std::string*>(field) = std::move(value);
        break;
    }
    case Form::Int: {
        const std::int32_t fallback = intDefault(row, records);
        std::int32_t value = usable ? reg.rInt(name, fallback) : fallback;
        if (value < row.min || value > row.max)
            value = fallback;
        storeInt(field, value);
        break;
    }
    case Form::Int64: {
        const std::int64_t fallback = std::get<std::int32_t>(row.fallback);
        std::int64_t value = usable ? reg.rInt64(name, fallback) : fallback;
        if (row.fixup == Fixup::WrappedByteCount && value < 0)
            value = static_cast<std::uint32_t>(value);
        *std::get<std::int64_t*>(field) = value;
        break;
    }
    case Form::Bool: {
        const bool fallback = std::get<bool>(row.fallback);
        *std::get<bool*>(field) = usable ? reg.rBool(name, fallback) : fallback;
        break;
    }
    case Form::Float: {
        // Every Float row is a date-time; one outside years 1 to 9999 is no
        // date the program could have stored.
        const double fallback =
            std::holds_alternative<Rule>(row.fallback) ? environment.now() : std::get<double>(row.fallback);
        const double value = usable ? reg.rFloat(name, fallback) : fallback;
        *std::get<double*>(field) = isValidDateTime(value) ? value : fallback;
        break;
    }
    case Form::Cipher:
        *std::get<std::string*>(field) = usable ? decipherText(reg, name, row.keyText) : std::string();
        break;
    }
}

void saveRow(RegIniFile& reg, const Row& row, Records& records)
{
    reg.section = std::string(row.section);
    const std::string name(row.name);
    const FieldRef field = row.field(records);
    switch (row.form) {
    case Form::Str:
        reg.wStr(name, *std::get<std::string*>(field));
        break;
    case Form::Int:
        reg.wInt(name, fetchInt(field));
        break;
    case Form::Int64:
        reg.wInt64(name, *std::get<std::int64_t*>(field));
        break;
    case Form::Bool:
        reg.wBool(name, *std::get<bool*>(field));
        break;
    case Form::Float:
        reg.wFloat(name, *std::get<double*>(field));
        break;
    case Form::Cipher:
        reg.wBin(name, encipherText(*std::get<std::string*>(field), row.keyText));
        break;
    }
}

std::vector<const Row*> rowsToSave(Group group)
{
    std::vector<const Row*> rows;
    for (const Row& row : kRows)
        if (row.group == group)
            rows.push_back(&row);
    std::sort(rows.begin(), rows.end(),
              [](const Row* a, const Row* b) { return a->saveOrder < b->saveOrder; });
    return rows;
}

// Saves a group's rows in their order as one unit: a crash in the middle
// leaves the old values, not a mix. A value that cannot be written undoes only
// itself. Should the unit as a whole fail to commit (a write error can make the
// hive drop the whole transaction), the rows are written once more one by one,
// so that as much as possible lands and no value is lost that could be saved.
void saveGroup(RegistryHive& hive, RegIniFile& reg, const std::string& area, Group group, Records& records)
{
    reg.setRegKey(RegRoot::CurrentUser);
    reg.setArea(area);
    const std::vector<const Row*> rows = rowsToSave(group);
    RegistryHive::Transaction batch(hive);
    for (const Row* row : rows)
        saveRow(reg, *row, records);
    // Without a transaction the rows above were already written one by one.
    if (batch.status() != RegStatus::Ok || batch.commit() == RegStatus::Ok)
        return;
    for (const Row* row : rows)
        saveRow(reg, *row, records);
}

} // namespace

SettingsEnvironment SettingsEnvironment::platform()
{
    SettingsEnvironment environment;
    environment.programFolder = [] { return includeTrailingSlash(quillex::programFolder()); };
    environment.appDataFolder = [] { return quillex::appDataFolder(); };
    environment.tempDirectory = [] { return quillex::getTempDirectory(); };
    environment.now = [] { return quillex::now(); };
    return environment;
}

RegistrySettings::RegistrySettings(RegistryHive& hive, MessagePresenter* presenter,
                                   SettingsEnvironment environment)
    : m_hive(hive), m_reg(hive, presenter), m_environment(std::move(environment))
{
    const SettingsEnvironment defaults = SettingsEnvironment::platform();
    if (!m_environment.programFolder)
        m_environment.programFolder = defaults.programFolder;
    if (!m_environment.appDataFolder)
        m_environment.appDataFolder = defaults.appDataFolder;
    if (!m_environment.tempDirectory)
        m_environment.tempDirectory = defaults.tempDirectory;
    if (!m_environment.now)
        m_environment.now = defaults.now;
    readStatistics();
}

void RegistrySettings::writeVersionMarker()
{
    m_reg.setRegKey(RegRoot::CurrentUser);
    m_reg.setArea("Software");
    m_reg.section = "Orvane Software";
    m_reg.wStr("Quillex", versionMarker());
}

void RegistrySettings::writeInstallPath(RegRoot root, const std::string& area, const std::string& section)
{
    const std::string folder = m_environment.programFolder();
    m_reg.setRegKey(root);
    m_reg.setArea(area);
    m_reg.section = section;
    const std::string stored = m_reg.rStr("InstallPath", "");
    // A failed write (no right to the key) is no reason to stop loading.
    if (m_reg.errorCode() != 0 || stored != folder)
        m_reg.wStr("InstallPath", folder);
}

void RegistrySettings::readProgramSettings()
{
    writeVersionMarker();
    writeInstallPath(RegRoot::LocalMachine, "Software", "Quillex");
    writeInstallPath(RegRoot::CurrentUser, std::string(kProgramArea), "Options");

    Records records;
    for (const Row& row : kRows)
        if (row.group == Group::Program)
            loadRow(m_reg, row, records, m_environment);
    {
        std::lock_guard lock(m_mutex);
        m_programSettings = std::move(records.program);
    }
    readIgnoreDNSList();
}

void RegistrySettings::writeProgramSettings()
{
    Records records;
    records.program = programSettings();
    saveGroup(m_hive, m_reg, std::string(kProgramArea), Group::Program, records);
}

void RegistrySettings::writeFTPConnectionStringsHistory()
{
    Records records;
    records.program = programSettings();
    m_reg.setRegKey(RegRoot::CurrentUser);
    m_reg.setArea(std::string(kProgramArea));
    for (const Row& row : kRows)
        if (row.group == Group::Program && row.section == "FTPConnectionStrings")
            saveRow(m_reg, row, records);
}

void RegistrySettings::readIgnoreDNSList()
{
    m_reg.setRegKey(RegRoot::CurrentUser);
    m_reg.setArea(std::string(kProgramArea));
    m_reg.section = "IgnoreDNS";
    const std::vector<std::string> names = m_reg.readSectionValues();
    m_ignoreDNSList.clear();
    // Only text entries are host names; a value of another type is left out.
    for (const std::string& name : names)
        if (const auto type = m_reg.valueType(name); type == RegType::Sz || type == RegType::ExpandSz)
            m_ignoreDNSList.push_back(m_reg.rStr(name, ""));
}

void RegistrySettings::readStatistics()
{
    Records records; // starts zeroed
    m_reg.setRegKey(RegRoot::CurrentUser);
    m_reg.setArea(std::string(kStatisticsArea));
    for (const Row& row : kRows)
        if (row.group == Group::Statistics)
            loadRow(m_reg, row, records, m_environment);
    m_statistics = records.statistics;
}

void RegistrySettings::writeStatistics()
{
    Records records;
    records.statistics = m_statistics;
    saveGroup(m_hive, m_reg, std::string(kStatisticsArea), Group::Statistics, records);
}

std::string RegistrySettings::getShellAppDataFolder()
{
    std::string folder = m_environment.appDataFolder();
    if (!folder.empty())
        return folder;
    // The store creates a key it reads from; a lookup must not leave a
    // Windows "Shell Folders" key behind in the hive, so only an existing one is read.
    const std::string area = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer";
    const std::string section = "Shell Folders";
    RegKey existing;
    if (m_hive.openKey(RegRoot::CurrentUser, area + "\\" + section, existing) == RegStatus::Ok) {
        m_reg.setRegKey(RegRoot::CurrentUser);
        m_reg.setArea(area);
        m_reg.section = section;
        const std::optional<RegType> type = m_reg.valueType("AppData");
        if (type == RegType::Sz || type == RegType::ExpandSz)
            folder = m_reg.rStr("AppData", "");
        if (m_reg.errorCode() == 0 && !folder.empty())
            return folder;
    }
    folder = m_environment.programFolder();
    if (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

std::string RegistrySettings::getDataPath()
{
    const std::string configured = programSettings().dataPath;
    const std::string folder = configured.empty() ? includeTrailingSlash(getShellAppDataFolder()) + "Quillex/"
                                                  : includeTrailingSlash(configured);
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);

    // The test file stays behind; it shows where the program last wrote.
    std::ofstream test(folder + "writetest.txt", std::ios::binary | std::ios::trunc);
    test << "Quillex\r\n";
    test.close();
    if (!test)
        return m_environment.tempDirectory();
    return folder;
}

ProgramSettings RegistrySettings::programSettings() const
{
    std::lock_guard lock(m_mutex);
    return m_programSettings;
}

ScriptConnection RegistrySettings::scriptConnection() const
{
    std::lock_guard lock(m_mutex);
    return {m_programSettings.scriptURL, m_programSettings.scriptPassword, m_programSettings.proxySettings};
}

void RegistrySettings::setProgramSettings(const ProgramSettings& settings)
{
    std::lock_guard lock(m_mutex);
    m_programSettings = settings;
}

void RegistrySettings::setScriptURL(const std::string& url)
{
    std::lock_guard lock(m_mutex);
    m_programSettings.scriptURL = url;
}

void RegistrySettings::setScriptPassword(const std::string& password)
{
    std::lock_guard lock(m_mutex);
    m_programSettings.scriptPassword = password;
}

void RegistrySettings::setProxySettings(const ProxySettings& proxy)
{
    std::lock_guard lock(m_mutex);
    m_programSettings.proxySettings = proxy;
}

} // namespace quillex
