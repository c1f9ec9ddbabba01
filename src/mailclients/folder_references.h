#pragma once

#include "mailclients/prefs_lines.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Thunderbird names the folders of a POP3 account by the account's address,
// "mailbox://" + the user name escaped for a URL + "@" + the server, followed
// by "/" and the folder path (mailbox://anna@pop.example.org/Sent). When the
// account's server or user name changes, every place that names one of its
// folders has to follow, or the folder is no longer found: the identities'
// Sent, Drafts, Archives and Templates folders, the junk mail target and the
// filters that move or copy mail.
namespace quillex {

// An incoming account whose user name and server change.
struct AccountMove {
    std::string fromUser;
    std::string fromHost;
    std::string toUser;
    std::string toHost;
};

// The folder address with the account's address replaced, when uri names the
// account itself or one of its folders: the address must be followed by "/"
// or the end, so a longer server name that starts the same is never taken.
// The server compares without ASCII case, the user name after undoing its
// escapes. The part of the user name both names share keeps the escapes it
// had; the rest is escaped as for a URL's user part. Nothing when the first
// move that fits does not exist.
std::optional<std::string> movedFolderUri(std::string_view uri, const std::vector<AccountMove>& moves);

// Rewrites the values of the prefs that name folders: an identity's
// fcc_folder, draft_folder, archive_folder and stationery_folder, a server's
// spamActionTargetAccount and spamActionTargetFolder. True when a line changed.
bool moveFolderPrefs(PrefsLines& lines, const std::vector<AccountMove>& moves);

// A filter file (msgFilterRules.dat) with every actionValue="…" line that
// names a moved folder rewritten; nothing when no line changed. Every other
// byte stays.
std::optional<std::string> movedFilterRules(std::string_view bytes, const std::vector<AccountMove>& moves);

} // namespace quillex
