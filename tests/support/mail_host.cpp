/*
 * Builds a throwaway mail host for end-to-end tests. NetNamespace makes a network namespace joined
 * to this machine by a veth pair, with one /30 per process. MailHost starts Dovecot and a Python
 * SMTP sink inside that namespace, configured from files written into a temporary folder. The
 * namespace member is declared first, so its address exists before the configuration is written,
 * and the server processes are destroyed before it. Mailbox changes go through doveadm with the
 * same configuration file, and SMTP deliveries are read back from numbered .eml and .meta files
 * that the sink writes into the smtp subfolder.
 */
#include "support/mail_host.h"

#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <sstream>
#include <stdexcept>

namespace quillex::test {
namespace {

// Prefix of every namespace made here; the rest of the name is the creating process id, which
// removeStaleNamespaces reads back.
constexpr const char* kPrefix = "qxe2e";

// Runs a command with a 30-second limit and throws with the joined command line, exit code and
// stderr unless it exits 0; a timeout also fails, since the killed command reports 128 plus the
// signal.
CommandResult mustRun(const std::vector<std::string>& argv, const std::string& input = {})
{
    CommandResult result = runCommand(argv, input, {}, std::chrono::seconds(30));
    if (result.exitCode != 0) {
        std::string command;
        for (const auto& a : argv)
            command += (command.empty() ? "" : " ") + a;
        throw std::runtime_error(command + " failed (" + std::to_string(result.exitCode) +
                                 "): " + result.err);
    }
    return result;
}

// Splits at newlines; a last line without a newline is kept, and an empty text gives no lines.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// Namespaces named after a test process that no longer runs.
void removeStaleNamespaces()
{
    for (const auto& line : lines(runCommand({"ip", "netns", "list"}).out)) {
        // Only the part before the first space is the namespace name; the rest of the line is
        // ignored.
        const std::string name = line.substr(0, line.find(' '));
        if (name.rfind(kPrefix, 0) != 0)
            continue;
        const std::string pid = name.substr(std::string(kPrefix).size());
        // A namespace counts as stale only when its pid has no /proc entry, e.g. qxe2e4242 with no
        // /proc/4242; a name with nothing after the prefix is left alone.
        if (pid.empty() || std::filesystem::exists("/proc/" + pid))
            continue;
        // Its mail servers outlived a killed test process.
        for (const auto& peer : lines(runCommand({"ip", "netns", "pids", name}).out))
            runCommand({"kill", "-9", peer});
        runCommand({"ip", "netns", "del", name});
    }
}

} // namespace

// Checked before any ip command runs, so a caller can skip a test with this reason instead of
// failing; empty means both checks passed.
std::string NetNamespace::unavailableReason()
{
    if (::geteuid() != 0)
        return "network namespaces need root";
    if (!haveProgram("ip"))
        return "the ip tool is missing";
    return {};
}

NetNamespace::NetNamespace()
{
    if (const auto reason = unavailableReason(); !reason.empty())
        throw std::runtime_error(reason);
    // Leftovers of dead test processes are removed before this process picks its names and
    // addresses.
    removeStaleNamespaces();
    const std::string pid = std::to_string(::getpid());
    // All three names carry the pid, e.g. pid 4242 gives namespace qxe2e4242, host link qxh4242
    // and peer qxm4242.
    m_name = kPrefix + pid;
    m_hostLink = "qxh" + pid;
    const std::string peer = "qxm" + pid;

    // One /30 of 198.18.0.0/16 per process, so that test processes running
    // side by side never route to each other's mail host.
    const std::string used = runCommand({"ip", "-o", "-4", "addr", "show"}).out;
    int index = ::getpid() % 16384;
    std::string host;
    // Probes successive indices, wrapping at 16384, until neither address is in use; if every pair
    // is taken, the last one probed is kept.
    for (int tries = 0; tries < 16384; ++tries, index = (index + 1) % 16384) {
        const std::string base = "198.18." + std::to_string(index / 64) + ".";
        host = base + std::to_string(index % 64 * 4 + 1);
        m_inside = base + std::to_string(index % 64 * 4 + 2);
        if (used.find(" " + host + "/") == std::string::npos &&
            used.find(" " + m_inside + "/") == std::string::npos)
            break;
    }
    // The namespace must exist before the peer end can be moved into it.
    mustRun({"ip", "netns", "add", m_name});
    try {
        mustRun({"ip", "link", "add", m_hostLink, "type", "veth", "peer", "name", peer});
        mustRun({"ip", "link", "set", peer, "netns", m_name});
        mustRun({"ip", "addr", "add", host + "/30", "dev", m_hostLink});
        mustRun({"ip", "link", "set", m_hostLink, "up"});
        // Once moved, the peer is only visible inside the namespace, so its address and link state
        // are set there, along with loopback.
        mustRun(exec({"ip", "addr", "add", m_inside + "/30", "dev", peer}));
        mustRun(exec({"ip", "link", "set", peer, "up"}));
        mustRun(exec({"ip", "link", "set", "lo", "up"}));
    } catch (...) {
        runCommand({"ip", "link", "del", m_hostLink});
        runCommand({"ip", "netns", "del", m_name});
        throw;
    }
}

NetNamespace::~NetNamespace()
{
    // Exit codes are ignored, so an interface that is already gone does not stop the namespace
    // deletion.
    runCommand({"ip", "link", "del", m_hostLink});
    runCommand({"ip", "netns", "del", m_name});
}

// Only builds the command line (ip netns exec NAME followed by argv) for runCommand or
// ChildProcess; nothing is run here.
std::vector<std::string> NetNamespace::exec(std::vector<std::string> argv) const
{
    argv.insert(argv.begin(), {"ip", "netns", "exec", m_name});
    return argv;
}

// m_dir is declared before m_certificate, so the folder exists when the certificate is written
// into it.
MailHost::MailHost() : m_certificate(TestCertificate::create(m_dir.path()))
{
    const auto dir = m_dir.path().string();
    // Dovecot drops to "nobody" for the mailbox and to its own users for the
    // login processes: they must reach the folder.
    ::chmod(dir.c_str(), 0755);
    // run and state hold Dovecot's base and state folders, mail the mailbox homes, smtp the sink's
    // stored deliveries.
    for (const char* sub : {"run", "state", "mail", "smtp"})
        std::filesystem::create_directories(m_dir / sub);
    ::chmod((m_dir / "mail").c_str(), 0777);
    // One passwd-file line, user:{PLAIN}password, read through the scheme=PLAIN passdb below.
    writeFile(m_dir / "users", std::string(user) + ":{PLAIN}" + password + "\n");
    const std::string a = address();
    // The pid in instance_name keeps parallel test processes' Dovecot instances apart. Both
    // listeners bind only to the namespace address, and plaintext auth with no failure delay lets
    // tests log in over plain POP3 without waiting.
    writeFile(m_dir / "dovecot.conf",
              "base_dir = " + dir +
                  "/run\n"
                  "state_dir = " +
                  dir +
                  "/state\n"
                  "instance_name = quillex-e2e-" +
                  std::to_string(::getpid()) +
                  "\n"
                  "log_path = " +
                  dir +
                  "/dovecot.log\n"
                  "protocols = pop3\n"
                  "listen = " +
                  a +
                  "\n"
                  "ssl = yes\n"
                  "ssl_cert = <" +
                  m_certificate.certificate.string() +
                  "\n"
                  "ssl_key = <" +
                  m_certificate.key.string() +
                  "\n"
                  "disable_plaintext_auth = no\n"
                  "auth_mechanisms = plain login\n"
                  "auth_failure_delay = 0\n"
                  "mail_max_userip_connections = 100\n"
                  "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN " +
                  dir +
                  "/users\n}\n"
                  "userdb {\n  driver = static\n  args = uid=nobody gid=nogroup home=" +
                  dir +
                  "/mail/%u\n}\n"
                  "mail_location = maildir:~/Maildir\n"
                  "service pop3-login {\n"
                  "  inet_listener pop3 {\n    address = " +
                  a +
                  "\n    port = 110\n  }\n"
                  "  inet_listener pop3s {\n    address = " +
                  a +
                  "\n    port = 995\n    ssl = yes\n  }\n"
                  "}\n");
    ProcessOptions options;
    options.logFile = m_dir / "dovecot.out";
    // -F keeps Dovecot in the foreground, so the child process is the server itself and stopping
    // it stops the server.
    m_dovecot = std::make_unique<ChildProcess>(
        m_namespace.exec({"dovecot", "-F", "-c", (m_dir / "dovecot.conf").string()}), options);

    options.logFile = m_dir / "smtp.log";
    // The sink gets its listen address, the folder for deliveries, the certificate and key, and
    // the credentials to accept.
    m_smtp = std::make_unique<ChildProcess>(
        m_namespace.exec({"/usr/bin/python3", std::string(QUILLEX_TEST_DIR) + "/support/smtp_sink.py", a,
                          (m_dir / "smtp").string(), m_certificate.certificate.string(),
                          m_certificate.key.string(), user, password}),
        options);
    // Ready only when every POP3 and SMTP port accepts connections; each port gets up to 20
    // seconds, and the error includes both logs.
    for (int port : {110, 995, 25, 465, 587})
        if (!waitFor([&] { return portOpen(port, a); }, std::chrono::seconds(20)))
            throw std::runtime_error("the mail host did not listen on " + a + ":" + std::to_string(port) +
                                     "\n" + dovecotLog() + smtpLog());
}

MailHost::~MailHost() = default;

// The same configuration file makes doveadm reach this instance; any nonzero exit throws through
// mustRun.
CommandResult MailHost::doveadm(std::vector<std::string> args, const std::string& input) const
{
    args.insert(args.begin(), {"doveadm", "-c", (m_dir / "dovecot.conf").string()});
    return mustRun(args, input);
}

void MailHost::resetMailbox(const std::vector<std::string>& messages)
{
    // The mailbox is emptied, then messages are saved in list order, so list entry n becomes POP3
    // message n.
    doveadm({"expunge", "-u", user, "mailbox", "INBOX", "all"});
    for (const auto& message : messages)
        doveadm({"save", "-u", user}, message);
}

void MailHost::deleteBySubject(const std::string& subject)
{
    doveadm({"expunge", "-u", user, "mailbox", "INBOX", "header", "Subject", subject});
}

std::vector<std::string> MailHost::subjects() const
{
    std::vector<std::string> out;
    // Keeps only lines starting with "hdr.subject: " and drops those 13 characters.
    for (const auto& line : lines(doveadm({"fetch", "-u", user, "hdr.subject", "mailbox", "INBOX"}).out))
        if (line.rfind("hdr.subject: ", 0) == 0)
            out.push_back(line.substr(13));
    return out;
}

std::string MailHost::fetchDirect(int n) const
{
    // Reads the message over POP3 without the code under test; only stdout is returned and the
    // exit code is not checked, so a failure gives an empty or partial string.
    return runCommand({"curl", "-sS", "--max-time", "30", "-u", std::string(user) + ":" + password,
                       "pop3://" + address() + "/" + std::to_string(n)})
        .out;
}

std::vector<Delivery> MailHost::deliveries() const
{
    std::vector<Delivery> out;
    // Deliveries are numbered from 1; the scan stops at the first missing n.eml.
    for (int n = 1; std::filesystem::exists(m_dir / "smtp" / (std::to_string(n) + ".eml")); ++n) {
        Delivery d;
        // Each meta line is "key value"; rcpt may repeat, a line without a space gives an empty
        // value, and unknown keys are ignored.
        for (const auto& line : lines(readFile(m_dir / "smtp" / (std::to_string(n) + ".meta")))) {
            const auto space = line.find(' ');
            const std::string key = line.substr(0, space);
            const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
            if (key == "from")
                d.mailFrom = value;
            else if (key == "rcpt")
                d.rcptTos.push_back(value);
            else if (key == "login")
                d.login = value;
            else if (key == "tls")
                d.tls = value == "1";
            else if (key == "port")
                d.port = std::stoi(value);
        }
        d.content = readFile(m_dir / "smtp" / (std::to_string(n) + ".eml"));
        out.push_back(std::move(d));
    }
    return out;
}

bool MailHost::waitForDeliveries(std::size_t count) const
{
    // Polls the stored files for up to 30 seconds; true once at least count of them exist.
    return waitFor([&] { return deliveries().size() >= count; }, std::chrono::seconds(30));
}

void MailHost::clearDeliveries()
{
    // Emptying the folder makes numbering start again at 1 for the next deliveries.
    for (const auto& entry : std::filesystem::directory_iterator(m_dir / "smtp"))
        std::filesystem::remove(entry.path());
}

std::string MailHost::dovecotLog() const
{
    // Dovecot's own log file, followed by what the process wrote to stdout and stderr.
    return readFile(m_dir / "dovecot.log") + readFile(m_dir / "dovecot.out");
}

std::string MailHost::smtpLog() const
{
    return readFile(m_dir / "smtp.log");
}

} // namespace quillex::test
