#pragma once

#include "platform/date_time.h"
#include "platform/message_box.h"
#include "settings/proxy_settings.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quillex {

class AbortSignal;
class RegistrySettings;

// The version document the online update reads from the setting "UpdateURL"
// (format in docs/online-update.md): lines "name = value", "#" comments,
// "version" and "url" required, other names ignored.
struct VersionDocument {
    std::string version;
    std::string url;
};

// The document, or the reason it cannot be used (German, for the message).
struct VersionDocumentParse {
    std::optional<VersionDocument> document;
    std::string error;
};
VersionDocumentParse parseVersionDocument(std::string_view text);

// "1.10.0" against "1.9": numbers compared part by part, missing parts count
// as 0. Negative, zero or positive like strcmp. Both must be valid versions.
int compareVersions(std::string_view a, std::string_view b);
// One to four dot-separated numbers of at most nine digits each.
bool isValidVersion(std::string_view version);

// What the online update has to say.
struct UpdateOutcome {
    enum class Kind {
        Current,        // this version is the newest
        Available,      // a newer version can be had at `address`
        PackageManager, // no UpdateURL: updates come with the system's packages
        Failed,         // the document could not be read or used
        Cancelled,      // abort() ended the check; nothing to say
    };
    Kind kind = Kind::Failed;
    std::string version; // the published version, when read
    std::string address; // where to get it (Available)
    std::string text;    // the message for the user
    MsgKind msgKind = MsgKind::Information;

    // Whether the check counts as done, so LastUpdate moves on.
    bool answered() const
    {
        return kind == Kind::Current || kind == Kind::Available || kind == Kind::PackageManager;
    }
};

struct UpdateRequest {
    std::string updateURL;
    ProxySettings proxy;
    std::string currentVersion = QUILLEX_VERSION;
};

// The caption of every message of the online update.
inline constexpr std::string_view kUpdateCaption = "Online-Update";

// One check: fetches the version document through the program's proxy choice
// with the script client's HTTP layer (or the desktop's proxy configuration)
// and compares. run() blocks and may run on any thread; abort() may be called
// from another one and ends a request in flight at once.
class UpdateCheck {
public:
    explicit UpdateCheck(UpdateRequest request);
    ~UpdateCheck();
    UpdateCheck(const UpdateCheck&) = delete;
    UpdateCheck& operator=(const UpdateCheck&) = delete;

    UpdateOutcome run();
    void abort();

    // A peer that accepts but never answers is given up after this long
    // without a byte; a connection attempt after connectTimeoutMs.
    static constexpr int connectTimeoutMs = 15000;
    static constexpr int stallSeconds = 30;
    // A version document is a few lines; anything bigger is not one.
    static constexpr std::size_t maxDocumentSize = 64 * 1024;

private:
    std::string fetch(const std::string& url);

    UpdateRequest m_request;
    std::shared_ptr<AbortSignal> m_abort;
};

// What a fetched document says, compared with the current version; the
// address only names the document in messages.
UpdateOutcome evaluateVersionDocument(std::string_view body, const std::string& address,
                                      const std::string& currentVersion);

// What the settings say for a check: the address and the proxy choice.
UpdateRequest updateRequestFrom(const RegistrySettings& settings);

// On the settings' thread, after run(): an answered check sets LastUpdate to
// now and saves the settings; a failed or cancelled one changes nothing.
void recordUpdateOutcome(RegistrySettings& settings, const UpdateOutcome& outcome, DateTime now);

} // namespace quillex
