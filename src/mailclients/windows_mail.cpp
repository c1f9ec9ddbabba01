#include "mailclients/windows_mail.h"

#include "mailclients/account_xml.h"
#include "mailclients/file_replace.h"
#include "mailclients/outgoing_server_record.h"
#include "mailclients/redirection.h"
#include "mailclients/store_notice.h"
#include "settings/reg_ini_file.h"
#include "util/ascii.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>

namespace fs = std::filesystem;

namespace quillex {
namespace {

struct ProgramTraits {
    const char* registrySection;
    const char* program;
    const char* notice;
    bool portTest;           // only POP3 on port 110 is redirected
    bool outgoingUserAlways; // login mode 3 rewrites the outgoing user without the incoming login
};

const ProgramTraits& traitsOf(WindowsMailProgram program)
{
    static const ProgramTraits windowsMail{
        "Windows Mail", kWindowsMailName,
        "Bitte beenden Sie Windows Mail und starten Sie es neu, damit die Änderungen an den "
        "E-Mail-Konten wirksam werden.",
        false, false};
    static const ProgramTraits windowsLiveMail{
        "Windows Live Mail", kWindowsLiveMailName,
        "Bitte beenden Sie Windows Live Mail und starten Sie es neu, damit die Änderungen an den "
        "E-Mail-Konten wirksam werden.",
        true, true};
    return program == WindowsMailProgram::WindowsMail ? windowsMail : windowsLiveMail;
}

std::string_view trimmed(std::string_view s)
{
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// The account files store their numbers as hexadecimal digits ("0000006e").
std::uint64_t hexValue(std::string_view text, std::uint64_t def)
{
    return parseHexNumber(trimmed(text), 16).value_or(def);
}

std::optional<long long> decimalValue(std::string_view text)
{
    text = trimmed(text);
    long long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Both names the program writes for the local server count as redirected.
bool isRedirectedServer(std::string_view server)
{
    const std::string lower = toLowerAscii(server);
    return lower == "localhost" || lower == "127.0.0.1";
}

bool isHidden(const fs::path& name)
{
    return name.string().starts_with('.');
}

bool lessIgnoringCase(const std::string& a, const std::string& b)
{
    const std::string la = toLowerAscii(a), lb = toLowerAscii(b);
    return la != lb ? la < lb : a < b;
}

bool hasAccountExtension(const std::string& name)
{
    static constexpr std::string_view kExt = ".oeaccount";
    return name.size() > kExt.size() &&
           equalsIgnoreAsciiCase(std::string_view(name).substr(name.size() - kExt.size()), kExt);
}

// The incoming server of a POP3 account file; nullopt for anything else. An
// element that names an IMAP or news server makes the file no POP3 account,
// wherever it stands; the last non-empty POP3_Server names the server.
std::optional<std::string> pop3ServerOf(const fs::path& file)
{
    const auto bytes = readWholeFile(file);
    if (!bytes || bytes->empty())
        return std::nullopt;
    pugi::xml_document doc;
    if (!doc.load_buffer(bytes->data(), bytes->size(), pugi::parse_default, pugi::encoding_auto))
        return std::nullopt;
    std::optional<std::string> server;
    bool otherKind = false;
    struct Walker final : pugi::xml_tree_walker {
        std::optional<std::string>& server;
        bool& otherKind;
        Walker(std::optional<std::string>& s, bool& o) : server(s), otherKind(o) {}
        bool for_each(pugi::xml_node& node) override
        {
            if (node.type() != pugi::node_element)
                return true;
            const std::string_view text = node.text().get();
            if (text.empty())
                return true;
            const std::string_view name = node.name();
            if (name == "POP3_Server")
                server = std::string(text);
            else if (name == "IMAP_Server" || name == "NNTP_Server")
                otherKind = true;
            return !otherKind;
        }
    } walker(server, otherKind);
    doc.traverse(walker);
    if (otherKind)
        return std::nullopt;
    return server;
}

// What one file run leaves to do once the file is saved, and to undo when it
// cannot be.
struct RecordChange {
    enum class Kind { None, Remembered, Taken } kind = Kind::None;
    std::string server;
};

// Install of one account file. False means: leave the file exactly as it was.
bool installAccount(AccountXml& xml, const ProgramTraits& traits, OutgoingServerRecord& record,
                    RecordChange& recordChange)
{
    const pugi::xml_node skipAccount = xml.setting("POP3_Skip_Account");
    if (!skipAccount || decimalValue(AccountXml::text(skipAccount)) != 0)
        return false;
    if (traits.portTest) {
        if (const pugi::xml_node port = xml.setting("POP3_Port");
            port && hexValue(AccountXml::text(port), 110) != 110)
            return false;
    }
    const pugi::xml_node user = xml.setting("POP3_User_Name");
    const pugi::xml_node password = xml.setting("POP3_Password2");
    const pugi::xml_node pop3Server = xml.setting("POP3_Server");
    const pugi::xml_node smtpServer = xml.setting("SMTP_Server");
    if (!user || !password || !pop3Server || !smtpServer)
        return false;
    const std::string p = AccountXml::text(pop3Server);
    const std::string s = AccountXml::text(smtpServer);
    if (p.empty() || isLocalServer(p) || s.empty() || isLocalServer(s))
        return false;
    const std::string u = AccountXml::text(user);
    const std::string w = AccountXml::text(password);

    xml.setText(pop3Server, kLocalServer);
    xml.setText(user, redirectedUser(u, p));

    const pugi::xml_node sicily = xml.setting("SMTP_Use_Sicily");
    const std::uint64_t mode = sicily ? hexValue(AccountXml::text(sicily), 0) : 0;
    if (mode == 2 && !w.empty() && !u.empty()) {
        // The outgoing login gets a copy of the incoming one, so that its user
        // name can carry the outgoing server.
        xml.setText(sicily, "00000003");
        pugi::xml_node smtpPassword = xml.setting("SMTP_Password2");
        if (!smtpPassword)
            smtpPassword = xml.appendSetting("SMTP_Password2", "BINARY");
        xml.setText(smtpPassword, w);
        pugi::xml_node smtpUser = xml.setting("SMTP_User_Name");
        if (!smtpUser)
            smtpUser = xml.appendSetting("SMTP_User_Name", "SZ");
        xml.setText(smtpUser, redirectedUser(u, s));
        xml.setText(smtpServer, kLocalServer);
    } else if (mode == 3) {
        // The outgoing login has a user name of its own: that name carries the
        // server, so deinstall gives back both. Where it cannot be rewritten
        // the outgoing server stays, or its name would be lost.
        const pugi::xml_node smtpUser = xml.setting("SMTP_User_Name");
        if (smtpUser && (traits.outgoingUserAlways || (!w.empty() && !u.empty()))) {
            xml.setText(smtpUser, redirectedUser(AccountXml::text(smtpUser), s));
            xml.setText(smtpServer, kLocalServer);
        }
    } else {
        // No user name carries the outgoing server: keep a note of it for deinstall.
        xml.setText(smtpServer, kLocalServer);
        record.remember(xml.file().string(), s);
        recordChange = {RecordChange::Kind::Remembered, s};
    }
    return true;
}

// Deinstall of one account file. False means: leave the file exactly as it was.
bool deinstallAccount(AccountXml& xml, OutgoingServerRecord& record, RecordChange& recordChange)
{
    const pugi::xml_node skipAccount = xml.setting("POP3_Skip_Account");
    if (!skipAccount || decimalValue(AccountXml::text(skipAccount)) != 0)
        return false;
    const pugi::xml_node user = xml.setting("POP3_User_Name");
    const pugi::xml_node pop3Server = xml.setting("POP3_Server");
    if (!user || !pop3Server)
        return false;
    // Without an "@" the user name carries no server to give back.
    const auto incoming = splitRedirectedUser(AccountXml::text(user));
    if (!incoming)
        return false;

    xml.setText(user, incoming->user);
    xml.setText(pop3Server, incoming->server);

    // The account leaves the redirected form, so its note goes whether it is
    // used or not: a note left behind would later overwrite a server the user set.
    std::optional<std::string> noted = record.take(xml.file().string());
    if (noted)
        recordChange = {RecordChange::Kind::Taken, *noted};

    const pugi::xml_node sicily = xml.setting("SMTP_Use_Sicily");
    const pugi::xml_node smtpServer = xml.setting("SMTP_Server");
    // Only an outgoing side that points at the local server was redirected.
    if (!smtpServer || !isRedirectedServer(AccountXml::text(smtpServer)))
        return true;
    if (sicily && hexValue(AccountXml::text(sicily), 0) == 3) {
        // The outgoing user carries the server. Install leaves the outgoing
        // side alone where it has none, so the incoming side comes back anyway.
        const pugi::xml_node smtpUser = xml.setting("SMTP_User_Name");
        if (const auto outgoing = smtpUser ? splitRedirectedUser(AccountXml::text(smtpUser)) : std::nullopt) {
            xml.setText(smtpUser, outgoing->user);
            xml.setText(smtpServer, outgoing->server);
        }
    } else if (noted) {
        xml.setText(smtpServer, *noted);
    }
    return true;
}

enum class Mode { Install, Deinstall };

StoreOutcome processStore(MailClientContext& ctx, WindowsMailProgram program, Mode mode)
{
    const ProgramTraits& traits = traitsOf(program);
    const WindowsMailStore store(ctx.hive, program);
    OutgoingServerRecord record(ctx.hive);
    const StoreNotice notice{MailProgramFamily::OutlookExpress, traits.notice, MsgKind::Error,
                             traits.program};
    return runWithStoreNotice(ctx, notice, [&](bool& changed, bool trial) {
        for (const std::string& entry : store.getAllWMPOP3AccountFileNames()) {
            const auto tab = entry.find('\t');
            const std::string server = entry.substr(0, tab);
            const std::string path = entry.substr(tab + 1);
            if (isRedirectedServer(server) != (mode == Mode::Deinstall))
                continue;
            auto xml = AccountXml::load(path);
            if (!xml)
                continue;
            RecordChange recordChange;
            const bool keep = mode == Mode::Install ? installAccount(*xml, traits, record, recordChange)
                                                    : deinstallAccount(*xml, record, recordChange);
            if (!keep || !xml->changed())
                continue;
            if (trial) {
                changed = true;
                continue;
            }
            try {
                xml->save();
            } catch (...) {
                // The file keeps its old content, so the note must match it again.
                if (recordChange.kind == RecordChange::Kind::Remembered)
                    record.take(path);
                else if (recordChange.kind == RecordChange::Kind::Taken)
                    record.remember(path, recordChange.server);
                throw;
            }
            changed = true;
        }
    });
}

} // namespace

std::string expandEnvironmentReferences(std::string_view text)
{
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto open = text.find('%', pos);
        if (open == std::string_view::npos) {
            out += text.substr(pos);
            break;
        }
        out += text.substr(pos, open - pos);
        const auto close = text.find('%', open + 1);
        if (close == std::string_view::npos) {
            out += text.substr(open);
            break;
        }
        const std::string name(text.substr(open + 1, close - open - 1));
        const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
        if (value)
            out += value;
        else
            out += text.substr(open, close - open + 1);
        pos = close + 1;
    }
    return out;
}

WindowsMailStore::WindowsMailStore(RegistryHive& hive, WindowsMailProgram program) : m_program(program)
{
    RegIniFile reg(hive);
    reg.setRegKey(RegRoot::CurrentUser);
    reg.setArea("Software\\Microsoft");
    reg.section = traitsOf(program).registrySection;
    const std::string root = reg.rStr("Store Root", "");
    if (root.empty())
        return;
    std::string folder = expandEnvironmentReferences(root);
    // A value written on Windows uses "\" between names; a folder of that very
    // name is taken as it is.
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        std::replace(folder.begin(), folder.end(), '\\', '/');
    // One spelling of each path: the account files' paths name their notes.
    folder = fs::path(folder).lexically_normal().string();
    if (!folder.ends_with('/'))
        folder += '/';
    m_storeFolder = std::move(folder);
}

std::vector<std::string> WindowsMailStore::getAllWMPOP3AccountFileNames() const
{
    std::vector<std::string> entries;
    if (m_storeFolder.empty())
        return entries;

    // Breadth first from the store folder; a link back up is followed once only.
    std::vector<std::string> folders{m_storeFolder};
    std::set<fs::path> seen;
    std::error_code ec;
    if (auto canonical = fs::canonical(m_storeFolder, ec); !ec)
        seen.insert(canonical);
    for (std::size_t i = 0; i < folders.size(); ++i) {
        std::vector<std::string> subfolders;
        for (auto it = fs::directory_iterator(folders[i], ec); !ec && it != fs::directory_iterator();
             it.increment(ec)) {
            std::error_code entryEc;
            if (isHidden(it->path().filename()) || !it->is_directory(entryEc))
                continue;
            auto canonical = fs::canonical(it->path(), entryEc);
            if (entryEc || !seen.insert(canonical).second)
                continue;
            subfolders.push_back(folders[i] + it->path().filename().string() + "/");
        }
        ec.clear();
        folders.insert(folders.end(), subfolders.begin(), subfolders.end());
    }
    std::sort(folders.begin(), folders.end(), lessIgnoringCase);

    for (const std::string& folder : folders) {
        std::vector<std::string> names;
        for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
             it.increment(ec)) {
            std::error_code entryEc;
            const std::string name = it->path().filename().string();
            if (hasAccountExtension(name) && it->is_regular_file(entryEc))
                names.push_back(name);
        }
        ec.clear();
        std::sort(names.begin(), names.end(), lessIgnoringCase);
        for (const std::string& name : names) {
            if (auto server = pop3ServerOf(folder + name))
                entries.push_back(*server + '\t' + folder + name);
        }
    }
    return entries;
}

StoreOutcome installWMFilter(MailClientContext& ctx)
{
    return processStore(ctx, WindowsMailProgram::WindowsMail, Mode::Install);
}

StoreOutcome deinstallWMFilter(MailClientContext& ctx)
{
    return processStore(ctx, WindowsMailProgram::WindowsMail, Mode::Deinstall);
}

StoreOutcome installWLMFilter(MailClientContext& ctx)
{
    return processStore(ctx, WindowsMailProgram::WindowsLiveMail, Mode::Install);
}

StoreOutcome deinstallWLMFilter(MailClientContext& ctx)
{
    return processStore(ctx, WindowsMailProgram::WindowsLiveMail, Mode::Deinstall);
}

} // namespace quillex
