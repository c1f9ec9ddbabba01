/*
 * Text helpers for the servers: trimming blanks and control bytes, squeezing an error into one
 * reply line, and the German messages for a failed server start or TLS handshake.
 */
#include "gateway/server_text.h"

#include "platform/codepage.h"
#include "util/utf8.h"

namespace quillex {

namespace {

bool isControlOrBlank(char c)
{
    // Cast to unsigned so bytes from 0x80 up, such as UTF-8 lead bytes, are kept instead of being
    // read as negative chars and trimmed.
    return static_cast<unsigned char>(c) <= 0x20;
}

} // namespace

void trimControlsInPlace(std::string& text)
{
    std::size_t end = text.size();
    while (end > 0 && isControlOrBlank(text[end - 1]))
        --end;
    text.resize(end);
    // After the back is trimmed an all-blank string is already empty, so this loop stops at once.
    std::size_t begin = 0;
    while (begin < text.size() && isControlOrBlank(text[begin]))
        ++begin;
    text.erase(0, begin);
}

std::string trimControls(std::string_view text)
{
    std::string result(text);
    trimControlsInPlace(result);
    return result;
}

std::string oneLine(std::string_view text)
{
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n')
            result += text[i];
        else if (i == 0 || (text[i - 1] != '\r' && text[i - 1] != '\n'))
            result += ' ';
    }
    return result;
}

std::string startFailureText(const std::string& protocol, const std::string& error)
{
    return "Beim Starten des " + protocol + "-Servers ist ein Fehler \"" + error +
           "\" aufgetreten. Wahrscheinlich läuft ein anderes Server-Programm auf Ihrem Rechner und nutzt den "
           "Port. Möglich ist ebenfalls, dass ein Firewall den Start des " +
           protocol +
           "-Servers verhindert. \r\rBitte kontrollieren Sie unter Menü Konfiguration - Einstellungen die "
           "Angabe des Ports für den " +
           protocol + "-Server.";
}

std::string tlsFailureText(const std::string& peer, std::uint16_t port, const std::string& reason)
{
    return "TLS-Handshake mit " + peer + " über Port " + std::to_string(port) + " fehlgeschlagen: " + reason;
}

} // namespace quillex
