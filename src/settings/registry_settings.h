#pragma once

#include "settings/program_settings.h"
#include "settings/reg_ini_file.h"
#include "settings/script_connection.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace quillex {

class MessagePresenter;

// Where the settings object finds the machine: folders and the clock. The
// defaults ask the platform; tests replace single entries.
struct SettingsEnvironment {
    std::function<std::string()> programFolder; // with a trailing "/"
    std::function<std::string()> appDataFolder; // per-user application data, no trailing "/"
    std::function<std::string()> tempDirectory; // with a trailing "/"
    std::function<DateTime()> now;

    static SettingsEnvironment platform();
};

// The program's one settings object: loads every configuration value and the
// traffic statistics from the registry into plain records and saves them.
//
// Threads: the object belongs to the thread that made it (the UI thread);
// loading, saving and the statistics run there. Connection threads only call
// scriptConnection(), which copies the script address, password and proxy
// record under the same mutex that every change of the configuration takes,
// so a reader never sees a string half replaced.
class RegistrySettings {
public:
    // Loads the statistics at once, like the program's start expects.
    explicit RegistrySettings(RegistryHive& hive, MessagePresenter* presenter = nullptr,
                              SettingsEnvironment environment = SettingsEnvironment::platform());
    RegistrySettings(const RegistrySettings&) = delete;
    RegistrySettings& operator=(const RegistrySettings&) = delete;

    // Writes the version marker and the install paths, then loads every
    // configuration value and the IgnoreDNS list. A value that is missing or
    // cannot be read takes its default; nothing here fails.
    void readProgramSettings();
    // Saves every configuration value, changed or not, "History" last.
    void writeProgramSettings();
    void writeFTPConnectionStringsHistory();
    void readIgnoreDNSList();
    void readStatistics();
    void writeStatistics();

    // The data folder with a trailing "/", created and tested for writing;
    // the temporary folder when it cannot be written.
    std::string getDataPath();
    // The user's application-data folder (no trailing "/").
    std::string getShellAppDataFolder();

    // Copies under the lock; any thread.
    ProgramSettings programSettings() const;
    ScriptConnection scriptConnection() const;

    // Replacements by the UI thread (the settings dialog); they take effect for
    // connections set up afterwards. Nothing is saved until writeProgramSettings.
    void setProgramSettings(const ProgramSettings& settings);
    void setScriptURL(const std::string& url);
    void setScriptPassword(const std::string& password);
    void setProxySettings(const ProxySettings& proxy);

    // The owner thread's view; the server counters reach it through the dispatcher.
    Statistics& statistics() { return m_statistics; }
    const Statistics& statistics() const { return m_statistics; }
    const std::vector<std::string>& ignoreDNSList() const { return m_ignoreDNSList; }

private:
    void writeVersionMarker();
    void writeInstallPath(RegRoot root, const std::string& area, const std::string& section);

    RegistryHive& m_hive;
    RegIniFile m_reg;
    SettingsEnvironment m_environment;

    mutable std::mutex m_mutex; // guards m_programSettings
    ProgramSettings m_programSettings;

    std::vector<std::string> m_ignoreDNSList;
    Statistics m_statistics;
};

} // namespace quillex
