#pragma once

#include "gateway/main_synchronizer.h"
#include "gateway/tls_context.h"
#include "platform/credentials_prompt.h"
#include "platform/dispatcher.h"
#include "platform/message_box.h"
#include "settings/script_connection.h"

#include <functional>
#include <string>

namespace quillex {

// Writes one line to the event log; called from every thread.
using LogSink = std::function<void(const std::string&)>;

// What both server modules are given by their owner. The pointed-to objects
// must outlive the modules, and the receiver also every task the modules
// queued on the dispatcher.
struct ServerContext {
    LogSink log;                             // may be empty: no log
    ScriptConnectionSource scriptConnection; // read at every accepted connection
    Dispatcher* dispatcher = nullptr;        // the owner's thread
    StatisticsReceiver* statistics = nullptr;
    MessagePresenter* presenter = nullptr; // for the start failure message
    CredentialsPrompt* prompt = nullptr;   // for web spaces that answer 401; null: Cancel
    TlsFiles tlsFiles;
    std::string listenAddress = "::"; // every interface; logins are for the machine itself only
};

} // namespace quillex
