#pragma once

#include "gateway/command_line_buffer.h"
#include "gateway/reply_writer.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace quillex {

// What the SMTP engine asks of the server module.
class SmtpHandler {
public:
    enum class RcptResult { Accepted, RelayDenied, Invalid };

    struct LoginResult {
        bool accepted = false;
        std::string rawLine; // written to the peer before the engine's reply, when not empty
    };

    virtual ~SmtpHandler() = default;
    // AUTH LOGIN with the decoded user name and password.
    virtual LoginResult userLogin(const std::string& user, const std::string& password, bool tlsActive) = 0;
    // Starts a new message; false rejects the sender.
    virtual bool mailFrom(const std::string& address) = 0;
    virtual RcptResult rcptTo(const std::string& address) = 0;
    // The whole message, dot-unstuffed; true when it was sent.
    virtual bool messageReceived(std::string message) = 0;
    // The connection now runs TLS: whatever was learnt before is forgotten.
    virtual void tlsStarted() = 0;
    // A line of an HTTP request came in (word: what gave it away); the engine closes.
    virtual void httpRequest(std::string_view word) = 0;
};

// The SMTP protocol without a socket: bytes in, replies out through the
// writer, handler calls in between. One per connection.
class SmtpEngine {
public:
    enum class Action { Continue, Close, StartTls };

    SmtpEngine(SmtpHandler& handler, ReplyWriter& out,
               std::size_t maxLine = CommandLineBuffer::defaultMaxLine);

    // The largest message taken, advertised in EHLO's SIZE: far above what
    // any mail server passes on, it only keeps a peer from filling memory.
    // A larger message is read to its end and refused with 552.
    static constexpr std::uint64_t defaultMaxMessageSize = std::uint64_t(256) << 20;
    void setMaxMessageSize(std::uint64_t bytes) { m_maxMessageSize = bytes; }

    void greet();
    // Handles the bytes. StartTls: the reply has been written and input after
    // the STARTTLS line dropped; call tlsStarted() after the handshake.
    Action feed(std::string_view bytes);
    void tlsStarted();
    // The connection runs TLS from the start (the implicit-TLS listener).
    void setTlsActive() { m_tls = true; }
    bool tlsActive() const { return m_tls; }

private:
    enum class Mode { Command, AuthUser, AuthPassword, Data, Bdat };

    void handleLine(const std::string& line);
    void handleCommand(const std::string& line);
    void handleAuthLine(const std::string& line);
    void startAuth(const std::string& argument);
    void finishAuth(const std::string& password);
    void startBdat(const std::string& argument);
    // Consumes message bytes from m_pending; true when the message or chunk is complete.
    bool consumeData();
    bool consumeBdat();
    void deliver();
    void resetTransaction();
    void reply(std::string_view line);

    SmtpHandler& m_handler;
    ReplyWriter& m_out;
    CommandLineBuffer m_lines;
    Mode m_mode = Mode::Command;
    Action m_action = Action::Continue;
    bool m_greeted = false;
    bool m_authenticated = false;
    bool m_tls = false;
    bool m_mailAccepted = false;
    std::size_t m_recipients = 0;
    std::string m_authUser;
    std::string m_message; // DATA or the BDAT chunks so far
    std::string m_pending; // bytes that arrived for DATA or BDAT, not yet looked at
    std::size_t m_dataScanned = 0;
    std::uint64_t m_bdatRemaining = 0;
    std::uint64_t m_bdatChunkSize = 0;
    bool m_bdatLast = false;
    std::string m_bdatError; // reply once the chunk has been read, when the transaction was wrong
    std::uint64_t m_maxMessageSize = defaultMaxMessageSize;
    bool m_dataTooLarge = false; // DATA went past the limit: read to its end, then refused
};

} // namespace quillex
