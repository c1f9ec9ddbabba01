#pragma once

#include "gateway/listen_addresses.h"
#include "gateway/main_synchronizer.h"
#include "gateway/tls_context.h"
#include "platform/credentials_prompt.h"
#include "platform/dispatcher.h"
#include "platform/message_box.h"
#include "settings/script_connection.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace quillex {

// Writes one line to the event log; called from every thread.
using LogSink = std::function<void(const std::string&)>;

// What the servers allow a peer. Tests shorten the times.
struct ServerLimits {
    std::size_t maxConnections = 500; // per server, listeners together
    std::chrono::milliseconds pop3IdleTimeout = std::chrono::minutes(10);
    std::chrono::milliseconds smtpIdleTimeout = std::chrono::minutes(5);
    std::chrono::milliseconds tlsHandshakeTimeout = std::chrono::seconds(30);
};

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
    // Where to listen; logins are for the machine itself only, wherever it listens.
    std::vector<std::string> listenAddresses = loopbackAddresses();
    ServerLimits limits;
};

} // namespace quillex
