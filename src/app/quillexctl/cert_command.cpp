/*
 * Carries out "quillexctl cert". It checks the words after "cert", the server and any fingerprint
 * before it opens the settings store. It then lists, stores or removes pins through
 * RegistryCertificatePins on the given hive file. A pin is addressed by the name pinnedServerName
 * builds from host and port, so accept and forget need the same host and port to meet the same
 * entry. Without a fingerprint, accept fetches the certificate the server presents now and pins
 * it, whether or not a trusted authority vouches for it.
 */
#include "cert_command.h"

#include "net/certificate_trust.h"
#include "platform/registry_hive.h"
#include "util/ascii.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <ostream>

namespace quillex {
namespace {

// Goes to out for /? or --help and exit 0, and to err with exit 2 for any call not understood.
const char* const kUsage =
    "Aufruf: quillexctl cert list\n"
    "       quillexctl cert accept HOST[:PORT] [FINGERABDRUCK]\n"
    "       quillexctl cert forget HOST[:PORT]\n"
    "\n"
    "Zertifikate der Webspaces: Ein Zertifikat, das eine vertrauenswürdige Stelle bestätigt,\n"
    "wird angenommen. Eines, das keine bestätigt, wird beim ersten Kontakt gespeichert und\n"
    "danach nur angenommen, solange es dasselbe bleibt; ein geändertes wird abgelehnt.\n"
    "\n"
    "  list    zeigt die gespeicherten Zertifikate: Server und SHA-256-Fingerabdruck\n"
    "  accept  speichert das Zertifikat mit dem angegebenen Fingerabdruck oder, ohne\n"
    "          Fingerabdruck, das Zertifikat, das der Server jetzt zeigt (PORT: 443, wenn\n"
    "          nicht angegeben)\n"
    "  forget  vergisst das gespeicherte Zertifikat; das nächste wird wieder beim ersten\n"
    "          Kontakt gespeichert\n";

// host holds an IPv6 address without its brackets; port stays 443 when no port is given.
struct Server {
    std::string host;
    long port = 443;
};

// "host", "host:port", "[v6]", "[v6]:port" or a bare IPv6 address.
std::optional<Server> parseServer(const std::string& text)
{
    // Examples: "[::1]:8443" gives ::1 and 8443; "host:21" gives host and 21; "::1" has more than
    // one colon and so becomes a bare host on port 443; "[::1]x" and "[::1" are refused.
    Server server;
    std::string portText;
    if (text.starts_with("[")) {
        const std::size_t close = text.find(']');
        if (close == std::string::npos)
            return std::nullopt;
        server.host = text.substr(1, close - 1);
        const std::string rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (!rest.starts_with(":"))
                return std::nullopt;
            portText = rest.substr(1);
        }
    } else if (std::count(text.begin(), text.end(), ':') == 1) {
        // With exactly one colon, find(':') finds that colon, so host and port text split there.
        server.host = text.substr(0, text.find(':'));
        portText = text.substr(text.find(':') + 1);
    } else {
        server.host = text;
    }
    if (server.host.empty())
        return std::nullopt;
    // ends_with(":") catches "host:" and "[::1]:", whose empty port text would otherwise look like
    // no port at all.
    if (!portText.empty() || text.ends_with(":")) {
        // At most five digits keeps std::stol in range, and digits only lets no sign or blank
        // through. The range check then refuses 0 and 65536 to 99999.
        if (portText.empty() || portText.size() > 5 ||
            !std::all_of(portText.begin(), portText.end(),
                         [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
            return std::nullopt;
        server.port = std::stol(portText);
        if (server.port < 1 || server.port > 65535)
            return std::nullopt;
    }
    return server;
}

// 32 bytes in hex, with or without colons, in any case, also as openssl
// prints it ("sha256 Fingerprint=AB:…"); empty when it is none.
std::string normalizedFingerprint(std::string text)
{
    // Everything up to and including the first '=' is dropped, so "sha256 Fingerprint=AB:CD:…"
    // keeps only the hex part.
    const std::size_t equals = text.find('=');
    if (equals != std::string::npos)
        text = text.substr(equals + 1);
    std::string digits;
    for (const char c : text) {
        if (c == ':')
            continue;
        // Any other character, a blank included, makes the whole text invalid rather than being
        // skipped.
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return {};
        digits += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // 64 hex digits are 32 bytes. The result is uppercase pairs joined by colons, 95 characters
    // long.
    if (digits.size() != 64)
        return {};
    std::string pairs;
    for (std::size_t i = 0; i < digits.size(); i += 2)
        pairs += (i > 0 ? ":" : "") + digits.substr(i, 2);
    return pairs;
}

} // namespace

int runCertCommand(const std::vector<std::string>& args, const std::filesystem::path& hiveFile,
                   std::ostream& out, std::ostream& err)
{
    if (args.size() == 1 && (args[0] == "/?" || args[0] == "--help")) {
        out << kUsage;
        return 0;
    }
    // The first word and the number of words pick at most one of list, accept and forget. For list
    // no server is parsed. For the others, a missing or unreadable server gives usage and 2; an
    // empty args also ends there, since parseServer("") has no host.
    const bool list = args.size() == 1 && args[0] == "list";
    const bool accept = (args.size() == 2 || args.size() == 3) && args[0] == "accept";
    const bool forget = args.size() == 2 && args[0] == "forget";
    const std::optional<Server> server = list ? std::nullopt : parseServer(args.size() > 1 ? args[1] : "");
    if (!list && (!(accept || forget) || !server)) {
        err << kUsage;
        return 2;
    }
    std::string given;
    // A given fingerprint is checked before the hive is opened, so a mistyped one ends with 1
    // without touching the store.
    if (accept && args.size() == 3) {
        given = normalizedFingerprint(args[2]);
        if (given.empty()) {
            err << "FEHLER: \"" << args[2] << "\" ist kein SHA-256-Fingerabdruck (64 Hexadezimalziffern).\n";
            return 1;
        }
    }

    RegistryHive hive(hiveFile);
    if (!hive.ok()) {
        err << "FEHLER: " << hive.error() << "\n";
        return 1;
    }
    RegistryCertificatePins pins(hive);
    if (list) {
        for (const auto& [name, fingerprint] : pins.all())
            out << name << "  " << fingerprint << "\n";
        return 0;
    }
    const std::string name = pinnedServerName(server->host, server->port);
    if (forget) {
        // False here means no pin was stored under that name, which is reported as a failure with
        // 1.
        if (!pins.forget(name)) {
            err << "FEHLER: Für " << name << " ist kein Zertifikat gespeichert.\n";
            return 1;
        }
        out << "Zertifikat von " << name << " vergessen.\n";
        return 0;
    }
    std::string fingerprint = given;
    if (fingerprint.empty()) {
        std::string error;
        const PresentedCertificate seen = fetchPresentedCertificate(server->host, server->port, error);
        if (seen.fingerprint.empty()) {
            err << "FEHLER: Kein Zertifikat von " << name << ": " << error << "\n";
            return 1;
        }
        fingerprint = seen.fingerprint;
        // A certificate a trusted authority vouches for is pinned as well; this line only tells
        // the user.
        if (seen.verifies)
            out << "Das Zertifikat von " << name << " ist von einer vertrauenswürdigen Stelle bestätigt.\n";
    }
    pins.store(name, fingerprint);
    out << "Zertifikat von " << name << " angenommen (SHA-256 " << fingerprint << ").\n";
    return 0;
}

} // namespace quillex
