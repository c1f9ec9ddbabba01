/*
 * Serves POP3 to a local mail program and forwards each command to a remote server through a
 * script client that belongs to one connection. Pop3ServerModule runs a TcpServer with a plain
 * listener and an implicit-TLS listener on each listen address. Each accepted connection runs
 * session(), which builds a Pop3Connection, registers it in m_clients and feeds socket reads to a
 * Pop3Engine. Pop3Connection is the engine's handler: PASS logs in to the remote account, and
 * later commands map to client calls. The RETR totals reach the owner's thread through the
 * MainSynchronizer when the registration ends.
 */
#include "gateway/pop3_server_module.h"

#include "gateway/local_address.h"
#include "gateway/pop3_engine.h"
#include "gateway/quillex_client.h"
#include "gateway/server_text.h"
#include "gateway/socket_stream.h"
#include "gateway/stream_writer.h"
#include "gateway/tcp_server.h"

#include <algorithm>
#include <array>

namespace quillex {

namespace {

enum ListenerId { plainListener = 0, tlsListener = 1 };

// Error text from a script or an exception becomes a single 7-bit "-ERR" line.
std::string errorReply(const std::string& message)
{
    std::string reply = "-ERR " + oneLine(message);
    makeSevenBit(reply);
    return reply + "\r\n";
}

} // namespace

// One accepted connection: its record and the handlers of its commands.
class Pop3Connection final : public Pop3Handler {
public:
    Pop3Connection(Pop3ServerModule& module, const SocketStream& stream, bool tls)
        : dns(stream.peerAddress()), peerIsV6(stream.peerIsV6()), sequence(stream.sequence()),
          connected(std::chrono::system_clock::now()), m_module(module)
    {
        // The real server's port and TLS follow the listener the mail program chose.
        target.accountType = AccountType::Pop3;
        // The remote port and TLS follow the listener that was used; after STLS only ssl changes,
        // and the port stays the same.
        target.port = tls ? 995 : 110;
        target.ssl = tls;
        client = std::make_unique<Pop3ClientClass>(module.m_context.prompt);
        client->watchLocalPeer(stream.nativeHandle()); // a mail program that hangs up ends its request
        if (module.m_context.scriptConnection)
            client->setScriptConnection(module.m_context.scriptConnection());
    }

    std::optional<std::string> checkUser(const std::string& user, const std::string& password) override
    {
        // Only local peers may log in; the engine sends the refusal as -ERR and keeps the
        // connection open.
        if (!isLocalAddress(dns, peerIsV6)) {
            m_module.log("Nicht erlaubter Zugriff auf den POP3-Server durch: " + dns +
                         " Es darf nur mit localhost zugegriffen werden.");
            return "Forbidden: Your client with IP " + dns + " is not allowed to access the pop3 server.";
        }
        try {
            // Splits at the last '@', so "a@b@c" gives username "a@b" and server "c"; a user
            // without '@' leaves the username empty and is refused below.
            const auto at = user.rfind('@');
            target.servername = at == std::string::npos ? user : user.substr(at + 1);
            target.username = at == std::string::npos ? std::string() : user.substr(0, at);
            target.password = password;
            // Cleared before the attempt, so after a failed login checkAuthenticated refuses every
            // transaction command.
            authenticated = false;
            if (target.servername.empty() || target.username.empty() || target.password.empty())
                throw ScriptError("No servername, username or password found. Specify destination servername "
                                  "with @ behind the username.");
            client->targetAccountSettings = target;
            client->login();
            authenticated = true;
            return std::nullopt;
        } catch (const std::exception& e) {
            m_module.log("Anmeldung beim POP3-Server fehlgeschlagen.");
            // Any failure, the missing-field ScriptError above included, comes back as the refusal
            // text.
            return std::string(e.what());
        }
    }

    void stat(ReplyWriter& out) override
    {
        textCommand(out, "STAT", [this] { return client->stat(); });
    }
    void list(std::int32_t n, ReplyWriter& out) override
    {
        textCommand(out, "LIST", [this, n] { return client->list(n); });
    }
    void uidl(std::int32_t n, ReplyWriter& out) override
    {
        textCommand(out, "UIDL", [this, n] { return client->uidl(n); });
    }
    // Message text goes out byte for byte, headers of TOP as well as whole
    // messages: 8-bit and UTF-8 headers are legitimate mail.
    void top(std::int32_t n, std::int32_t k, ReplyWriter& out) override
    {
        if (!checkAuthenticated(out))
            return;
        std::string answer;
        try {
            // A client exception is logged and answered with -ERR, and the counters stay
            // untouched.
            answer = client->top(n, k);
        } catch (const std::exception& e) {
            m_module.log(dns + " Fehler in TOP command " + oneLine(e.what()));
            out.write(errorReply(e.what()));
            return;
        }
        writeMessageText(answer, out);
    }

    void retr(std::int32_t n, ReplyWriter& out) override
    {
        if (!checkAuthenticated(out))
            return;
        std::string answer;
        try {
            answer = client->retr(n);
        } catch (const std::exception& e) {
            out.write(errorReply(e.what()));
            return;
        }
        // Counted as the script sent it: everything after the status line.
        const auto statusEnd = answer.find("\r\n");
        // For "+OK\r\nabc" the size is 8 - 3 - 2 = 3 bytes; an answer without CRLF counts its
        // length less one, and never less than zero.
        mailSize = statusEnd == std::string::npos ? std::max<std::int64_t>(0, std::int64_t(answer.size()) - 1)
                                                  : std::int64_t(answer.size() - statusEnd - 2);
        currentMail = n;
        writeMessageText(answer, out);
        // Counted only after the text is written, so a retrieval that threw adds nothing to the
        // totals.
        sumMailCount += 1;
        sumMailSizes += mailSize;
    }

    void dele(std::int32_t n, ReplyWriter& out) override
    {
        if (!checkAuthenticated(out))
            return;
        // Numbers below 1 are refused here, because the engine passes on any integer that parses.
        if (n <= 0)
            return out.write("-ERR No such message.\r\n");
        client->dele(n);
        out.write("+OK marked as deleted.\r\n");
    }

    void rset(ReplyWriter& out) override
    {
        if (!checkAuthenticated(out))
            return;
        try {
            client->rset();
            out.write("+OK\r\n");
        } catch (const std::exception& e) {
            out.write(errorReply(e.what()));
        }
    }

    void quit(ReplyWriter& out) override
    {
        try {
            client->quit();
            out.write("+OK Have a nice day\r\n");
        } catch (const std::exception& e) {
            out.write(errorReply(e.what()));
        }
    }

    void httpRequest(std::string_view word) override
    {
        m_module.log(dns + " hat eine HTTP-Anfrage (" + std::string(word) +
                     ") an den POP3-Server geschickt; Verbindung getrennt.");
    }

    // After STLS the real server is asked for TLS too, on the same port.
    void tlsStarted() override
    {
        target.ssl = true;
        // A login made before the switch to TLS no longer counts.
        authenticated = false;
    }

    const std::string dns;
    const bool peerIsV6;
    const std::uint64_t sequence;
    const TimePoint connected;
    TargetAccountSettings target;
    // Set only by a successful PASS; cleared when a login starts and by tlsStarted.
    bool authenticated = false;
    std::unique_ptr<Pop3ClientClass> client;
    std::int64_t mailSize = 0;
    std::int32_t currentMail = 0;
    // Totals for the whole connection, handed to the statistics when the registration ends.
    std::int64_t sumMailCount = 0;
    std::int64_t sumMailSizes = 0;

private:
    // Trimmed in place and its line end written apart, so a large answer is never copied.
    static void writeMessageText(std::string& answer, ReplyWriter& out)
    {
        trimControlsInPlace(answer);
        out.write(answer);
        out.write("\r\n");
    }

    bool checkAuthenticated(ReplyWriter& out)
    {
        if (!authenticated)
            out.write("-ERR authentification required\r\n");
        return authenticated;
    }

    template <typename Call> void textCommand(ReplyWriter& out, const char* command, Call call)
    {
        if (!checkAuthenticated(out))
            return;
        try {
            std::string answer = call();
            trimControlsInPlace(answer);
            // Unlike message text, STAT, LIST and UIDL answers are forced to 7 bits.
            makeSevenBit(answer);
            answer += "\r\n";
            out.write(answer);
        } catch (const std::exception& e) {
            m_module.log(dns + " Fehler in " + command + " command " + oneLine(e.what()));
            out.write(errorReply(e.what()));
        }
    }

    Pop3ServerModule& m_module;
};

// m_context is declared first and so is initialized first, which lets the synchronizer take its
// dispatcher and statistics receiver; m_switch calls startServers and shutdownServers as enabling
// and port changes need.
Pop3ServerModule::Pop3ServerModule(ServerContext context)
    : m_context(std::move(context)), m_synchronizer(*m_context.dispatcher, *m_context.statistics),
      m_switch([this] { startServers(); }, [this] { shutdownServers(); })
{}

Pop3ServerModule::~Pop3ServerModule()
{
    // Destroys the server explicitly before m_clients, which, being declared later, would
    // otherwise be destroyed first.
    m_server.reset();
}

void Pop3ServerModule::log(const std::string& line) const
{
    if (m_context.log)
        m_context.log(line);
}

void Pop3ServerModule::setPort(int port)
{
    m_switch.setPort(m_port, port);
}

void Pop3ServerModule::setTlsPort(int port)
{
    m_switch.setPort(m_tlsPort, port);
}

void Pop3ServerModule::setListenAddresses(const std::vector<std::string>& addresses)
{
    m_switch.setPort(m_context.listenAddresses, addresses);
}

void Pop3ServerModule::startServers()
{
    try {
        // One TLS context serves the TLS listener and, through the capture in the session lambda,
        // STLS on plain connections.
        const auto tlsContext = makeServerTlsContext(m_context.tlsFiles);
        ListenerConfig plain{plainListener, {}, listenerPort(m_port), nullptr, sendBufferSize};
        ListenerConfig tls{tlsListener, {}, listenerPort(m_tlsPort), tlsContext, sendBufferSize};
        // One config per listen address, the plain ones first and then the TLS ones, each group
        // sharing its listener id.
        auto listeners = listenersOn(m_context.listenAddresses, plain);
        for (auto& config : listenersOn(m_context.listenAddresses, tls))
            listeners.push_back(std::move(config));
        const ServerLimits& limits = m_context.limits;
        m_server = std::make_unique<TcpServer>(
            listeners,
            // The session holds the TLS context for STLS as long as it runs.
            [this, tlsContext](SocketStream& stream, int id) { session(stream, id, *tlsContext); },
            [this](const std::string& line) { log(line); },
            ConnectionLimits{limits.maxConnections, limits.pop3IdleTimeout, limits.tlsHandshakeTimeout});
        // Listeners that could not be opened are logged but do not stop the start;
        // requireListening then checks the two listener ids.
        for (const auto& skipped : m_server->skipped())
            log(skippedListenerText("POP3", skipped.config, skipped.error));
        requireListening(*m_server, {plainListener, tlsListener});
    } catch (const std::exception& e) {
        // The error is shown only when a presenter exists, and shutdownServers leaves m_server
        // empty, so active() reports false.
        if (m_context.presenter)
            messageBox(*m_context.presenter, startFailureText("POP3", e.what()), "Fehler", MsgKind::Error,
                       MsgButtons::Ok);
        shutdownServers();
    }
}

void Pop3ServerModule::shutdownServers()
{
    log("POP3-Server wird heruntergefahren...");
    // Works when no server exists, so it also serves as cleanup after a failed start.
    if (m_server)
        m_server->stop(); // cuts every connection and aborts its script request
    m_server.reset();
    log("POP3-Server wurde heruntergefahren.");
}

void Pop3ServerModule::session(SocketStream& stream, int listenerId, asio::ssl::context& tls)
{
    const std::string port = std::to_string(stream.localPort());
    log(stream.peerAddress() + " hat die Verbindung über Port " + port + " zum POP3-Server aufgebaut.");
    std::unique_ptr<Pop3Connection> connection;
    try {
        // The record is built before anything is sent, so a failure here closes the connection
        // without a greeting.
        connection = std::make_unique<Pop3Connection>(*this, stream, listenerId == tlsListener);
    } catch (const std::exception&) {
        return; // no record: the connection just closes
    }
    // However the session ends: log and hand over the counters.
    ConnectionList<Pop3Connection>::Registration registration(
        m_clients, stream, *connection, [client = connection->client.get()] { client->abort(); },
        [&](Pop3Connection& c) {
            // Runs when the registration goes out of scope; connection is declared before the
            // registration, so it is still alive here.
            log(c.dns + " hat die Verbindung zum POP3-Server über Port " + port + " beendet.");
            m_synchronizer.incPop3Statistic(c.connected, c.sumMailCount, c.sumMailSizes);
        });

    StreamWriter out(stream);
    Pop3Engine engine(*connection, out);
    // Connections on the implicit-TLS listener must not offer or accept STLS.
    if (listenerId == tlsListener)
        engine.setTlsActive();
    engine.greet();
    std::array<char, 65536> buffer;
    for (;;) {
        // A read of 0 bytes ends the session, and so does feed() returning false.
        const std::size_t n = stream.readSome(buffer.data(), buffer.size());
        if (n == 0 || !engine.feed(std::string_view(buffer.data(), n)))
            break;
        // Checked after each feed: the STLS reply is already written and buffered input was
        // dropped, so the next read comes through TLS.
        if (engine.takeTlsRequest()) {
            std::string error;
            if (!stream.startTls(tls, error)) {
                log(tlsFailureText(stream.peerAddress(), stream.localPort(), error));
                break;
            }
            engine.tlsStarted();
        }
    }
    // The idle note is logged only when the stream's overdue state is Idle.
    if (stream.overdue() == SocketStream::Overdue::Idle)
        log(stream.peerAddress() + " hat den POP3-Server " + durationText(stream.idleTimeout()) +
            " lang nicht angesprochen; Verbindung getrennt.");
}

int Pop3ServerModule::getCurrentOpenConnections(std::vector<std::string>& lines) const
{
    int count = 0;
    m_clients.forEach([&](const Pop3Connection& connection) {
        // Each line is the peer address followed directly by "pop3", a tab and a status text.
        lines.push_back(connection.dns + "pop3\tVerbunden mit POP3-Server - empfängt E-Mail");
        ++count;
    });
    return count;
}

int Pop3ServerModule::getCurrentOpenConnections() const
{
    // Counts the registered connections without building any lines.
    return m_clients.size();
}

} // namespace quillex
