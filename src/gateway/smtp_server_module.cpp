/*
 * Runs the local SMTP server that takes mail from mail programs and passes it on to a real server
 * through SmtpClientClass. start() opens a main listener and, when their ports differ, a
 * submission listener and an implicit-TLS listener. Each accepted socket runs session(), which
 * builds an SmtpConnection, registers it in m_clients and feeds the socket's bytes to an
 * SmtpEngine. SmtpConnection answers the engine's callbacks: the AUTH LOGIN user name and password
 * name the real account, and each received message is sent with the sender and recipients
 * collected for it. Counters and per-connection status go to the statistics synchronizer and the
 * connection list.
 */
#include "gateway/smtp_server_module.h"

#include "gateway/local_address.h"
#include "gateway/mail_header.h"
#include "gateway/phpmail_rewrite.h"
#include "gateway/quillex_client.h"
#include "gateway/server_text.h"
#include "gateway/smtp_engine.h"
#include "gateway/socket_stream.h"
#include "gateway/stream_writer.h"
#include "gateway/tcp_server.h"
#include "util/ascii.h"
#include "util/email_address.h"

#include <algorithm>
#include <array>
#include <tuple>

namespace quillex {

namespace {

enum ListenerId { mainListener = 0, submissionListener = 1, tlsListener = 2 };

} // namespace

// One accepted connection: its record and the handlers of its events.
class SmtpConnection final : public SmtpHandler {
public:
    SmtpConnection(SmtpServerModule& module, const SocketStream& stream, int listenerId)
        : dns(stream.peerAddress()), peerIsV6(stream.peerIsV6()), sequence(stream.sequence()),
          connected(std::chrono::system_clock::now()), m_module(module),
          m_defaultType(module.m_useSmtp ? AccountType::Smtp : AccountType::PhpMail)
    {
        target.accountType = m_defaultType;
        // The real server's port follows the one the mail program chose: 25
        // (TLS once the mail program starts it), 587 with STARTTLS, 465 with TLS.
        target.port = listenerId == submissionListener ? 587 : listenerId == tlsListener ? 465 : 25;
        target.ssl = listenerId != mainListener;
        client = std::make_unique<SmtpClientClass>(module.m_context.prompt);
        client->watchLocalPeer(stream.nativeHandle()); // a mail program that hangs up ends its request
        if (module.m_context.scriptConnection)
            client->setScriptConnection(module.m_context.scriptConnection());
    }

    LoginResult userLogin(const std::string& user, const std::string& password, bool tlsActive) override
    {
        // Only a local peer may log in. The raw Forbidden line goes out before the engine's 535
        // reply.
        if (!isLocalAddress(dns, peerIsV6)) {
            m_module.log("Nicht erlaubter Zugriff auf den SMTP-Server durch: " + dns +
                         ". Es darf nur mit localhost zugegriffen werden.");
            return {false, "Forbidden: Your client with IP " + dns + " is not allowed to send mail."};
        }
        setStatus("Authentify");
        if (user.empty() || password.empty()) {
            // The password never goes into the log.
            m_module.log("Zugriff auf den SMTP-Server durch " + dns +
                         " wegen Authentifizierungsfehler verboten; UserName: " + user +
                         " Passwort: " + (password.empty() ? "" : "***"));
            return {false, {}};
        }
        // TLS on this connection turns ssl on for the real server too; nothing in this method
        // turns it off.
        if (tlsActive)
            target.ssl = true;
        // Split at the last '@': "a@b@host" gives user "a@b" and server "host". A name without '@'
        // becomes the server name with an empty user, so the login fails below.
        const auto at = user.rfind('@');
        target.servername = at == std::string::npos ? user : user.substr(at + 1);
        target.username = at == std::string::npos ? std::string() : user.substr(0, at);
        target.password = password;
        // Decided afresh at every login, so an earlier refused one leaves no trace.
        target.accountType =
            toLowerAscii(target.servername) == "phpmail" ? AccountType::PhpMail : m_defaultType;
        client->targetAccountSettings = target;
        // The engine stores this result as its own login state, and the other callbacks check this
        // flag again.
        authenticated = !target.servername.empty() && !target.username.empty() && !target.password.empty();
        return {authenticated, {}};
    }

    bool mailFrom(const std::string& address) override
    {
        if (!authenticated) {
            logUnauthenticated();
            return false;
        }
        mailFromAddress = address;
        rcptsInfo.clear();
        return true;
    }

    RcptResult rcptTo(const std::string& address) override
    {
        if (!authenticated) {
            logUnauthenticated();
            return RcptResult::RelayDenied;
        }
        if (!isValidEMailAddress(address))
            return RcptResult::Invalid;
        // Stored lower-cased; the engine counts only the accepted ones.
        rcptsInfo.push_back(toLowerAscii(address));
        return RcptResult::Accepted;
    }

    bool messageReceived(std::string message) override
    {
        bool sent = false;
        if (!authenticated) {
            logUnauthenticated();
        } else {
            setStatus("Sends a message to queue");
            m_module.log(dns + " versucht eine E-Mail mit einer Größe von " + std::to_string(message.size()) +
                         " Byte zu versenden.");
            sent = send(message);
        }
        // The next message starts with no sender and no recipients.
        mailFromAddress.clear();
        rcptsInfo.clear();
        return sent;
    }

    void tlsStarted() override
    {
        // Forgets the login so it must be made again under TLS. target keeps the old account data
        // until the next login replaces it.
        authenticated = false;
        mailFromAddress.clear();
        rcptsInfo.clear();
    }

    void httpRequest(std::string_view word) override
    {
        m_module.log(dns + " hat eine HTTP-Anfrage (" + std::string(word) +
                     ") an den SMTP-Server geschickt; Verbindung getrennt.");
    }

    void setStatus(const std::string& text)
    {
        std::lock_guard lock(m_module.m_clients.mutex());
        status = text;
    }

    const std::string dns;
    const bool peerIsV6;
    const std::uint64_t sequence;
    const TimePoint connected;
    std::string status = "Connected"; // guarded by the module's list lock
    TargetAccountSettings target;
    std::unique_ptr<SmtpClientClass> client;
    std::vector<std::string> rcptsInfo;
    std::string mailFromAddress;
    bool authenticated = false;
    std::int64_t statEMailCount = 0;
    std::int64_t statEMailSize = 0;

private:
    bool send(std::string& message)
    {
        std::string subject;
        try {
            const MailHeaderInfo header = parseMailHeader(message);
            subject = header.decodedSubject;
            // For PhpMail accounts the message is rewritten before sending.
            if (target.accountType == AccountType::PhpMail)
                rewriteForPhpMail(message, rcptsInfo, header);
            const std::string answer =
                client->sendMail(mailFromAddress, rcptsInfo, header.rawSubject, message);
            // Counts as sent only when the answer contains "250 " and nowhere contains "-ERR ".
            if (answer.find("250 ") != std::string::npos && answer.find("-ERR ") == std::string::npos) {
                m_module.log("E-Mail mit Betreff \"" + subject + "\" versendet.");
                // These counters stay on the connection and are handed to the synchronizer when
                // the session ends.
                statEMailCount += 1;
                statEMailSize += static_cast<std::int64_t>(message.size());
                m_module.m_synchronizer.updateStatistics();
                return true;
            }
            m_module.log("E-Mail mit Betreff \"" + subject +
                         "\" NICHT versendet, Fehler: " + trimControls(answer));
        } catch (const std::exception& e) {
            m_module.log("Fehler beim Versand der E-Mail, Fehler: \"" + trimControls(e.what()) + "\".");
        }
        return false;
    }

    void logUnauthenticated()
    {
        m_module.log(dns + " versucht eine E-Mail ohne gültige Authentifizierung zu versenden.");
    }

    SmtpServerModule& m_module;
    const AccountType m_defaultType;
};

SmtpServerModule::SmtpServerModule(ServerContext context)
    : m_context(std::move(context)), m_synchronizer(*m_context.dispatcher, *m_context.statistics),
      m_switch([this] { start(); }, [this] { disconnect(); })
{}

SmtpServerModule::~SmtpServerModule()
{
    // Destroys the server first, while the members its callbacks use still exist.
    m_server.reset();
}

void SmtpServerModule::log(const std::string& line) const
{
    if (m_context.log)
        m_context.log(line);
}

void SmtpServerModule::setPort(int port)
{
    m_switch.setPort(m_port, port);
}

void SmtpServerModule::setSubmissionPort(int port)
{
    m_switch.setPort(m_submissionPort, port);
}

void SmtpServerModule::setTlsPort(int port)
{
    m_switch.setPort(m_tlsPort, port);
}

void SmtpServerModule::setListenAddresses(const std::vector<std::string>& addresses)
{
    m_switch.setPort(m_context.listenAddresses, addresses);
}

void SmtpServerModule::start()
{
    try {
        // The TLS context is made on the first start only and kept for later restarts.
        if (!m_tls)
            m_tls = makeServerTlsContext(m_context.tlsFiles);
        const auto& addresses = m_context.listenAddresses;
        auto listeners = listenersOn(addresses, {mainListener, {}, listenerPort(m_port), nullptr, 0});
        // The submission ports are offered besides: one that is the main port,
        // or the other one, or that cannot listen is left out.
        std::vector<int> besides;
        for (const auto& [id, port, tls] : {std::tuple{int(submissionListener), m_submissionPort, false},
                                            std::tuple{int(tlsListener), m_tlsPort, true}}) {
            // Example: with a main port of 587, a submission port of 587 and a TLS port of 465,
            // the submission listener is left out and 465 is opened. A TLS port equal to the
            // submission port is left out as a repeat.
            if (port == m_port || std::find(besides.begin(), besides.end(), port) != besides.end()) {
                log("SMTP-Server: Port " + std::to_string(port) +
                    " ist schon ein Port dieses Servers; dort lauscht kein zweiter.");
                continue;
            }
            besides.push_back(port);
            ListenerConfig config{
                id, {}, listenerPort(port), tls ? m_tls : nullptr, 0, ListenerConfig::IfUnusable::Skip};
            for (auto& listener : listenersOn(addresses, config))
                listeners.push_back(std::move(listener));
        }
        const ServerLimits& limits = m_context.limits;
        m_server = std::make_unique<TcpServer>(
            listeners,
            // The session holds the TLS context for STARTTLS as long as it runs.
            [this, tlsContext = m_tls](SocketStream& stream, int id) { session(stream, id, *tlsContext); },
            [this](const std::string& line) { log(line); },
            ConnectionLimits{limits.maxConnections, limits.smtpIdleTimeout, limits.tlsHandshakeTimeout});
        for (const auto& skipped : m_server->skipped())
            log(skippedListenerText("SMTP", skipped.config, skipped.error));
        // Only the main listener is required.
        requireListening(*m_server, {mainListener});
    } catch (const std::exception& e) {
        // Any failure here is shown to the user when a presenter exists, and whatever was opened
        // is closed.
        if (m_context.presenter)
            messageBox(*m_context.presenter, startFailureText("SMTP", e.what()), "Fehler", MsgKind::Error,
                       MsgButtons::Ok);
        disconnect();
    }
}

void SmtpServerModule::disconnect()
{
    if (m_server)
        m_server->stop(); // cuts every connection and aborts its script request
    m_server.reset();
}

void SmtpServerModule::session(SocketStream& stream, int listenerId, asio::ssl::context& tls)
{
    const std::string port = std::to_string(stream.localPort());
    log(stream.peerAddress() + " hat die Verbindung über Port " + port + " zum SMTP-Server aufgebaut.");
    std::unique_ptr<SmtpConnection> connection;
    try {
        // If the record cannot be built, the session ends with only the connect line logged.
        connection = std::make_unique<SmtpConnection>(*this, stream, listenerId);
    } catch (const std::exception&) {
        return;
    }
    // However the session ends: hand over the counters. A connection error
    // logs its own line instead of the usual one.
    std::string errorText;
    // The registration lasts to the end of this function, so its end handler runs after the loop
    // and the idle message. Its abort handler lets the list cut off the client's request in
    // progress.
    ConnectionList<SmtpConnection>::Registration registration(
        m_clients, stream, *connection, [client = connection->client.get()] { client->abort(); },
        [&](SmtpConnection& c) {
            if (errorText.empty())
                log(c.dns + " hat die Verbindung zum SMTP-Server über Port " + port + " beendet.");
            else
                log(c.dns + " Server Exception: " + errorText);
            m_synchronizer.incSmtpStatistic(c.connected, c.statEMailCount, c.statEMailSize);
        });

    StreamWriter out(stream);
    SmtpEngine engine(*connection, out);
    // The implicit-TLS listener's stream already runs TLS, so the engine refuses STARTTLS there.
    if (listenerId == tlsListener)
        engine.setTlsActive();
    engine.greet();
    std::array<char, 65536> buffer;
    for (;;) {
        const std::size_t n = stream.readSome(buffer.data(), buffer.size());
        if (n == 0)
            break;
        const auto action = engine.feed(std::string_view(buffer.data(), n));
        if (action == SmtpEngine::Action::Close)
            break;
        if (action == SmtpEngine::Action::StartTls) {
            // A failed handshake leaves errorText set, so the end handler logs it as a server
            // exception.
            if (!stream.startTls(tls, errorText)) {
                if (errorText.empty())
                    errorText = "TLS handshake failed";
                log(tlsFailureText(stream.peerAddress(), stream.localPort(), errorText));
                break;
            }
            // The engine and the connection forget the greeting, login and transaction before the
            // client's next command.
            engine.tlsStarted();
        }
    }
    // Checked after the loop to tell an idle timeout apart from a normal end.
    if (stream.overdue() == SocketStream::Overdue::Idle)
        log(stream.peerAddress() + " hat den SMTP-Server " + durationText(stream.idleTimeout()) +
            " lang nicht angesprochen; Verbindung getrennt.");
}

int SmtpServerModule::getOpenConnections() const
{
    return m_clients.size();
}

int SmtpServerModule::getCurrentOpenConnections(std::vector<std::string>& lines) const
{
    // Returns how many lines it appended; lines already in the vector stay.
    int count = 0;
    m_clients.forEach([&](const SmtpConnection& connection) {
        lines.push_back(connection.dns + "smtp\tVerbunden mit SMTP-Server - " + connection.status);
        ++count;
    });
    return count;
}

} // namespace quillex
