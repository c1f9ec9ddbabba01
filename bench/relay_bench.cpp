// How much the gateway costs compared with talking to the script directly.
// Starts PHP with the tests' mailbox stand-in script and the real
// quillex-gateway, then measures, each against a reference taken in the same
// run on the same script:
//   1. RETR of a large message through the gateway vs. the same POP3_RETR POST made directly;
//   2. the same message sent through the gateway's SMTP server vs. the same SMTP_SENDMAIL POST;
//   3. the extra peak memory of a freshly started gateway during its first transfer of 1 and 2,
//      against the message size;
//   4. many concurrent POP3 sessions through the gateway vs. the same requests made directly.
// Usage: relay_bench [message MiB (20)] [sessions (100)] [session message KiB (100)] [rounds (5)]

#include "bench/gateway_process.h"
#include "support/php_server.h"
#include "support/sandbox.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace quillex;
using Clock = std::chrono::steady_clock;

namespace {

// A blocking connection to one of the gateway's servers.
class Connection {
public:
    explicit Connection(int port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            throw std::runtime_error("cannot connect to port " + std::to_string(port));
    }
    // Closing the socket in the destructor ends the session even when a step throws before QUIT is
    // sent.
    ~Connection() { ::close(m_fd); }

    void send(std::string_view bytes)
    {
        // ::send may take fewer bytes than offered, so the loop drops what went out and sends the
        // rest; MSG_NOSIGNAL makes a peer that has closed return an error instead of raising
        // SIGPIPE, and both 0 and -1 throw.
        while (!bytes.empty()) {
            const ssize_t n = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0)
                throw std::runtime_error("connection lost while sending");
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    // Reads until the received bytes end with the marker; returns them.
    std::string readUntil(std::string_view marker)
    {
        std::string data;
        char buffer[1 << 16];
        // The marker is tested against the end of all bytes so far, so the read stops only when
        // the last received byte completes it; with "\r\n.\r\n" that is the end of a whole
        // multi-line answer.
        while (!data.ends_with(marker)) {
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            // A closed or failed connection throws, showing at most the first 200 bytes received
            // so the server's last reply is visible.
            if (n <= 0)
                throw std::runtime_error("connection lost, received: " + data.substr(0, 200));
            data.append(buffer, static_cast<std::size_t>(n));
        }
        return data;
    }
    // Only for commands answered by one line; LIST and RETR answers must be read with the dot
    // terminator instead.
    std::string command(const std::string& line)
    {
        send(line + "\r\n");
        return readUntil("\r\n");
    }

private:
    int m_fd = -1;
};

// libcurl write callback: appends each chunk to the std::string given as CURLOPT_WRITEDATA and
// returns the full size * count, since a smaller return makes libcurl abort the transfer.
std::size_t writeBody(char* data, std::size_t size, std::size_t count, void* user)
{
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// Direct form POSTs, as the gateway's script client makes them: one handle
// per session, so a connection the server keeps open is used again.
class Poster {
public:
    // Each Poster owns one easy handle, used again by every post() call, so part 3's threads each
    // keep one connection for their four requests.
    explicit Poster(const std::string& url) : m_curl(curl_easy_init())
    {
        m_headers = curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded");
        // The script client sends no "Expect: 100-continue" either.
        m_headers = curl_slist_append(m_headers, "Expect:");
        curl_easy_setopt(m_curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(m_curl, CURLOPT_HTTPHEADER, m_headers);
        curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, writeBody);
    }
    // The header list must outlive every perform on the handle, so it is freed only here, after
    // the handle.
    ~Poster()
    {
        curl_easy_cleanup(m_curl);
        curl_slist_free_all(m_headers);
    }
    std::string post(const std::string& body)
    {
        std::string answer;
        // CURLOPT_POSTFIELDS does not copy, so body must stay alive until curl_easy_perform
        // returns; the explicit size sends bodies that contain zero bytes whole.
        curl_easy_setopt(m_curl, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(m_curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        // Pointing WRITEDATA at this call's local string each time keeps a reused handle from
        // appending to an earlier answer.
        curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, &answer);
        const CURLcode code = curl_easy_perform(m_curl);
        // Only libcurl errors throw; an HTTP error status still comes back as answer text.
        if (code != CURLE_OK)
            throw std::runtime_error(std::string("direct POST failed: ") + curl_easy_strerror(code));
        return answer;
    }

private:
    CURL* m_curl;
    curl_slist* m_headers;
};

// One request on a new handle, so each direct reference request in parts 1 and 2 opens its own
// connection.
std::string post(const std::string& url, const std::string& body)
{
    return Poster(url).post(body);
}

// Text lines of 76 random letters: a message as mail programs send it.
std::string makeMessage(std::size_t size)
{
    // The fixed seed gives the same bytes for the same size on every call; whole 78-byte lines are
    // added until size is reached, so for size 100 the 46-byte header plus one line gives 124
    // bytes, always ending in CRLF with no line starting with a dot.
    std::mt19937 random(42);
    std::string message = "From: a@x.org\r\nTo: b@y.org\r\nSubject: large\r\n\r\n";
    while (message.size() < size) {
        for (int i = 0; i < 76; ++i)
            message.push_back(static_cast<char>('a' + random() % 26));
        message += "\r\n";
    }
    return message;
}

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Taken by value so the caller's order is kept; for an even count the upper middle is returned,
// e.g. index 2 of 4.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The script's request bodies, newest last.
std::vector<std::filesystem::path> recorded(const std::filesystem::path& web)
{
    std::vector<std::filesystem::path> files;
    // Numbering starts at 1 and stops at the first missing number, so the list is in recording
    // order and .back() is the latest request.
    for (int n = 1; std::filesystem::exists(web / "rec" / (std::to_string(n) + ".body")); ++n)
        files.push_back(web / "rec" / (std::to_string(n) + ".body"));
    return files;
}

// Emptying rec restarts the numbering at 1, so after one transfer recorded(web).back() is that
// transfer's request.
void clearRecorded(const std::filesystem::path& web)
{
    std::filesystem::remove_all(web / "rec");
    std::filesystem::create_directories(web / "rec");
}

// The mailbox holds only 1.eml, the message that "RETR 1" fetches.
void setMailbox(const std::filesystem::path& web, const std::string& message)
{
    std::filesystem::remove_all(web / "mbox");
    std::filesystem::create_directories(web / "mbox");
    test::writeFile(web / "mbox" / "1.eml", message);
}

// One row of the final table; atMost picks whether value must stay at or below goal or reach it.
struct Result {
    std::string name;
    double value;
    double goal;
    bool atMost; // value must not exceed goal (else: must reach it)
};

} // namespace

int main(int argc, char** argv)
{
    // Shifting by 20 turns MiB into bytes: the default 20 gives 20971520; std::stoul throws on
    // text that is no number.
    const std::size_t messageSize = (argc > 1 ? std::stoul(argv[1]) : 20) << 20;
    const int sessions = argc > 2 ? std::stoi(argv[2]) : 100;
    // Shifting by 10 turns KiB into bytes: the default 100 gives 102400.
    const std::size_t sessionMessageSize = (argc > 3 ? std::stoul(argv[3]) : 100) << 10;
    const int rounds = argc > 4 ? std::stoi(argv[4]) : 5;
    // Global init must come before part 3's threads create easy handles at the same time.
    curl_global_init(CURL_GLOBAL_ALL);

    test::TempDir webDir;
    const std::filesystem::path web = webDir.path();
    // The script runs from a temporary web root with the rec, ctl and mbox folders it reads and
    // writes.
    std::filesystem::copy_file(std::filesystem::path(QUILLEX_TEST_DIR) / "gateway/php/servers/quillex.php",
                               web / "quillex.php");
    for (const char* dir : {"rec", "ctl", "mbox"})
        std::filesystem::create_directories(web / dir);
    test::PhpServer php(web);
    const std::string scriptUrl = php.url("/quillex.php");

    // The long-lived gateway for all timed rounds gets the folder URL, while direct requests go to
    // the script's own URL.
    bench::GatewayProcess gateway(php.url("/"));
    std::vector<Result> results;
    const std::string message = makeMessage(messageSize);
    std::printf("message %zu bytes, %d rounds each, median times\n", message.size(), rounds);

    // 1. RETR.
    {
        setMailbox(web, message);
        std::vector<double> viaGateway, direct;
        std::int64_t peak = 0;
        // Memory first, on a gateway that has not moved a byte yet: a process
        // that already held a large message keeps its heap, and its growth
        // over that would understate the peak.
        const auto retr = [&](bench::GatewayProcess& g, std::int64_t* peakGrowth, double* elapsed) {
            Connection c(g.pop3Port());
            // The greeting is read first so each later reply belongs to its command.
            c.readUntil("\r\n");
            c.command("USER u@mail.example.org");
            c.command("PASS pw");
            // The peak is reset after login, so it covers only the RETR transfer.
            if (peakGrowth)
                g.resetPeak();
            // Timing runs from sending RETR to the arrival of the terminating dot line.
            const auto start = Clock::now();
            c.send("RETR 1\r\n");
            const std::string reply = c.readUntil("\r\n.\r\n");
            if (elapsed)
                *elapsed = seconds(Clock::now() - start);
            if (peakGrowth)
                *peakGrowth = g.peakGrowth();
            // The reply holds the status line and the message, so anything shorter means the
            // message did not arrive whole.
            if (reply.size() < message.size())
                throw std::runtime_error("RETR reply too short");
            c.command("QUIT");
            return reply;
        };
        {
            // The fresh gateway serves one measured RETR and stops when this block ends; clearing
            // its recordings keeps them out of the timed rounds.
            bench::GatewayProcess fresh(php.url("/"));
            retr(fresh, &peak, nullptr);
            clearRecorded(web);
        }
        for (int round = 0; round < rounds; ++round) {
            double elapsed = 0;
            const std::string reply = retr(gateway, nullptr, &elapsed);
            viaGateway.push_back(elapsed);

            // Replaying the gateway's own POP3_RETR request from this round times the script alone
            // on the same request.
            const std::string body = test::readFile(recorded(web).back());
            const auto directStart = Clock::now();
            const std::string answer = post(scriptUrl, body);
            direct.push_back(seconds(Clock::now() - directStart));
            // The direct answer may be at most 2 bytes shorter than the gateway's reply.
            if (answer.size() + 2 < reply.size())
                throw std::runtime_error("direct RETR answer too short");
            clearRecorded(web);
        }
        std::printf("RETR:  gateway %.3f s, direct %.3f s\n", median(viaGateway), median(direct));
        // The peak goal allows growth up to three times the message, e.g. 60 MiB for the default
        // 20 MiB.
        results.push_back({"RETR time ratio", median(viaGateway) / median(direct), 2.3, true});
        results.push_back(
            {"RETR extra peak memory / message size", double(peak) / double(message.size()), 3.0, true});
    }

    // 2. SMTP.
    {
        std::vector<double> viaGateway, direct;
        std::int64_t peak = 0;
        // Returns the seconds from the first DATA byte to "250 Ok".
        const auto send = [&](bench::GatewayProcess& g, std::int64_t* peakGrowth) {
            Connection c(g.smtpPort());
            c.readUntil("\r\n");
            c.send("EHLO bench\r\n");
            // The EHLO answer is several lines; this read ends only when "250 BINARYMIME" arrives
            // as the last received line.
            c.readUntil("250 BINARYMIME\r\n");
            c.command("AUTH LOGIN");
            // AUTH LOGIN takes user name and password as base64 lines, one command each.
            c.command("dUBzbXRwLmV4YW1wbGUub3Jn"); // u@smtp.example.org
            c.command("cHc=");                     // pw
            c.command("MAIL FROM:<a@x.org>");
            c.command("RCPT TO:<b@y.org>");
            c.command("DATA");
            // Resetting after DATA's reply makes the peak cover only the message transfer and its
            // relaying.
            if (peakGrowth)
                g.resetPeak();
            const auto start = Clock::now();
            // The message goes out raw: its lines never start with a dot, and since it ends in
            // CRLF the "." line closes the data.
            c.send(message);
            // The reply arrives once the gateway has handed the message to the script, so the time
            // includes that POST.
            const std::string reply = c.command(".");
            const double elapsed = seconds(Clock::now() - start);
            if (peakGrowth)
                *peakGrowth = g.peakGrowth();
            if (reply != "250 Ok\r\n")
                throw std::runtime_error("message not sent: " + reply);
            c.command("QUIT");
            return elapsed;
        };
        {
            bench::GatewayProcess fresh(php.url("/"));
            send(fresh, &peak);
            clearRecorded(web);
        }
        for (int round = 0; round < rounds; ++round) {
            viaGateway.push_back(send(gateway, nullptr));

            // The latest recording is the gateway's SMTP_SENDMAIL request for this round.
            const std::string body = test::readFile(recorded(web).back());
            const auto directStart = Clock::now();
            const std::string answer = post(scriptUrl, body);
            direct.push_back(seconds(Clock::now() - directStart));
            if (answer.find("250 ") == std::string::npos)
                throw std::runtime_error("direct SMTP_SENDMAIL failed: " + answer);
            clearRecorded(web);
        }
        std::printf("SMTP:  gateway %.3f s, direct %.3f s\n", median(viaGateway), median(direct));
        results.push_back({"SMTP time ratio", median(viaGateway) / median(direct), 2.3, true});
        results.push_back(
            {"SMTP extra peak memory / message size", double(peak) / double(message.size()), 3.0, true});
    }

    // 3. Concurrent sessions: login, STAT, LIST, RETR, QUIT.
    {
        // A small message lets many sessions run at once without the transfer dominating.
        const std::string small = makeMessage(sessionMessageSize);
        setMailbox(web, small);
        // Atomic because every session thread may add to it.
        std::atomic<int> failures{0};
        std::vector<double> viaGateway, direct;
        for (int round = 0; round < rounds; ++round) {
            // Cleared at each round's start so the recordings below come from this round only.
            clearRecorded(web);
            const auto start = Clock::now();
            {
                std::vector<std::thread> threads;
                // All threads start before any is joined, so sessions overlap; the measured time
                // includes thread start and join.
                for (int i = 0; i < sessions; ++i)
                    threads.emplace_back([&] {
                        try {
                            Connection c(gateway.pop3Port());
                            // The && chain skips later reads once a reply is wrong; any exception,
                            // such as a refused connection, also counts one failure.
                            bool ok = c.readUntil("\r\n").starts_with("+OK");
                            ok = ok && c.command("USER u@mail.example.org").starts_with("+OK");
                            ok = ok && c.command("PASS pw").starts_with("+OK");
                            ok = ok && c.command("STAT").starts_with("+OK");
                            c.send("LIST\r\n");
                            ok = ok && c.readUntil("\r\n.\r\n").starts_with("+OK");
                            c.send("RETR 1\r\n");
                            // A whole RETR answer exceeds the message size by its status line and
                            // terminator.
                            ok = ok && c.readUntil("\r\n.\r\n").size() > small.size();
                            ok = ok && c.command("QUIT") == "+OK Have a nice day\r\n";
                            if (!ok)
                                ++failures;
                        } catch (const std::exception&) {
                            ++failures;
                        }
                    });
                for (auto& t : threads)
                    t.join();
            }
            viaGateway.push_back(seconds(Clock::now() - start));

            // The same script requests, made directly by as many threads.
            std::vector<std::string> session;
            // For each command in session order the first matching recording is taken; the
            // trailing "&" makes only a complete COMMAND value match.
            for (const char* command : {"POP3_LOGIN", "POP3_STAT", "POP3_LIST", "POP3_RETR"})
                for (const auto& file : recorded(web)) {
                    std::string body = test::readFile(file);
                    if (body.find(std::string("COMMAND=") + command + "&") != std::string::npos) {
                        session.push_back(std::move(body));
                        break;
                    }
                }
            if (session.size() != 4)
                throw std::runtime_error("the sessions' requests were not all recorded");
            const auto directStart = Clock::now();
            {
                std::vector<std::thread> threads;
                // As many threads as sessions each send the four requests in order on one handle,
                // as one gateway session does.
                for (int i = 0; i < sessions; ++i)
                    threads.emplace_back([&] {
                        Poster poster(scriptUrl);
                        for (const auto& body : session)
                            poster.post(body);
                    });
                for (auto& t : threads)
                    t.join();
            }
            direct.push_back(seconds(Clock::now() - directStart));
        }
        std::printf("%d sessions: gateway %.3f s (%d failed), direct %.3f s\n", sessions, median(viaGateway),
                    failures.load(), median(direct));
        results.push_back({"sessions that failed", double(failures.load()), 0, true});
        // Direct time over gateway time must reach 0.8, e.g. 4 s direct against 5 s through the
        // gateway just meets it.
        results.push_back({"session throughput ratio (direct time / gateway time)",
                           median(direct) / median(viaGateway), 0.8, false});
    }

    // A value of 2.5 against an at-most goal of 2.3 prints MISSED and makes the exit code 1.
    bool allMet = true;
    std::printf("\n%-48s %8s %8s\n", "figure", "value", "goal");
    for (const Result& r : results) {
        const bool met = r.atMost ? r.value <= r.goal : r.value >= r.goal;
        allMet = allMet && met;
        std::printf("%-48s %8.2f %s%-7.2f %s\n", r.name.c_str(), r.value, r.atMost ? "<=" : ">=", r.goal,
                    met ? "" : "MISSED");
    }
    curl_global_cleanup();
    return allMet ? 0 : 1;
}
