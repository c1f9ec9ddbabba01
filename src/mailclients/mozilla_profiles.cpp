#include "mailclients/mozilla_profiles.h"

#include "mailclients/file_replace.h"
#include "mailclients/folder_references.h"
#include "mailclients/prefs_lines.h"
#include "mailclients/redirection.h"
#include "mailclients/store_notice.h"
#include "platform/folders.h"
#include "settings/ini_file.h"
#include "util/ascii.h"

#include <algorithm>
#include <optional>
#include <set>
#include <stdexcept>

namespace fs = std::filesystem;

namespace quillex {
namespace {

constexpr const char* kRunningNotice = "Bitte beenden Sie Netscape/Mozilla/Thunderbird, damit die Änderungen "
                                       "an den E-Mail-Konten durchgeführt werden können.";
constexpr const char* kNoDataNotice =
    "Quillex kann den Netscape/Mozilla/Thunderbird-Ordner mit den Daten nicht finden. Die Konfiguration "
    "müssen Sie von Hand vornehmen, siehe dazu die entsprechende Information in der Hilfe.";

enum class Mode { Install, Deinstall };

std::string trimmed(std::string_view s)
{
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return std::string(s.substr(first, s.find_last_not_of(" \t") - first + 1));
}

bool isDirectory(const fs::path& path)
{
    std::error_code ec;
    return fs::is_directory(path, ec);
}

bool isFile(const fs::path& path)
{
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// A line whose value sits between its last two quotes, so that what is read
// is exactly what a replacement overwrites. A bare number or a value with an
// escaped quote inside would be garbled by the rewrite.
bool holdsQuotedValue(const PrefsLines& lines, int index)
{
    if (index < 0)
        return false;
    const std::string& line = lines.line(static_cast<std::size_t>(index));
    const auto comma = line.find(',');
    if (comma == std::string::npos || line.find('"', comma) == std::string::npos)
        return false;
    return replacePrefValueOfLine(line, prefValueOfLine(line)) == line;
}

// One server's pair of lines: where it is, its user name.
struct ServerKeys {
    std::string hostname;
    std::string user;
};

// Install of one server: hostname H and user name U become "localhost" and
// U@H. A server without a user-name line stays: nothing could keep H.
std::optional<AccountMove> redirectServer(PrefsLines& lines, const ServerKeys& keys)
{
    const std::string host = lines.readPrefValue(keys.hostname);
    const std::string lower = toLowerAscii(host);
    if (host.empty() || lower == "localhost" || lower == "local folders")
        return std::nullopt;
    if (!holdsQuotedValue(lines, lines.findPrefLine(keys.hostname)) ||
        !holdsQuotedValue(lines, lines.findPrefLine(keys.user)))
        return std::nullopt;
    const std::string user = lines.readPrefValue(keys.user);
    AccountMove move{user, host, redirectedUser(user, host), std::string(kLocalServer)};
    lines.replaceValue(keys.hostname, move.toHost);
    lines.replaceValue(keys.user, move.toUser);
    return move;
}

// Deinstall of one server on "localhost": U@H gives back H and U. A user name
// without "@" carries no server, so the server stays as it is.
std::optional<AccountMove> restoreServer(PrefsLines& lines, const ServerKeys& keys)
{
    const std::string host = lines.readPrefValue(keys.hostname);
    if (!isLocalServer(host))
        return std::nullopt;
    if (!holdsQuotedValue(lines, lines.findPrefLine(keys.hostname)) ||
        !holdsQuotedValue(lines, lines.findPrefLine(keys.user)))
        return std::nullopt;
    const std::string user = lines.readPrefValue(keys.user);
    const auto split = splitRedirectedUser(user);
    if (!split)
        return std::nullopt;
    AccountMove move{user, host, split->user, split->server};
    lines.replaceValue(keys.hostname, move.toHost);
    lines.replaceValue(keys.user, move.toUser);
    return move;
}

struct PrefsChange {
    bool changed = false;
    // The incoming accounts whose address changed: their folders move with them.
    std::vector<AccountMove> moves;
};

PrefsChange processPrefs(PrefsLines& lines, Mode mode)
{
    PrefsChange result;
    const auto apply = [&](const ServerKeys& keys) {
        return mode == Mode::Install ? redirectServer(lines, keys) : restoreServer(lines, keys);
    };
    // Every number in the file: deleting an account leaves a gap in the numbering.
    for (const std::string& n : lines.serverNumbers()) {
        const std::string in = "mail.server.server" + n;
        const std::string out = "mail.smtpserver.smtp" + n;
        // The incoming key spells "userName", the outgoing one "username".
        if (lines.readPrefValue(in + ".type").find("pop3") != std::string::npos) {
            if (auto move = apply({in + ".hostname", in + ".userName"})) {
                result.changed = true;
                result.moves.push_back(std::move(*move));
            }
        }
        if (lines.readPrefValue(out + ".authMethod") == "3" && apply({out + ".hostname", out + ".username"}))
            result.changed = true;
    }
    return result;
}

// Whether the lines hold an account in the redirected form.
bool holdsRedirectedAccount(const PrefsLines& lines)
{
    PrefsLines trial = lines;
    return processPrefs(trial, Mode::Deinstall).changed;
}

// The folders of every account of the profile, from each server's
// "directory-rel" ("[ProfD]Mail/pop.example.org", below the profile) or else
// its absolute "directory"; each folder once.
std::vector<fs::path> accountFolders(const PrefsLines& lines, const fs::path& profileFolder)
{
    std::vector<fs::path> folders;
    std::set<fs::path> seen;
    for (const std::string& n : lines.serverNumbers()) {
        const std::string key = "mail.server.server" + n;
        std::string relative = lines.readPrefValue(key + ".directory-rel");
        std::string absolute = lines.readPrefValue(key + ".directory");
        std::replace(relative.begin(), relative.end(), '\\', '/');
        fs::path folder;
        for (std::string_view base : {"[ProfD]", "[ProfLD]"})
            if (relative.starts_with(base))
                folder = profileFolder / fs::path(relative.substr(base.size())).relative_path();
        if (folder.empty() && fs::path(absolute).is_absolute())
            folder = absolute;
        if (folder.empty())
            continue;
        std::error_code ec;
        fs::path same = fs::weakly_canonical(folder, ec);
        if (ec)
            same = folder.lexically_normal();
        if (seen.insert(same).second)
            folders.push_back(std::move(folder));
    }
    return folders;
}

// A file to write, with what it held, so that a failure later on can put it back.
struct PendingWrite {
    fs::path file;
    std::string bytes;
    std::string before;
};

// Writes the files in order. When one cannot be written, those written before
// get their old content back and the error passes on: the filters and the
// accounts they name never disagree.
void writeAll(const std::vector<PendingWrite>& writes)
{
    for (std::size_t i = 0; i < writes.size(); ++i) {
        try {
            replaceFile(writes[i].file, writes[i].bytes);
        } catch (const std::runtime_error&) {
            for (std::size_t j = i; j-- > 0;) {
                try {
                    replaceFile(writes[j].file, writes[j].before);
                } catch (const std::runtime_error&) {
                }
            }
            throw;
        }
    }
}

unsigned permissionsOf(const fs::path& file)
{
    std::error_code ec;
    const fs::file_status status = fs::status(file, ec);
    return ec ? 0600u : static_cast<unsigned>(status.permissions() & fs::perms::mask);
}

bool processPrefsFile(const fs::path& profileFolder, Mode mode)
{
    const fs::path prefs = profileFolder / "prefs.js";
    if (!isFile(prefs))
        return false;
    const auto bytes = readWholeFile(prefs);
    if (!bytes)
        return false;
    PrefsLines lines(*bytes);
    // The copy keeps the state before the change, readable by the owner only
    // where prefs.js is. A copy that holds the accounts before their redirection
    // is not replaced by one that holds them redirected.
    const fs::path copy = profileFolder / "prefs.js.quillex";
    if (!(isFile(copy) && holdsRedirectedAccount(lines))) {
        try {
            replaceFile(copy, *bytes, permissionsOf(prefs));
        } catch (const std::runtime_error&) {
            return false; // without the copy nothing is changed
        }
    }
    const PrefsChange change = processPrefs(lines, mode);
    if (!change.changed)
        return false;
    std::vector<PendingWrite> writes;
    if (!change.moves.empty()) {
        moveFolderPrefs(lines, change.moves);
        // Filters of any account may move mail into the moved accounts' folders.
        for (const fs::path& folder : accountFolders(lines, profileFolder)) {
            const fs::path rules = folder / "msgFilterRules.dat";
            if (!isFile(rules))
                continue;
            const auto before = readWholeFile(rules);
            if (!before)
                continue;
            if (auto moved = movedFilterRules(*before, change.moves))
                writes.push_back({rules, std::move(*moved), *before});
        }
    }
    writes.push_back({prefs, lines.bytes(), *bytes});
    writeAll(writes);
    return true;
}

std::vector<MozillaProfile> profilesOf(const MozillaKind& kind)
{
    std::vector<MozillaProfile> profiles;
    IniFile ini;
    ini.setIniLocation(IniLocation::User);
    ini.setIniFileName((kind.folder / "profiles.ini").string());
    // The list belongs to the mail program: read it, never touch it.
    ini.openForReading();
    if (!ini.isOpen())
        return profiles;
    for (int i = 0;; ++i) {
        ini.section = "Profile" + std::to_string(i);
        const std::string name = ini.rStr("Name", "");
        std::string path = ini.rStr("Path", "");
        const std::string isRelative = ini.rStr("IsRelative", "");
        if (name.empty() || path.empty())
            break;
        // A list written on Windows separates names with "\".
        std::replace(path.begin(), path.end(), '\\', '/');
        // Joined as text: a relative entry that starts with "/" still stays below the kind's folder.
        fs::path folder = trimmed(isRelative) == "0" && isDirectory(path)
                              ? fs::path(path)
                              : fs::path(kind.folder.string() + "/" + path);
        if (isDirectory(folder))
            profiles.push_back({kind.name, std::move(folder)});
    }
    return profiles;
}

// Whether the run would change the profile's prefs.js.
bool prefsWouldChange(const fs::path& profileFolder, Mode mode)
{
    const auto bytes = readWholeFile(profileFolder / "prefs.js");
    if (!bytes)
        return false;
    PrefsLines lines(*bytes);
    return processPrefs(lines, mode).changed;
}

StoreOutcome processMozilla(MailClientContext& ctx, Mode mode, bool silent)
{
    const std::vector<MozillaKind> kinds = mozillaKinds();
    const bool anyList = std::any_of(kinds.begin(), kinds.end(),
                                     [](const MozillaKind& k) { return isFile(k.folder / "profiles.ini"); });
    if (!anyList) {
        if (!silent) {
            if (ctx.isRunning(MailProgramFamily::Mozilla))
                messageBox(ctx.presenter, kRunningNotice, {}, MsgKind::Information, MsgButtons::Ok);
            messageBox(ctx.presenter, kNoDataNotice, {}, MsgKind::Information, MsgButtons::Ok);
        }
        return StoreOutcome::Done;
    }
    const std::vector<MozillaProfile> profiles = findMozillaProfiles();
    const bool wouldChange = std::any_of(profiles.begin(), profiles.end(), [&](const MozillaProfile& p) {
        return prefsWouldChange(p.folder, mode);
    });
    // A running program writes its own prefs.js when it ends, over any change
    // made meanwhile. It is asked to end, even by a silent restore when there
    // is something to restore, and while it still runs nothing is touched.
    if (ctx.isRunning(MailProgramFamily::Mozilla)) {
        if (!wouldChange) {
            if (!silent)
                messageBox(ctx.presenter, kRunningNotice, {}, MsgKind::Information, MsgButtons::Ok);
        } else if (stillRunsAfterRequest(ctx, MailProgramFamily::Mozilla, kRunningNotice,
                                         MsgKind::Information)) {
            sayStillRunning(ctx, kMozillaName);
            return StoreOutcome::ProgramStillRuns;
        }
    }
    for (const MozillaProfile& profile : profiles) {
        if (mode == Mode::Install)
            installPrefsFile(profile.folder);
        else
            deinstallPrefsFile(profile.folder);
    }
    return StoreOutcome::Done;
}

} // namespace

std::vector<MozillaKind> mozillaKinds()
{
    std::string home = homeFolder();
    if (home.empty())
        home = programFolder();
    const fs::path base(home);
    return {{"Thunderbird", base / ".thunderbird"},
            {"Mozilla", base / ".mozilla" / "seamonkey"},
            {"Netscape", base / ".netscape"}};
}

std::vector<MozillaProfile> findMozillaProfiles()
{
    std::vector<MozillaProfile> profiles;
    // A folder listed twice (by a relative and an absolute path, or by two
    // kinds) is processed once: a second visit would overwrite the copy of the
    // original prefs.js with the lines the first visit just redirected.
    std::set<fs::path> seen;
    for (const MozillaKind& kind : mozillaKinds()) {
        if (!isFile(kind.folder / "profiles.ini"))
            continue;
        for (MozillaProfile& p : profilesOf(kind)) {
            std::error_code ec;
            fs::path same = fs::canonical(p.folder, ec);
            if (ec)
                same = p.folder.lexically_normal();
            if (seen.insert(std::move(same)).second)
                profiles.push_back(std::move(p));
        }
    }
    return profiles;
}

bool installPrefsFile(const fs::path& profileFolder)
{
    return processPrefsFile(profileFolder, Mode::Install);
}

bool deinstallPrefsFile(const fs::path& profileFolder)
{
    return processPrefsFile(profileFolder, Mode::Deinstall);
}

StoreOutcome installMozillaFilter(MailClientContext& ctx)
{
    return processMozilla(ctx, Mode::Install, false);
}

StoreOutcome deinstallMozillaFilter(MailClientContext& ctx, bool silent)
{
    return processMozilla(ctx, Mode::Deinstall, silent);
}

} // namespace quillex
