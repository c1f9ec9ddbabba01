/*
 * Runs the POP3 dialogue of one connection without touching a socket: feed() cuts incoming bytes
 * into lines, and handleLine() answers the login commands itself. Once the client is logged in,
 * handleLine() hands the transaction commands to the Pop3Handler, which writes their replies. STLS
 * pauses line handling until the caller has started TLS and called tlsStarted(). Single-line
 * replies pass through reply(), which keeps each one on one 7-bit line.
 */
#include "gateway/pop3_engine.h"

#include "gateway/http_request_line.h"
#include "gateway/pop3_command.h"
#include "gateway/product.h"
#include "gateway/server_text.h"

#include <vector>

namespace quillex {

namespace {

std::vector<std::string_view> words(std::string_view text)
{
    std::vector<std::string_view> result;
    for (std::string_view word = firstWord(text); !word.empty(); word = firstWord(text)) {
        result.push_back(word);
        // Drops everything up to the end of the word just taken, measured from the start of the
        // remaining text, so "1  10" yields "1" and then "10".
        text.remove_prefix(static_cast<std::size_t>(word.data() + word.size() - text.data()));
    }
    return result;
}

std::string trimBlanks(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return std::string(text);
}

// LIST and UIDL treat a missing or non-numeric argument as "all messages".
std::int32_t optionalNumber(std::string_view argument)
{
    const auto parsed = parsePop3Integer(firstWord(argument));
    // A negative number such as "-5" parses and is passed on as it is; only a parse failure
    // becomes -1.
    return std::holds_alternative<std::int32_t>(parsed) ? std::get<std::int32_t>(parsed) : -1;
}

} // namespace

Pop3Engine::Pop3Engine(Pop3Handler& handler, ReplyWriter& out, std::size_t maxLine)
    : m_handler(handler), m_out(out), m_lines(maxLine)
{}

void Pop3Engine::greet()
{
    reply("+OK", "Welcome to " + std::string(serverProductName) + " POP3 Server");
}

bool Pop3Engine::feed(std::string_view bytes)
{
    m_lines.append(bytes);
    std::string line;
    // Stops on closing and after STLS, because lines that follow STLS must not be handled as
    // plain-text commands; handleLine has already cleared them from the buffer.
    while (!m_closing && !m_tlsRequested) {
        const auto status = m_lines.next(line);
        if (status == CommandLineBuffer::Status::NeedMore)
            break;
        // An overlong line gets its error reply and then ends the connection, and nothing after it
        // is read.
        if (status == CommandLineBuffer::Status::TooLong) {
            reply("-ERR", "Line too long");
            m_closing = true;
            break;
        }
        handleLine(line);
    }
    return !m_closing;
}

void Pop3Engine::reply(std::string_view code, std::string_view text)
{
    // A refusal may carry a script answer with line breaks: one reply line still.
    std::string line;
    // The three extra bytes are the space after the code and the CRLF.
    line.reserve(code.size() + text.size() + 3);
    line.append(code).append(" ").append(oneLine(text));
    makeSevenBit(line);
    line.append("\r\n");
    m_out.write(line);
}

void Pop3Engine::tlsStarted()
{
    m_tls = true;
    // A USER name given before the handshake is forgotten, so the client has to send USER again
    // under TLS.
    m_user.reset();
    m_handler.tlsStarted();
}

void Pop3Engine::handleLine(const std::string& line)
{
    // Checked before any POP3 parsing, so a browser aimed at the port is logged and cut off
    // instead of getting POP3 error replies.
    if (const auto word = httpRequestWord(line, m_loggedIn)) {
        m_handler.httpRequest(*word);
        m_closing = true;
        return;
    }
    const Pop3Command command = parsePop3Command(line);
    switch (command.verb) {
    case Pop3Verb::Noop:
        return reply("+OK", "NOOP");
    case Pop3Verb::Capa:
        // STLS only where it can still be used: before the login, not yet in TLS.
        return m_out.write(std::string("+OK Capability list follows\r\n") +
                           (m_tls || m_loggedIn ? "" : "STLS\r\n") + "TOP\r\nUIDL\r\nUSER\r\n.\r\n");
    case Pop3Verb::Stls:
        if (m_tls)
            return reply("-ERR", "TLS already active");
        if (m_loggedIn)
            return reply("-ERR", "STLS only before the login");
        reply("+OK", "Begin TLS negotiation");
        // Commands sent before the handshake must not count as sent under TLS.
        m_lines.clear();
        m_tlsRequested = true;
        return;
    case Pop3Verb::Apop:
        return reply("-ERR", "Command Not Handled: " + command.word);
    case Pop3Verb::Unknown:
        return reply("-ERR", "Sorry, Unknown Command: " + command.word);
    // QUIT works before and after the login; the handler writes its own reply, then feed() reports
    // the close.
    case Pop3Verb::Quit:
        m_handler.quit(m_out);
        m_closing = true;
        return;
    case Pop3Verb::User:
        if (m_loggedIn)
            return reply("-ERR", "Already logged in");
        m_user = trimBlanks(command.argument);
        return reply("+OK", "Password required");
    case Pop3Verb::Pass: {
        if (m_loggedIn)
            return reply("-ERR", "Already logged in");
        // A refused PASS leaves m_user set, so the client may send PASS again without repeating
        // USER.
        if (!m_user)
            return reply("-ERR", "USER first");
        const auto refusal = m_handler.checkUser(*m_user, command.argument);
        if (refusal)
            return reply("-ERR", *refusal);
        m_loggedIn = true;
        return reply("+OK", "Login OK");
    }
    default:
        break;
    }

    // The transaction commands.
    if (!m_loggedIn)
        return reply("-ERR", "Please login first");
    switch (command.verb) {
    case Pop3Verb::Stat:
        return m_handler.stat(m_out);
    case Pop3Verb::List:
        return m_handler.list(optionalNumber(command.argument), m_out);
    case Pop3Verb::Uidl:
        return m_handler.uidl(optionalNumber(command.argument), m_out);
    case Pop3Verb::Rset:
        return m_handler.rset(m_out);
    case Pop3Verb::Top: {
        // TOP needs exactly two words, a message number from 1 and a line count from 0; anything
        // else gets the same "Invalid Syntax" reply.
        const auto args = words(command.argument);
        if (args.size() != 2)
            return reply("-ERR", "Invalid Syntax");
        const auto message = parsePop3Integer(args[0]);
        const auto lines = parsePop3Integer(args[1]);
        if (!std::holds_alternative<std::int32_t>(message) || !std::holds_alternative<std::int32_t>(lines) ||
            std::get<std::int32_t>(message) < 1 || std::get<std::int32_t>(lines) < 0)
            return reply("-ERR", "Invalid Syntax");
        return m_handler.top(std::get<std::int32_t>(message), std::get<std::int32_t>(lines), m_out);
    }
    case Pop3Verb::Retr:
    case Pop3Verb::Dele: {
        // Only the first word counts. A parse failure is sent back as its error text, and range
        // checks are left to the handler.
        const auto number = parsePop3Integer(firstWord(command.argument));
        if (const auto* error = std::get_if<std::string>(&number))
            return reply("-ERR", *error);
        if (command.verb == Pop3Verb::Retr)
            return m_handler.retr(std::get<std::int32_t>(number), m_out);
        return m_handler.dele(std::get<std::int32_t>(number), m_out);
    }
    default:
        return;
    }
}

} // namespace quillex
