/*
 * Tests Pop3Engine on its own, with no sockets. FakePop3Handler records every callback as a string
 * and answers with "<call>" lines, so a test can tell the handler's replies from the ones the
 * engine writes itself. Session wires the handler and a StringReplyWriter into one engine. It
 * feeds raw bytes through engine.feed and keeps the returned flag that says whether the connection
 * stays open. The cases cover login state, argument parsing, STLS, HTTP detection, QUIT, line
 * framing and the line-length limit.
 */
#include "gateway/pop3_engine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillex {
namespace {

// Records what the engine asks for and answers with fixed texts.
class FakePop3Handler final : public Pop3Handler {
public:
    // Returning nullopt accepts the login, and only the password "good" is accepted. Any other
    // result is the refusal text, which the engine sends after "-ERR ".
    std::optional<std::string> checkUser(const std::string& user, const std::string& password) override
    {
        calls.push_back("checkUser(" + user + "," + password + ")");
        if (password == "good")
            return std::nullopt;
        return "refused " + user;
    }
    void stat(ReplyWriter& out) override { record("stat", out); }
    void list(std::int32_t n, ReplyWriter& out) override { record("list(" + std::to_string(n) + ")", out); }
    void uidl(std::int32_t n, ReplyWriter& out) override { record("uidl(" + std::to_string(n) + ")", out); }
    void top(std::int32_t n, std::int32_t k, ReplyWriter& out) override
    {
        record("top(" + std::to_string(n) + "," + std::to_string(k) + ")", out);
    }
    void retr(std::int32_t n, ReplyWriter& out) override { record("retr(" + std::to_string(n) + ")", out); }
    void dele(std::int32_t n, ReplyWriter& out) override { record("dele(" + std::to_string(n) + ")", out); }
    void rset(ReplyWriter& out) override { record("rset", out); }
    void quit(ReplyWriter& out) override { record("quit", out); }
    void httpRequest(std::string_view word) override { calls.push_back("http(" + std::string(word) + ")"); }
    void tlsStarted() override { calls.push_back("tls"); }

    std::vector<std::string> calls;

private:
    // The angle-bracketed echo marks a reply as the handler's, so the expected replies show
    // whether the engine answered on its own.
    void record(const std::string& call, ReplyWriter& out)
    {
        calls.push_back(call);
        out.write("<" + call + ">\r\n");
    }
};

// The members are built in declaration order, so handler and out exist before the engine takes
// references to them.
struct Session {
    FakePop3Handler handler;
    StringReplyWriter out;
    Pop3Engine engine{handler, out};

    // Feeds the bytes and returns what was written in answer.
    std::string send(std::string_view bytes)
    {
        // Clearing first makes the return value only the reply to this one feed.
        out.text.clear();
        // feed reports false once the connection must close, for example after QUIT, an HTTP line
        // or an overlong line.
        open = engine.feed(bytes);
        return out.text;
    }
    // Both lines go in one feed. The recorded calls are then cleared so a test sees only the calls
    // of the command under test. ASSERT_TRUE here returns only from login, not from the test.
    void login()
    {
        send("USER u@h\r\nPASS good\r\n");
        ASSERT_TRUE(engine.loggedIn());
        handler.calls.clear();
    }
    bool open = true;
};

TEST(Pop3Engine, GreetsWithProductName)
{
    Session s;
    s.engine.greet();
    EXPECT_EQ(s.out.text, "+OK Welcome to Quillex 1.10 POP3 Server\r\n");
}

// Replies the engine gives itself, before and after login, with no handler call
// except where one is named.
TEST(Pop3Engine, EngineReplies)
{
    struct Case {
        const char* line;
        bool loggedIn;
        const char* reply;
        const char* call; // expected handler call, "" for none
    };
    // Each case runs in a fresh Session. CAPA lists STLS only before login. Unknown commands echo
    // their first word, with a non-ASCII byte shown as '?'. Commands that need a login are refused
    // before their argument is checked, so "TOP x" gets the login error. TOP needs exactly two
    // numbers, with a message of at least 1 and at least 0 lines. RETR and DELE pass a leading
    // '+', 0 and negatives to the handler unchanged but refuse values beyond int32. LIST and UIDL
    // turn a missing or non-numeric argument into -1.
    const Case cases[] = {
        {"NOOP", false, "+OK NOOP\r\n", ""},
        {"noop", true, "+OK NOOP\r\n", ""},
        {"CAPA", false, "+OK Capability list follows\r\nSTLS\r\nTOP\r\nUIDL\r\nUSER\r\n.\r\n", ""},
        {"CAPA", true, "+OK Capability list follows\r\nTOP\r\nUIDL\r\nUSER\r\n.\r\n", ""},
        {"APOP u 0123", false, "-ERR Command Not Handled: APOP\r\n", ""},
        {"STLS", true, "-ERR STLS only before the login\r\n", ""},
        {"Host: x", true, "-ERR Sorry, Unknown Command: Host:\r\n", ""},
        {"GETX / HTTP/1.1", false, "-ERR Sorry, Unknown Command: GETX\r\n", ""},
        {"XTND foo", false, "-ERR Sorry, Unknown Command: XTND\r\n", ""},
        {"Xtnd", true, "-ERR Sorry, Unknown Command: Xtnd\r\n", ""},
        {"AUTH PLAIN", false, "-ERR Sorry, Unknown Command: AUTH\r\n", ""},
        {"X\xE4Y", false, "-ERR Sorry, Unknown Command: X?Y\r\n", ""},
        {"", false, "-ERR Sorry, Unknown Command: \r\n", ""},
        {"STAT", false, "-ERR Please login first\r\n", ""},
        {"LIST", false, "-ERR Please login first\r\n", ""},
        {"UIDL 1", false, "-ERR Please login first\r\n", ""},
        {"TOP 1 2", false, "-ERR Please login first\r\n", ""},
        {"TOP x", false, "-ERR Please login first\r\n", ""},
        {"RETR 1", false, "-ERR Please login first\r\n", ""},
        {"RETR x", false, "-ERR Please login first\r\n", ""},
        {"DELE 1", false, "-ERR Please login first\r\n", ""},
        {"RSET", false, "-ERR Please login first\r\n", ""},
        {"TOP 1", true, "-ERR Invalid Syntax\r\n", ""},
        {"TOP 1 2 3", true, "-ERR Invalid Syntax\r\n", ""},
        {"TOP 0 5", true, "-ERR Invalid Syntax\r\n", ""},
        {"TOP 1 -1", true, "-ERR Invalid Syntax\r\n", ""},
        {"TOP a 1", true, "-ERR Invalid Syntax\r\n", ""},
        {"TOP 1 0", true, "<top(1,0)>\r\n", "top(1,0)"},
        {"RETR", true, "-ERR '' is not a valid integer value\r\n", ""},
        {"RETR abc", true, "-ERR 'abc' is not a valid integer value\r\n", ""},
        {"RETR 99999999999", true, "-ERR '99999999999' is not a valid integer value\r\n", ""},
        {"DELE 1x", true, "-ERR '1x' is not a valid integer value\r\n", ""},
        {"DELE +-1", true, "-ERR '+-1' is not a valid integer value\r\n", ""},
        {"RETR 7", true, "<retr(7)>\r\n", "retr(7)"},
        {"retr +7", true, "<retr(7)>\r\n", "retr(7)"},
        {"RETR 0", true, "<retr(0)>\r\n", "retr(0)"},
        {"DELE -3", true, "<dele(-3)>\r\n", "dele(-3)"},
        {"LIST", true, "<list(-1)>\r\n", "list(-1)"},
        {"LIST 4", true, "<list(4)>\r\n", "list(4)"},
        {"LIST x", true, "<list(-1)>\r\n", "list(-1)"},
        {"UIDL", true, "<uidl(-1)>\r\n", "uidl(-1)"},
        {"UIDL 2", true, "<uidl(2)>\r\n", "uidl(2)"},
        {"STAT", true, "<stat>\r\n", "stat"},
        {"RSET", true, "<rset>\r\n", "rset"},
        {"USER again@h", true, "-ERR Already logged in\r\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Session s;
        if (c.loggedIn)
            s.login();
        EXPECT_EQ(s.send(std::string(c.line) + "\r\n"), c.reply);
        // An empty call string means no handler call is expected.
        if (*c.call)
            EXPECT_THAT(s.handler.calls, testing::ElementsAre(c.call));
        else
            EXPECT_THAT(s.handler.calls, testing::IsEmpty());
        // None of these commands may close the connection.
        EXPECT_TRUE(s.open);
    }
}

// PASS before USER is refused. USER trims its argument, so "  a@b@c " becomes "a@b@c". A refused
// PASS keeps that user for the next try, and a new USER replaces it. Two lines in one feed are
// answered in order.
TEST(Pop3Engine, LoginMayBeRepeatedUntilAccepted)
{
    Session s;
    EXPECT_EQ(s.send("PASS good\r\n"), "-ERR USER first\r\n");
    EXPECT_EQ(s.send("USER  a@b@c \r\n"), "+OK Password required\r\n");
    EXPECT_EQ(s.send("PASS bad one\r\n"), "-ERR refused a@b@c\r\n");
    EXPECT_FALSE(s.engine.loggedIn());
    // The password is everything after the one space, blanks included.
    EXPECT_EQ(s.send("PASS  good\r\n"), "-ERR refused a@b@c\r\n");
    EXPECT_EQ(s.send("USER x@y\r\nPASS good\r\n"), "+OK Password required\r\n+OK Login OK\r\n");
    EXPECT_TRUE(s.engine.loggedIn());
    EXPECT_THAT(s.handler.calls, testing::ElementsAre("checkUser(a@b@c,bad one)", "checkUser(a@b@c, good)",
                                                      "checkUser(x@y,good)"));
}

TEST(Pop3Engine, RefusalTextIsSevenBit)
{
    Session s;
    EXPECT_EQ(s.send("USER \xC3\xA4@h\r\nPASS x\r\n"), "+OK Password required\r\n-ERR refused ??@h\r\n");
}

// After "+OK Begin TLS negotiation" the rest of that feed is dropped, along with the pending USER.
// takeTlsRequest reports true once and then false. The caller must then run the handshake and call
// tlsStarted, which the handler sees as "tls". From then on CAPA omits STLS and a second STLS is
// refused without a new request.
TEST(Pop3Engine, StlsDropsWhatCameWithItAndStartsAfresh)
{
    Session s;
    EXPECT_EQ(s.send("USER u@h\r\n"), "+OK Password required\r\n");
    // Commands pipelined behind STLS were sent in clear: never taken as sent under TLS.
    EXPECT_EQ(s.send("STLS\r\nPASS good\r\n"), "+OK Begin TLS negotiation\r\n");
    EXPECT_TRUE(s.open);
    EXPECT_TRUE(s.engine.takeTlsRequest());
    EXPECT_FALSE(s.engine.takeTlsRequest());
    s.engine.tlsStarted();
    EXPECT_EQ(s.send("PASS good\r\n"), "-ERR USER first\r\n");
    EXPECT_EQ(s.send("CAPA\r\n"), "+OK Capability list follows\r\nTOP\r\nUIDL\r\nUSER\r\n.\r\n");
    EXPECT_EQ(s.send("STLS\r\n"), "-ERR TLS already active\r\n");
    EXPECT_FALSE(s.engine.takeTlsRequest());
    EXPECT_EQ(s.send("USER u@h\r\nPASS good\r\n"), "+OK Password required\r\n+OK Login OK\r\n");
    EXPECT_THAT(s.handler.calls, testing::ElementsAre("tls", "checkUser(u@h,good)"));
}

TEST(Pop3Engine, NoStlsOnTheImplicitTlsListener)
{
    Session s;
    // setTlsActive puts the engine in the state of a session that arrived over TLS, with no STLS
    // step.
    s.engine.setTlsActive();
    EXPECT_EQ(s.send("CAPA\r\n"), "+OK Capability list follows\r\nTOP\r\nUIDL\r\nUSER\r\n.\r\n");
    EXPECT_EQ(s.send("STLS\r\n"), "-ERR TLS already active\r\n");
}

// A web page can make a browser send an HTTP request to a local port: the
// first line that looks like one ends the connection without a reply.
TEST(Pop3Engine, HttpRequestLinesCloseTheConnection)
{
    // For each case: the reply written before the close, and the word passed to httpRequest.
    const struct {
        const char* bytes;
        const char* reply; // before the close
        const char* word;
    } cases[] = {
        {"GET / HTTP/1.1\r\nUSER a@b\r\n", "", "GET"},
        {"POST /x HTTP/1.1\r\n", "", "POST"},
        {"HEAD / HTTP/1.0\r\n", "", "HEAD"},
        {"PUT /f HTTP/1.1\r\n", "", "PUT"},
        {"CONNECT 127.0.0.1:110 HTTP/1.1\r\n", "", "CONNECT"},
        {"OPTIONS * HTTP/1.1\r\n", "", "OPTIONS"},
        // A method this list lacks still gives itself away by its Host header.
        {"PATCH / HTTP/1.1\r\nhost: 127.0.0.1:110\r\nNOOP\r\n", "-ERR Sorry, Unknown Command: PATCH\r\n",
         "Host:"},
    };
    // The listed method words close the connection at the first line with no reply, and the USER
    // line after GET is never answered. PATCH is not in that list, so it gets the normal
    // unknown-command reply. The "host:" header line then matches regardless of case, is reported
    // as "Host:", and closes the connection before NOOP.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        Session s;
        EXPECT_EQ(s.send(c.bytes), c.reply);
        EXPECT_FALSE(s.open);
        EXPECT_THAT(s.handler.calls, testing::ElementsAre("http(" + std::string(c.word) + ")"));
    }
}

// QUIT goes to the handler even before login, and the NOOP in the same feed is never processed.
TEST(Pop3Engine, QuitClosesInAnyStateAndIgnoresWhatFollows)
{
    Session s;
    EXPECT_EQ(s.send("QUIT\r\nNOOP\r\n"), "<quit>\r\n");
    EXPECT_FALSE(s.open);
    EXPECT_THAT(s.handler.calls, testing::ElementsAre("quit"));
}

// Feeding one byte at a time shows that partial lines are buffered across calls and that a bare LF
// ends a line like CRLF.
TEST(Pop3Engine, LinesMaySplitAnywhereAndEndWithBareLineFeed)
{
    Session s;
    s.login();
    std::string all;
    for (char c : std::string("ST"
                              "AT\r\nLIST 3\nNO"
                              "OP\r\n"))
        all += s.send(std::string(1, c));
    EXPECT_EQ(all, "<stat>\r\n<list(3)>\r\n+OK NOOP\r\n");
}

TEST(Pop3Engine, OverlongLineIsRefusedAndClosesTheConnection)
{
    Session s;
    // Below the limit a long line is still a command.
    EXPECT_EQ(s.send("NOOP " + std::string(8000, 'x') + "\r\n"), "+OK NOOP\r\n");
    EXPECT_TRUE(s.open);
    // A peer that never ends its line: the engine stops buffering at 8 KiB.
    std::string reply;
    // Chunks of 1024 bytes with no line end. The limit of 8 KiB is crossed after about nine
    // chunks, and the loop stops as soon as the engine closes. The error is written once, and the
    // handler is never called.
    for (int i = 0; i < 20 && s.open; ++i)
        reply += s.send(std::string(1024, 'y'));
    EXPECT_EQ(reply, "-ERR Line too long\r\n");
    EXPECT_FALSE(s.open);
    EXPECT_THAT(s.handler.calls, testing::IsEmpty());
}

} // namespace
} // namespace quillex
