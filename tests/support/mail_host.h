#pragma once

#include "support/process.h"
#include "support/sandbox.h"
#include "support/tls_tunnel.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quillex::test {

// A network namespace of this process with a veth pair to it, so that peers
// can listen on the standard mail ports (110, 995, 25, 465) without meeting
// the gateway or anything else on this machine. Names and the /30 subnet are
// made from the process id; namespaces left behind by test processes that
// died are removed first. Needs root and the ip tool.
class NetNamespace {
public:
    NetNamespace();
    ~NetNamespace();
    NetNamespace(const NetNamespace&) = delete;
    NetNamespace& operator=(const NetNamespace&) = delete;

    const std::string& name() const { return m_name; }
    // The address inside the namespace; reachable from this machine.
    const std::string& address() const { return m_inside; }
    // argv run inside the namespace.
    std::vector<std::string> exec(std::vector<std::string> argv) const;

    // Why the namespace cannot be made here (not root, no ip tool), or empty.
    static std::string unavailableReason();

private:
    std::string m_name;
    std::string m_hostLink;
    std::string m_inside;
};

// One stored SMTP delivery of the mail host.
struct Delivery {
    std::string mailFrom;
    std::vector<std::string> rcptTos;
    std::string login;
    bool tls = false;
    int port = 0;        // where the mail host took it
    std::string content; // CR LF, dot-unstuffed
};

// A mail host in its own namespace: Dovecot with POP3 on 110 and POP3S on 995
// and one mailbox (user "u", password "p"), and an SMTP server (aiosmtpd) on
// 25 and 587 with STARTTLS and on 465 with implicit TLS, all asking for AUTH
// (user "u", password "p"), storing every message it takes.
class MailHost {
public:
    MailHost();
    ~MailHost();

    const std::string& address() const { return m_namespace.address(); }
    static constexpr const char* user = "u";
    static constexpr const char* password = "p";

    // Empties the mailbox and stores the messages in this order (1, 2, ...).
    void resetMailbox(const std::vector<std::string>& messages);
    // Deletes the message with this Subject, as another mail program would.
    void deleteBySubject(const std::string& subject);
    // Subjects of the messages left, in mailbox order.
    std::vector<std::string> subjects() const;
    // What Dovecot's own POP3 server sends for message n (curl, without the status line).
    std::string fetchDirect(int n) const;

    std::vector<Delivery> deliveries() const;
    bool waitForDeliveries(std::size_t count) const;
    void clearDeliveries();

    std::string dovecotLog() const;
    std::string smtpLog() const;

private:
    CommandResult doveadm(std::vector<std::string> args, const std::string& input = {}) const;

    NetNamespace m_namespace;
    TempDir m_dir;
    TestCertificate m_certificate;
    std::unique_ptr<ChildProcess> m_dovecot;
    std::unique_ptr<ChildProcess> m_smtp;
};

} // namespace quillex::test
