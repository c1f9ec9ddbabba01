#include "mailclients/mozilla_profiles.h"

#include "mailclients/file_replace.h"
#include "mailclients/prefs_lines.h"
#include "mailclients/redirection.h"
#include "platform/folders.h"
#include "settings/ini_file.h"
#include "util/ascii.h"

#include <algorithm>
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

// Prefs numbers servers from 1; the walk ends at the first number without any.
constexpr int kLastServerNumber = 65535;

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
bool redirectServer(PrefsLines& lines, const ServerKeys& keys)
{
    const std::string host = lines.readPrefValue(keys.hostname);
    const std::string lower = toLowerAscii(host);
    if (host.empty() || lower == "localhost" || lower == "local folders")
        return false;
    if (!holdsQuotedValue(lines, lines.findPrefLine(keys.hostname)) ||
        !holdsQuotedValue(lines, lines.findPrefLine(keys.user)))
        return false;
    const std::string user = lines.readPrefValue(keys.user);
    lines.replaceValue(keys.hostname, kLocalServer);
    lines.replaceValue(keys.user, redirectedUser(user, host));
    return true;
}

// Deinstall of one server on "localhost": U@H gives back H and U. A user name
// without "@" carries no server, so the server stays as it is.
bool restoreServer(PrefsLines& lines, const ServerKeys& keys)
{
    if (!isLocalServer(lines.readPrefValue(keys.hostname)))
        return false;
    if (!holdsQuotedValue(lines, lines.findPrefLine(keys.hostname)) ||
        !holdsQuotedValue(lines, lines.findPrefLine(keys.user)))
        return false;
    const auto split = splitRedirectedUser(lines.readPrefValue(keys.user));
    if (!split)
        return false;
    lines.replaceValue(keys.hostname, split->server);
    lines.replaceValue(keys.user, split->user);
    return true;
}

bool processPrefs(PrefsLines& lines, Mode mode)
{
    bool changed = false;
    for (int n = 1; n <= kLastServerNumber; ++n) {
        const std::string in = "mail.server.server" + std::to_string(n);
        const std::string out = "mail.smtpserver.smtp" + std::to_string(n);
        if (lines.findPrefLine(in + ".hostname") < 0 && lines.findPrefLine(out + ".hostname") < 0)
            break;
        // The incoming key spells "userName", the outgoing one "username".
        const ServerKeys incoming{in + ".hostname", in + ".userName"};
        const ServerKeys outgoing{out + ".hostname", out + ".username"};
        if (lines.readPrefValue(in + ".type").find("pop3") != std::string::npos)
            changed |=
                mode == Mode::Install ? redirectServer(lines, incoming) : restoreServer(lines, incoming);
        if (lines.readPrefValue(out + ".authMethod") == "3")
            changed |=
                mode == Mode::Install ? redirectServer(lines, outgoing) : restoreServer(lines, outgoing);
    }
    return changed;
}

bool processPrefsFile(const fs::path& profileFolder, Mode mode)
{
    const fs::path prefs = profileFolder / "prefs.js";
    if (!isFile(prefs))
        return false;
    const auto bytes = readWholeFile(prefs);
    if (!bytes)
        return false;
    try {
        replaceFile(profileFolder / "prefs.js.quillex", *bytes);
    } catch (const std::runtime_error&) {
        return false; // without the copy nothing is changed
    }
    PrefsLines lines(*bytes);
    if (!processPrefs(lines, mode))
        return false;
    replaceFile(prefs, lines.bytes());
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

void processMozilla(MailClientContext& ctx, Mode mode, bool silent)
{
    if (!silent && ctx.isRunning(MailProgramFamily::Mozilla))
        messageBox(ctx.presenter, kRunningNotice, {}, MsgKind::Information, MsgButtons::Ok);
    const std::vector<MozillaKind> kinds = mozillaKinds();
    const bool anyList = std::any_of(kinds.begin(), kinds.end(),
                                     [](const MozillaKind& k) { return isFile(k.folder / "profiles.ini"); });
    if (!anyList) {
        if (!silent)
            messageBox(ctx.presenter, kNoDataNotice, {}, MsgKind::Information, MsgButtons::Ok);
        return;
    }
    for (const MozillaProfile& profile : findMozillaProfiles()) {
        if (mode == Mode::Install)
            installPrefsFile(profile.folder);
        else
            deinstallPrefsFile(profile.folder);
    }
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

void installMozillaFilter(MailClientContext& ctx)
{
    processMozilla(ctx, Mode::Install, false);
}

void deinstallMozillaFilter(MailClientContext& ctx, bool silent)
{
    processMozilla(ctx, Mode::Deinstall, silent);
}

} // namespace quillex
