#pragma once

#include "platform/date_time.h"
#include "settings/proxy_settings.h"

#include <cstdint>
#include <string>

// The configuration records. They travel between the settings object, the
// dialogs and the upload objects by value; each field is named after the
// registry value that holds it. Defaults here are those of a clean registry.
namespace quillex {

// Stored by ordinal. Only the desktop program's look depends on it.
enum class ProgramStyle : std::int32_t {
    Office2003Blue = 0,
    Office2003Silver = 1,
    Standard = 2,
    Office2007Blue = 3,
    Office2007Silver = 4,
    Office2010Blue = 5,
    Office2010Silver = 6,
};

struct SocksSettings {
    std::string host;
    std::int32_t port = 1080;
    std::string userName;
    std::string password;
    std::int32_t version = 0;        // 0 none, 1 SOCKS 4, 2 SOCKS 4A, 3 SOCKS 5
    std::int32_t authentication = 0; // 0 none, 1 user name and password

    bool operator==(const SocksSettings&) const = default;
};

struct FileUploadSettings {
    bool useFileUpload = true;
    std::string domain;
    bool ftpUpload = true; // false: through the upload script
    std::string ftpServer;
    std::string ftpUserName;
    std::string ftpPassword;
    std::int32_t ftpPort = 21;
    bool ftpPassive = true;
    std::string ftpDir;
    std::string httpUploadScript;

    bool operator==(const FileUploadSettings&) const = default;
};

struct ProgramSettings {
    bool firstStart = true;
    std::string menuFont = "Tahoma";
    bool xpMenus = true;
    ProgramStyle programStyle = ProgramStyle::Office2003Silver;
    ProxySettings proxySettings{ProxySetting::NoProxy, {}, 80, {}, {}};
    SocksSettings socksSettings;
    DateTime lastUpdate = 0; // a load without a stored value sets now
    std::string updateURL;   // the version document; empty: the package manager brings updates
    std::string ftpConnectionStringsHistory;
    std::int32_t pop3ServerPort = 110;
    std::int32_t smtpServerPort = 25;
    bool smtpServerUseSMTP = false;
    // Where the local servers listen: addresses separated by commas; the
    // loopback addresses by default, so no other machine reaches them.
    std::string listenAddresses = "127.0.0.1,::1";
    std::string dataPath;            // empty: the per-user data folder
    std::int32_t maxLogFileSize = 1; // megabytes
    std::string scriptURL;           // the folder that holds the script, ending in "/"
    std::string scriptPassword;
    FileUploadSettings fileUploadSettings;

    bool operator==(const ProgramSettings&) const = default;
};

// Traffic counters; a last access of 0 means never.
struct Statistics {
    DateTime pop3LastAccess = 0;
    std::int32_t pop3EMailCount = 0;
    std::int64_t pop3ByteCount = 0;
    DateTime smtpLastAccess = 0;
    std::int32_t smtpEMailCount = 0;
    std::int64_t smtpByteCount = 0;

    bool operator==(const Statistics&) const = default;
};

} // namespace quillex
