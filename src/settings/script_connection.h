#pragma once

#include "settings/proxy_settings.h"

#include <functional>
#include <string>

namespace quillex {

// What a connection thread needs of the settings to set up a script client.
// Handed out as a copy under the settings' lock, because the UI thread may
// replace the settings while connections run.
struct ScriptConnection {
    std::string scriptURL; // the folder URL; the client appends "quillex.php"
    std::string scriptPassword;
    ProxySettings proxySettings;
};

using ScriptConnectionSource = std::function<ScriptConnection()>;

} // namespace quillex
