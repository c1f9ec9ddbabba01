#pragma once

#include "platform/registry_hive.h"

#include <optional>
#include <string>

namespace quillex {

// Install sets the outgoing server of an account to "localhost" even when the
// account has no outgoing login that carries the real server in its user name
// (login modes other than 2 and 3). Without a note of the old server, deinstall
// could not give it back and the account could no longer send. The notes live
// in the program's own key, one value per account, named by an identifier the
// store chooses (its account key path or account file path).
class OutgoingServerRecord {
public:
    explicit OutgoingServerRecord(RegistryHive& hive);

    void remember(const std::string& account, const std::string& server);
    // The noted server, forgotten as it is handed out; nullopt when none.
    std::optional<std::string> take(const std::string& account);

    static constexpr const char* kSection = "OutgoingServers";

private:
    RegistryHive& m_hive;
};

} // namespace quillex
