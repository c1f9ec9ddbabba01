#pragma once

#include "gateway/command_line_buffer.h"
#include "gateway/reply_writer.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quillex {

// What the POP3 engine asks of the server module. Each command handler
// writes its own complete reply; the engine has already checked the login
// state and the arguments.
class Pop3Handler {
public:
    virtual ~Pop3Handler() = default;
    // PASS after USER: nothing when the login is accepted, else the refusal text.
    virtual std::optional<std::string> checkUser(const std::string& user, const std::string& password) = 0;
    virtual void stat(ReplyWriter& out) = 0;
    virtual void list(std::int32_t messageNum, ReplyWriter& out) = 0; // -1: all
    virtual void uidl(std::int32_t messageNum, ReplyWriter& out) = 0; // -1: all
    virtual void top(std::int32_t messageNum, std::int32_t numLines, ReplyWriter& out) = 0;
    virtual void retr(std::int32_t messageNum, ReplyWriter& out) = 0;
    virtual void dele(std::int32_t messageNum, ReplyWriter& out) = 0;
    virtual void rset(ReplyWriter& out) = 0;
    virtual void quit(ReplyWriter& out) = 0; // the engine closes afterwards
    // A line of an HTTP request came in (word: what gave it away); the engine closes.
    virtual void httpRequest(std::string_view word) = 0;
    // The connection now runs TLS after STLS.
    virtual void tlsStarted() = 0;
};

// The POP3 protocol without a socket: bytes in, replies out through the
// writer, handler calls in between. One per connection.
class Pop3Engine {
public:
    Pop3Engine(Pop3Handler& handler, ReplyWriter& out,
               std::size_t maxLine = CommandLineBuffer::defaultMaxLine);

    // The connection runs TLS from the start (the implicit-TLS listener): no STLS.
    void setTlsActive() { m_tls = true; }
    void greet();
    // Handles every complete line in bytes; false once the connection is to
    // be closed (QUIT, a line longer than the limit, an HTTP request).
    bool feed(std::string_view bytes);
    // True once after STLS was accepted: the reply is written, input after
    // the STLS line dropped. Start TLS, then call tlsStarted().
    bool takeTlsRequest() { return std::exchange(m_tlsRequested, false); }
    void tlsStarted();
    bool loggedIn() const { return m_loggedIn; }

private:
    void handleLine(const std::string& line);
    void reply(std::string_view code, std::string_view text);

    Pop3Handler& m_handler;
    ReplyWriter& m_out;
    CommandLineBuffer m_lines;
    std::optional<std::string> m_user; // set by USER, needed by PASS
    bool m_loggedIn = false;
    bool m_closing = false;
    bool m_tls = false;
    bool m_tlsRequested = false;
};

} // namespace quillex
