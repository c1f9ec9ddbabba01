#include "gateway/quillex_client.h"
#include "gateway/script_site.h"
#include "platform/dispatched_prompt.h"
#include "platform/event_loop_dispatcher.h"
#include "support/handshake_reset_server.h"
#include "support/raw_http_peer.h"
#include "support/scoped_env.h"
#include "support/scripted_prompt.h"

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>

namespace quillex {
namespace {

using test::errorOf;
using test::ScriptedPrompt;
using test::ScriptSite;
using ::testing::HasSubstr;
using Clock = std::chrono::steady_clock;

class HttpTransportTest : public ::testing::Test {
protected:
    std::unique_ptr<Pop3ClientClass> client(const std::string& sub = "", CredentialsPrompt* prompt = nullptr)
    {
        auto c = std::make_unique<Pop3ClientClass>(prompt);
        c->setScriptURL(site.folder(sub));
        return c;
    }

    ScriptSite site;
};

TEST_F(HttpTransportTest, ErrorStatusGivesItsStatusLineAndIsSentOnce)
{
    struct Row {
        std::string sub;
        int status;
        std::string message;
    };
    const Row rows[] = {
        {"", 500, "HTTP/1.1 500 Internal Server Error"},
        {"", 503, "HTTP/1.1 503 Service Unavailable"},
        {"missing", 0, "HTTP/1.1 404 Not Found"},
        // A redirect is not followed: the script must be where the settings say.
        {"moved", 0, "HTTP/1.1 302 Found"},
    };
    for (const auto& row : rows) {
        if (row.status)
            site.setStatus(row.status);
        const auto before = site.requests().size();
        EXPECT_EQ(errorOf([&] { client(row.sub)->stat(); }), row.message);
        EXPECT_EQ(site.requests().size(), before + (row.status ? 1 : 0)) << row.message;
        std::filesystem::remove(site.root() / "ctl" / "status");
    }
}

TEST_F(HttpTransportTest, UnreachableScriptGivesAPlainMessage)
{
    const int closedPort = test::freePort();
    test::HandshakeResetServer silent(test::HandshakeResetServer::Close::Orderly);
    const std::string silentAt = "127.0.0.1:" + std::to_string(silent.port());
    // A mail server where the web space should be: it greets in its own words.
    test::RawHttpPeer pop3([](int fd) { test::RawHttpPeer::sendAll(fd, "+OK POP3 server ready\r\n"); });
    const std::string pop3At = "127.0.0.1:" + std::to_string(pop3.port());
    struct Row {
        std::string folder;
        std::string message;
    };
    const Row rows[] = {
        {"http://127.0.0.1:" + std::to_string(closedPort) + "/mail",
         "Cannot connect to 127.0.0.1:" + std::to_string(closedPort) + ": Connection refused"},
        {"http://quillex-test.invalid/mail", "Cannot connect to quillex-test.invalid: host name not found"},
        {"http://" + silentAt, silentAt + " closed the connection without an answer"},
        {"http://" + pop3At, pop3At + " did not answer with HTTP"},
    };
    for (const auto& row : rows) {
        Pop3ClientClass c;
        c.setScriptURL(row.folder);
        EXPECT_EQ(errorOf([&] { c.login(); }), row.message);
        EXPECT_FALSE(c.authenticated());
    }
}

// A listener that never accepts and whose queue is full: connection
// attempts to it hang until the client gives up.
class BlackHole {
public:
    BlackHole()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(m_listener, 0);
        socklen_t len = sizeof addr;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        // Fill the accept queue; further handshakes are dropped.
        for (int i = 0; i < 8; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
            m_fillers.push_back(fd);
        }
    }
    ~BlackHole()
    {
        for (const int fd : m_fillers)
            ::close(fd);
        ::close(m_listener);
    }
    int port() const { return m_port; }

private:
    int m_listener = -1;
    int m_port = 0;
    std::vector<int> m_fillers;
};

TEST_F(HttpTransportTest, ConnectTimeOutEndsTheAttempt)
{
    BlackHole hole;
    Pop3ClientClass c;
    c.setScriptURL("http://127.0.0.1:" + std::to_string(hole.port()));
    c.setTimeout(700);
    const auto start = Clock::now();
    EXPECT_EQ(errorOf([&] { c.stat(); }),
              "Cannot connect to 127.0.0.1:" + std::to_string(hole.port()) + ": timed out");
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
}

TEST_F(HttpTransportTest, SlowAnswerIsWaitedForBeyondTheConnectTimeOut)
{
    // Only connecting has a time limit; the script answers after 2.5 s.
    auto c = client("late");
    c->setTimeout(1000);
    std::string answer;
    EXPECT_EQ(errorOf([&] { answer = c->stat(); }), "<no error>");
    EXPECT_EQ(answer, "+OK late");
}

TEST_F(HttpTransportTest, AbortEndsTheRequestInFlightAndAllLaterOnes)
{
    auto c = client("slow");
    std::thread stopper([&] {
        // Wait until the script has the request, then pull the plug.
        test::waitFor([&] { return std::filesystem::exists(site.root() / "ctl" / "slow-started"); });
        c->abort();
    });
    const auto start = Clock::now();
    const std::string message = errorOf([&] { c->stat(); });
    stopper.join();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10)); // the script sleeps 20 s
    EXPECT_EQ(message, "Request to 127.0.0.1:" + std::to_string(site.port()) + " cancelled");

    c->setScriptURL(site.folder());
    EXPECT_THROW(c->stat(), ScriptError);
    EXPECT_TRUE(site.requests().empty()); // the later one never left
}

TEST_F(HttpTransportTest, ProtectedFolderAsksForCredentials)
{
    const std::string denied = "HTTP/1.1 401 Unauthorized";
    struct Row {
        std::string name;
        std::function<void(ScriptedPrompt&)> answers;
        std::size_t prompts;
        std::string error; // empty: success
    };
    const Row rows[] = {
        {"ok", [](auto& p) { p.answer("webuser", "webpass"); }, 1, ""},
        {"cancel", [](auto& p) { p.cancel(); }, 1, denied},
        {"typo then ok",
         [](auto& p) {
             p.answer("webuser", "wrong");
             p.answer("webuser", "webpass");
         },
         2, ""},
        {"wrong three times", [](auto& p) { p.answerAlways("webuser", "wrong"); }, 3, denied},
    };
    for (const auto& row : rows) {
        ScriptedPrompt prompt;
        row.answers(prompt);
        auto c = client("protected", &prompt);
        const std::string message = errorOf([&] { c->stat(); });
        EXPECT_EQ(message, row.error.empty() ? "<no error>" : row.error) << row.name;
        EXPECT_EQ(prompt.asked().size(), row.prompts) << row.name;
        EXPECT_THAT(prompt.asked(), ::testing::Each(site.scriptUrl("protected"))) << row.name;
    }

    // Without a prompt the 401 goes straight through.
    EXPECT_EQ(errorOf([&] { client("protected")->stat(); }), denied);

    // Entries in the address are tried first; the prompt does not show them.
    ScriptedPrompt prompt;
    prompt.answer("webuser", "webpass");
    Pop3ClientClass c(&prompt);
    c.setScriptURL("http://webuser:wrong@127.0.0.1:" + std::to_string(site.port()) + "/protected");
    EXPECT_EQ(errorOf([&] { c.stat(); }), "<no error>");
    EXPECT_THAT(prompt.asked(), ::testing::ElementsAre(site.scriptUrl("protected")));
}

TEST_F(HttpTransportTest, CredentialsHoldForTheWholeConnection)
{
    ScriptedPrompt prompt;
    prompt.answer("webuser", "webpass");
    auto c = client("protected", &prompt);
    c->login();
    c->stat();
    c->list();
    EXPECT_EQ(prompt.asked().size(), 1u);
    const auto requests = site.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[2].header("authorization"), "Basic d2VidXNlcjp3ZWJwYXNz");
}

// Notes that the transport asked, then hands the question on.
class NotingPrompt final : public CredentialsPrompt {
public:
    explicit NotingPrompt(CredentialsPrompt& inner) : m_inner(inner) {}
    std::optional<Credentials> ask(const std::string& url, std::stop_token cancel) override
    {
        asked = true;
        return m_inner.ask(url, cancel);
    }
    std::atomic<bool> asked{false};

private:
    CredentialsPrompt& m_inner;
};

TEST_F(HttpTransportTest, AbortWhileTheCredentialsPromptIsQueuedEndsTheRequest)
{
    const test::NoSystemProxy noProxy;
    for (const auto setting : {ProxySetting::NoProxy, ProxySetting::WinINet}) {
        // Nobody runs this loop: the UI thread is busy stopping the server.
        EventLoopDispatcher uiThread;
        ScriptedPrompt dialog;
        dialog.answerAlways("webuser", "webpass");
        DispatchedPrompt dispatched(uiThread, dialog);
        NotingPrompt prompt(dispatched);
        auto c = client("protected", &prompt);
        c->setProxySettings(ProxySettings{setting, {}, 0, {}, {}});

        auto message = std::async(std::launch::async, [&] { return errorOf([&] { c->stat(); }); });
        ASSERT_TRUE(test::waitFor([&] { return prompt.asked.load(); }));
        c->abort();
        const bool released = message.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        EXPECT_TRUE(released) << static_cast<int>(setting);
        if (!released)
            uiThread.stop(); // let it go, or the test would hang
        EXPECT_EQ(message.get(), "Request to 127.0.0.1:" + std::to_string(site.port()) + " cancelled");

        uiThread.runPending();
        EXPECT_TRUE(dialog.asked().empty()) << "a dropped question was shown later";
    }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Lets this process map only headroom more than it has now, so that a large
// allocation fails as it would on a machine out of memory.
void limitAddressSpace(std::size_t headroom)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    std::size_t kilobytes = 0;
    while (std::getline(status, line))
        if (line.starts_with("VmSize:"))
            kilobytes = std::strtoull(line.c_str() + 7, nullptr, 10);
    rlimit limit{};
    ::getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = kilobytes * 1024 + headroom;
    ::setrlimit(RLIMIT_AS, &limit);
}

TEST(HttpTransportMemory, AnswerBeyondTheMemoryIsAnErrorNotACrash)
{
    if (kSanitized)
        GTEST_SKIP() << "the sanitizers' shadow memory cannot live under an address-space limit";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Claims almost 2 GiB and sends a line.
    test::RawHttpPeer claiming([](int fd) {
        test::RawHttpPeer::sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2000000000\r\n\r\n+OK 1 1\r\n");
    });
    // Sends without a length and without end (up to 1 GiB).
    test::RawHttpPeer endless([](int fd) {
        const std::string chunk(1 << 20, 'x');
        if (test::RawHttpPeer::sendAll(fd, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n"))
            for (int i = 0; i < 1024 && test::RawHttpPeer::sendAll(fd, chunk); ++i) {
            }
    });
    const auto requestBoth = [&] {
        limitAddressSpace(std::size_t{192} << 20);
        for (const auto* peer : {&claiming, &endless}) {
            Pop3ClientClass c;
            c.setScriptURL(peer->url());
            std::fprintf(stderr, "%s\n", errorOf([&] { c.stat(); }).c_str());
        }
        std::fflush(stderr);
        std::_Exit(0);
    };
    // Runs in a child process of its own, so that the limit stays there; a
    // fault shows as a crash or another exit.
    EXPECT_EXIT(
        requestBoth(), ::testing::ExitedWithCode(0),
        ::testing::AllOf(HasSubstr(" broke off: "), HasSubstr(" is too large for the memory available")));
}

} // namespace
} // namespace quillex
