/*
 * Reads the online-update version document and turns it into an outcome for the user. run()
 * answers a blank address without any request; otherwise fetch() gets the body, and
 * evaluateVersionDocument() caps its size, parses it with parseVersionDocument() and compares the
 * published version with the installed one. The abort signal is shared with whichever client
 * fetch() builds, so abort() from another thread ends that request and run() reports Cancelled.
 * recordUpdateOutcome() comes after run() and stores LastUpdate only for answered checks.
 */
#include "net/update_check.h"

#include "net/curl_request.h"
#include "net/http_transport.h"
#include "net/script_error.h"
#include "net/wininet_wrapper.h"
#include "settings/registry_settings.h"
#include "util/ascii.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <vector>

namespace quillex {
namespace {

// Blanks, tabs and a CR at both ends go; blanks inside stay.
std::string_view trimmed(std::string_view text)
{
    // A text of only blanks, tabs and CRs gives an empty view; otherwise the span from the first
    // to the last other character, so " a b\r" becomes "a b".
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Splits on dots and reads each part as a number; a part from_chars cannot read, such as an empty
// one, counts as 0, so "1..2" gives 1, 0, 2.
std::vector<std::uint64_t> versionParts(std::string_view version)
{
    std::vector<std::uint64_t> parts;
    std::size_t start = 0;
    for (;;) {
        const auto dot = version.find('.', start);
        const std::string_view part =
            version.substr(start, dot == std::string_view::npos ? dot : dot - start);
        std::uint64_t value = 0;
        std::from_chars(part.data(), part.data() + part.size(), value);
        parts.push_back(value);
        if (dot == std::string_view::npos)
            return parts;
        start = dot + 1;
    }
}

bool isWebAddress(std::string_view text)
{
    return (startsWithIgnoreAsciiCase(text, "http://") && text.size() > 7) ||
           (startsWithIgnoreAsciiCase(text, "https://") && text.size() > 8);
}

UpdateOutcome failed(std::string text)
{
    UpdateOutcome outcome;
    outcome.kind = UpdateOutcome::Kind::Failed;
    outcome.text = std::move(text);
    outcome.msgKind = MsgKind::Error;
    return outcome;
}

} // namespace

bool isValidVersion(std::string_view version)
{
    int parts = 0;
    std::size_t digits = 0;
    for (const char c : version) {
        if (c == '.') {
            if (digits == 0)
                return false;
            ++parts;
            digits = 0;
        } else if (c >= '0' && c <= '9') {
            if (++digits > 9)
                return false;
        } else {
            return false;
        }
    }
    return digits > 0 && parts < 4;
}

int compareVersions(std::string_view a, std::string_view b)
{
    std::vector<std::uint64_t> left = versionParts(a);
    std::vector<std::uint64_t> right = versionParts(b);
    // The shorter list is padded with zeros so "1.0" equals "1", then the vectors compare element
    // by element: "1.10.0" against "1.9" is 1, 10, 0 against 1, 9, 0 and gives 1.
    const std::size_t size = std::max(left.size(), right.size());
    left.resize(size, 0);
    right.resize(size, 0);
    if (left == right)
        return 0;
    return left < right ? -1 : 1;
}

VersionDocumentParse parseVersionDocument(std::string_view text)
{
    // A UTF-8 byte order mark at the start is dropped before the first line.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    std::optional<std::string> version;
    std::optional<std::string> url;
    int lineNumber = 0;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view raw = text.substr(0, end);
        // Lines end at LF and a CR before it is removed by trimmed(); blank and comment lines
        // still count, so a reported line number matches the editor.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++lineNumber;
        const std::string line(trimmed(raw));
        if (line.empty() || line[0] == '#')
            continue;
        const auto equals = line.find('=');
        // A line without "=" or with a NUL byte ends the parse with an error naming that line.
        if (equals == std::string::npos || line.find('\0') != std::string::npos)
            return {std::nullopt,
                    "Zeile " + std::to_string(lineNumber) + " hat nicht die Form „Name = Wert“"};
        // Names ignore ASCII case; a name given twice keeps its last value, and unknown names are
        // dropped.
        const std::string name = toLowerAscii(trimmed(std::string_view(line).substr(0, equals)));
        std::string value(trimmed(std::string_view(line).substr(equals + 1)));
        if (name == "version")
            version = std::move(value);
        else if (name == "url")
            url = std::move(value);
    }
    // The checks run in this order, so a document lacking both entries reports the version first.
    if (!version)
        return {std::nullopt, "die Angabe „version“ fehlt"};
    if (!isValidVersion(*version))
        return {std::nullopt, "„" + *version + "“ ist keine Versionsnummer"};
    if (!url)
        return {std::nullopt, "die Angabe „url“ fehlt"};
    if (!isWebAddress(*url))
        return {std::nullopt, "„" + *url + "“ ist keine http://- oder https://-Adresse"};
    return {VersionDocument{*version, *url}, {}};
}

UpdateCheck::UpdateCheck(UpdateRequest request)
    : m_request(std::move(request)), m_abort(std::make_shared<AbortSignal>())
{}

UpdateCheck::~UpdateCheck() = default;

void UpdateCheck::abort()
{
    m_abort->abort();
}

std::string UpdateCheck::fetch(const std::string& url)
{
    // The WinINet choice takes the desktop's proxy configuration through WinInetWrapper; every
    // other choice uses HttpTransport with the settings' proxy.
    if (m_request.proxy.proxySetting == ProxySetting::WinINet) {
        WinInetWrapper wrapper;
        wrapper.setAbortSignal(m_abort);
        return wrapper.get(url);
    }
    // No credentials prompt, so a 401 comes back as an answer and is thrown below like any status
    // outside 100 to 299; a failed transfer throws from send() itself.
    HttpTransport http(nullptr, m_abort);
    http.setStallTimeout(std::chrono::seconds(stallSeconds));
    HttpTransport::Answer answer = http.send(url, m_request.proxy, connectTimeoutMs, {}, {}, false);
    if (answer.status >= 300 || answer.status < 100)
        throw ScriptError(answer.statusLine.empty() ? "HTTP status " + std::to_string(answer.status)
                                                    : answer.statusLine);
    return std::move(answer.body);
}

UpdateOutcome UpdateCheck::run()
{
    const std::string& url = m_request.updateURL;
    // A blank address means the package manager delivers updates; no request is made and the
    // outcome counts as answered.
    if (trimmed(url).empty()) {
        UpdateOutcome outcome;
        outcome.kind = UpdateOutcome::Kind::PackageManager;
        outcome.text = "Updates für Quillex erhalten Sie über die Paketverwaltung Ihres Systems: "
                       "Sie installiert neue Versionen mit den übrigen Updates des Systems.";
        return outcome;
    }
    const std::string shownURL = withoutCredentials(url);
    std::string body;
    try {
        body = fetch(url);
    } catch (const std::exception& e) {
        // After abort() any exception, whatever its text, means the user cancelled, so no error is
        // shown.
        if (m_abort->aborted())
            return UpdateOutcome{UpdateOutcome::Kind::Cancelled, {}, {}, {}, MsgKind::Information};
        return failed("Die Update-Information konnte nicht von " + shownURL +
                      " abgerufen werden.\n\nFehler: " + e.what());
    }
    return evaluateVersionDocument(body, url, m_request.currentVersion);
}

UpdateOutcome evaluateVersionDocument(std::string_view body, const std::string& address,
                                      const std::string& currentVersion)
{
    const std::string shownURL = withoutCredentials(address);
    // The size is checked before parsing; 64 * 1024 bytes are reported as 64 KB.
    if (body.size() > UpdateCheck::maxDocumentSize)
        return failed("Die Update-Information unter " + shownURL + " ist ungültig: sie ist größer als " +
                      std::to_string(UpdateCheck::maxDocumentSize / 1024) + " KB.");
    const VersionDocumentParse parsed = parseVersionDocument(body);
    if (!parsed.document)
        return failed("Die Update-Information unter " + shownURL + " ist ungültig: " + parsed.error + ".");

    const VersionDocument& document = *parsed.document;
    UpdateOutcome outcome;
    outcome.version = document.version;
    // Only a strictly newer published version is Available; an equal or older one reports the
    // installed version as current.
    if (compareVersions(document.version, currentVersion) > 0) {
        outcome.kind = UpdateOutcome::Kind::Available;
        outcome.address = document.url;
        outcome.text = "Eine neue Version von Quillex ist verfügbar: " + document.version +
                       " (installiert ist " + currentVersion + ").\n\nSie erhalten sie unter:\n" +
                       document.url;
    } else {
        outcome.kind = UpdateOutcome::Kind::Current;
        outcome.text = "Sie verwenden die aktuelle Version von Quillex (" + currentVersion + ").";
    }
    return outcome;
}

UpdateRequest updateRequestFrom(const RegistrySettings& settings)
{
    const ProgramSettings program = settings.programSettings();
    UpdateRequest request;
    request.updateURL = program.updateURL;
    request.proxy = program.proxySettings;
    return request;
}

void recordUpdateOutcome(RegistrySettings& settings, const UpdateOutcome& outcome, DateTime now)
{
    if (!outcome.answered())
        return;
    // All program settings are read, only LastUpdate changes, and they are written back whole.
    ProgramSettings program = settings.programSettings();
    program.lastUpdate = now;
    settings.setProgramSettings(program);
    settings.writeProgramSettings();
}

} // namespace quillex
