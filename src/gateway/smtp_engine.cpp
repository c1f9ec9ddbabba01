/*
 * Runs the server side of SMTP as a state machine fed with raw bytes. feed() routes bytes to the
 * command line buffer, or to m_pending while a DATA or BDAT body is being read. Complete lines go
 * through handleLine() either to the AUTH LOGIN steps or to the command switch, and finished
 * bodies go to deliver(). The transaction state (sender accepted, recipient count, message so far)
 * is cleared by resetTransaction() on delivery, a refused body, RSET, HELO/EHLO, MAIL and TLS
 * start. Every reply goes through reply(), and m_action tells the caller of feed() to go on, close
 * or start TLS.
 */
#include "gateway/smtp_engine.h"

#include "gateway/base64.h"
#include "gateway/dot_stuffing.h"
#include "gateway/http_request_line.h"
#include "gateway/product.h"
#include "gateway/smtp_command.h"
#include "util/ascii.h"

namespace quillex {

namespace {

constexpr std::string_view politeReply = "501 5.5.0 Polite people say HELO";
constexpr std::string_view sequenceReply = "503 5.5.1 Bad sequence of commands";
constexpr std::string_view noRecipientsReply = "554 5.5.1 No valid recipients";
constexpr std::string_view syntaxReply = "501 5.5.4 Syntax error in parameters";
constexpr std::string_view tooLargeReply = "552 5.3.4 Message size exceeds fixed maximum message size";

} // namespace

SmtpEngine::SmtpEngine(SmtpHandler& handler, ReplyWriter& out, std::size_t maxLine)
    : m_handler(handler), m_out(out), m_lines(maxLine)
{}

void SmtpEngine::greet()
{
    reply("220 Welcome to " + std::string(serverProductName) + " SMTP server");
}

void SmtpEngine::reply(std::string_view line)
{
    std::string text;
    text.reserve(line.size() + 2);
    text.append(line);
    // The text passes through makeSevenBit before the line end is added. A multi-line EHLO reply
    // already carries its inner CRLFs, so only the last line's end is added here.
    makeSevenBit(text);
    text.append("\r\n");
    m_out.write(text);
}

SmtpEngine::Action SmtpEngine::feed(std::string_view bytes)
{
    // Reset on every call. A handler that sets Close or StartTls stops the loop below, so later
    // buffered lines are not handled in this call.
    m_action = Action::Continue;
    if (m_mode == Mode::Data || m_mode == Mode::Bdat)
        m_pending.append(bytes);
    else
        m_lines.append(bytes);

    while (m_action == Action::Continue) {
        if (m_mode == Mode::Data || m_mode == Mode::Bdat) {
            // A finished body switches back to Command mode and returns leftover bytes to the line
            // buffer, so the loop goes on with the commands that came after it.
            const bool complete = m_mode == Mode::Data ? consumeData() : consumeBdat();
            if (!complete)
                break;
            continue;
        }
        std::string line;
        const auto status = m_lines.next(line);
        if (status == CommandLineBuffer::Status::NeedMore)
            break;
        if (status == CommandLineBuffer::Status::TooLong) {
            reply("500 5.5.2 Line too long");
            m_action = Action::Close;
            break;
        }
        handleLine(line);
    }
    return m_action;
}

void SmtpEngine::handleLine(const std::string& line)
{
    if (m_mode == Mode::AuthUser || m_mode == Mode::AuthPassword)
        handleAuthLine(line);
    else
        handleCommand(line);
    // Message data that came with the command line is already buffered.
    if (m_mode == Mode::Data || m_mode == Mode::Bdat)
        m_pending = m_lines.takeRest();
}

void SmtpEngine::resetTransaction()
{
    m_mailAccepted = false;
    m_recipients = 0;
    m_message.clear();
}

void SmtpEngine::handleCommand(const std::string& line)
{
    // A line that httpRequestWord() recognizes ends the connection before any SMTP parsing.
    if (const auto word = httpRequestWord(line, m_authenticated)) {
        m_handler.httpRequest(*word);
        m_action = Action::Close;
        return;
    }
    const SmtpCommand command = parseSmtpCommand(line);
    switch (command.verb) {
    case SmtpVerb::Ehlo:
    case SmtpVerb::Helo: {
        if (command.argument.empty())
            return reply(syntaxReply);
        // A new greeting discards any half-built transaction but keeps an existing login.
        resetTransaction();
        m_greeted = true;
        if (command.verb == SmtpVerb::Helo)
            return reply("250 Hello " + command.argument);
        std::string lines = "250-Hello " + command.argument + "\r\n";
        // The advertised SIZE is the limit at this moment, so setMaxMessageSize() must be called
        // before EHLO for the new limit to show here.
        lines += "250-AUTH LOGIN\r\n250-ENHANCEDSTATUSCODES\r\n250-SIZE " + std::to_string(m_maxMessageSize) +
                 "\r\n";
        if (!m_tls)
            lines += "250-STARTTLS\r\n";
        lines += "250-CHUNKING\r\n250-8BITMIME\r\n250 BINARYMIME";
        return reply(lines);
    }
    case SmtpVerb::Auth:
        return startAuth(command.argument);
    case SmtpVerb::Mail: {
        if (!m_greeted)
            return reply(politeReply);
        const auto address = parseSmtpPath(command.argument, "FROM:");
        if (!address)
            return reply(syntaxReply);
        // Reset before the handler is asked, so a refused sender leaves no earlier sender or
        // recipients behind.
        resetTransaction();
        if (!m_handler.mailFrom(*address))
            return reply("550 5.7.1 " + *address + " Sender Not Permitted");
        m_mailAccepted = true;
        return reply("250 2.1.0 " + *address + " Address Okay");
    }
    case SmtpVerb::Rcpt: {
        if (!m_greeted)
            return reply(politeReply);
        const auto address = parseSmtpPath(command.argument, "TO:");
        if (!address)
            return reply(syntaxReply);
        // Without a login the handler refuses (and logs); with one, a
        // recipient needs a sender first.
        if (m_authenticated && !m_mailAccepted)
            return reply(sequenceReply);
        switch (m_handler.rcptTo(*address)) {
        case SmtpHandler::RcptResult::Accepted:
            ++m_recipients;
            return reply("250 2.1.5 " + *address + " Address Okay");
        case SmtpHandler::RcptResult::RelayDenied:
            return reply("550 5.7.1 We do not relay " + *address);
        case SmtpHandler::RcptResult::Invalid:
            return reply("500 5.1.1 " + *address + " Address Error");
        }
        return;
    }
    case SmtpVerb::Data:
        // Checked in the order greeting, sender, recipients; the first check that fails picks the
        // reply.
        if (!m_greeted)
            return reply(politeReply);
        if (!m_mailAccepted)
            return reply(sequenceReply);
        if (m_recipients == 0)
            return reply(noRecipientsReply);
        m_mode = Mode::Data;
        m_message.clear();
        m_dataScanned = 0;
        m_dataTooLarge = false;
        return reply("354 Start mail input; end with <CRLF>.<CRLF>");
    case SmtpVerb::Bdat:
        return startBdat(command.argument);
    case SmtpVerb::Rset:
        resetTransaction();
        return reply("250 2.0.0 OK");
    case SmtpVerb::Noop:
        return reply("250 2.0.0 OK");
    case SmtpVerb::Vrfy:
        return reply("252 2.1.5 Cannot VRFY user");
    case SmtpVerb::Quit:
        reply("221 2.0.0 Signing Off");
        m_action = Action::Close;
        return;
    case SmtpVerb::StartTls:
        if (!command.argument.empty())
            return reply(syntaxReply);
        if (m_tls)
            return reply("503 5.5.1 TLS already active");
        reply("220 2.0.0 Ready to start TLS");
        // Commands sent before the handshake must not count as sent under TLS.
        m_lines.clear();
        m_action = Action::StartTls;
        return;
    case SmtpVerb::Unknown:
        return reply("500 5.5.1 Unknown command");
    }
}

void SmtpEngine::startAuth(const std::string& argument)
{
    if (m_authenticated)
        return reply("503 5.5.1 Already authenticated");
    if (m_mailAccepted)
        return reply(sequenceReply);
    // Only a space separates the mechanism from an initial response. With no space, substr takes
    // the whole argument as the mechanism.
    const auto blank = argument.find(' ');
    const std::string mechanism = argument.substr(0, blank);
    if (mechanism.empty())
        return reply(syntaxReply);
    if (!equalsIgnoreAsciiCase(mechanism, "LOGIN"))
        return reply("504 5.7.4 Unrecognized authentication type");
    if (blank == std::string::npos) {
        m_mode = Mode::AuthUser;
        return reply("334 VXNlcm5hbWU6"); // "Username:"
    }
    // AUTH LOGIN with the user name as initial response.
    m_mode = Mode::AuthUser;
    // Example: "LOGIN <base64 name>" decodes the user name here and answers with the password
    // prompt, skipping the username prompt.
    handleAuthLine(argument.substr(blank + 1));
}

void SmtpEngine::handleAuthLine(const std::string& line)
{
    // A lone "*" from the client cancels at either step and returns to command mode.
    if (line == "*") {
        m_mode = Mode::Command;
        return reply("501 5.7.0 Authentication cancelled");
    }
    const auto decoded = base64Decode(line);
    if (!decoded) {
        m_mode = Mode::Command;
        return reply("501 5.5.2 Cannot decode response");
    }
    if (m_mode == Mode::AuthUser) {
        m_authUser = *decoded;
        m_mode = Mode::AuthPassword;
        return reply("334 UGFzc3dvcmQ6"); // "Password:"
    }
    m_mode = Mode::Command;
    finishAuth(*decoded);
}

void SmtpEngine::finishAuth(const std::string& password)
{
    const auto result = m_handler.userLogin(m_authUser, password, m_tls);
    // Written as is, without the seven-bit pass, and ahead of the 235 or 535 line.
    if (!result.rawLine.empty())
        m_out.write(result.rawLine + "\r\n");
    m_authenticated = result.accepted;
    if (result.accepted)
        reply("235 2.7.0  welcome " + m_authUser);
    else
        reply("535 5.7.0 Authentication Failed");
}

void SmtpEngine::startBdat(const std::string& argument)
{
    const auto args = parseBdatArguments(argument);
    if (!args)
        return reply(syntaxReply);
    // The chunk follows whatever we answer; read it before replying.
    m_bdatError.clear();
    if (!m_greeted)
        m_bdatError = politeReply;
    else if (!m_mailAccepted)
        m_bdatError = sequenceReply;
    else if (m_recipients == 0)
        m_bdatError = noRecipientsReply;
    else if (args->size > m_maxMessageSize - std::min<std::uint64_t>(m_message.size(), m_maxMessageSize))
        m_bdatError = tooLargeReply;
    // Set even when there is an error, so the engine still reads exactly that many bytes.
    m_bdatRemaining = args->size;
    m_bdatChunkSize = args->size;
    m_bdatLast = args->last;
    m_mode = Mode::Bdat;
}

bool SmtpEngine::consumeData()
{
    const auto end = findDataEnd(m_pending, m_dataScanned);
    if (!end) {
        if (m_pending.size() > m_maxMessageSize && m_pending.size() > 4) {
            // Past the limit only the end is looked for: the last bytes stay,
            // behind one that cannot start the end line, so an end split
            // across reads is still found.
            m_dataTooLarge = true;
            // Keeps the last four bytes behind a one-byte placeholder. Example: 300 pending bytes
            // become 5, that is "x" plus bytes 296 to 299.
            m_pending.replace(0, m_pending.size() - 4, "x");
        }
        m_dataScanned = m_pending.size();
        return false;
    }
    // Bytes before *end become the message and the three bytes from *end on are dropped. Anything
    // after them is pipelined input and goes back to the line buffer.
    std::string rest = m_pending.substr(*end + 3);
    m_pending.resize(*end);
    m_message = std::move(m_pending);
    m_pending.clear();
    dotUnstuff(m_message);
    m_mode = Mode::Command;
    m_lines.append(rest);
    // m_dataTooLarge covers bodies cut down above. The size test covers a body whose end was found
    // in the same read that crossed the limit.
    if (m_dataTooLarge || m_message.size() > m_maxMessageSize) {
        resetTransaction();
        reply(tooLargeReply);
    } else {
        deliver();
    }
    return true;
}

bool SmtpEngine::consumeBdat()
{
    // Takes at most what remains of the chunk; bytes past it belong to the next command.
    const std::size_t take =
        static_cast<std::size_t>(std::min<std::uint64_t>(m_bdatRemaining, m_pending.size()));
    if (m_bdatError.empty()) {
        if (m_message.empty() && take == m_pending.size()) {
            m_message = std::move(m_pending);
            m_pending.clear();
        } else {
            m_message.append(m_pending, 0, take);
            m_pending.erase(0, take);
        }
    } else {
        // A refused chunk is read and thrown away so the byte count stays in step.
        m_pending.erase(0, take);
    }
    m_bdatRemaining -= take;
    if (m_bdatRemaining > 0)
        return false;

    m_mode = Mode::Command;
    m_lines.append(m_pending);
    m_pending.clear();
    if (!m_bdatError.empty()) {
        resetTransaction();
        reply(m_bdatError);
    } else if (m_bdatLast) {
        deliver();
    } else {
        // A chunk without LAST only acknowledges its size; the message grows until a LAST chunk
        // delivers it.
        reply("250 2.0.0 " + std::to_string(m_bdatChunkSize) + " octets received");
    }
    return true;
}

void SmtpEngine::deliver()
{
    const bool sent = m_handler.messageReceived(std::move(m_message));
    resetTransaction();
    reply(sent ? "250 Ok" : "451 4.3.0 Local Processing Error");
}

void SmtpEngine::tlsStarted()
{
    m_tls = true;
    // After the handshake the client must greet and log in again, and nothing from before carries
    // over.
    m_greeted = false;
    m_authenticated = false;
    m_mode = Mode::Command;
    resetTransaction();
    m_handler.tlsStarted();
}

} // namespace quillex
