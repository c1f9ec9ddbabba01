/*
 * Drives SmtpEngine, the protocol state machine, through a Session that joins a recording
 * FakeSmtpHandler with a StringReplyWriter. Each send clears the captured text, feeds raw bytes to
 * the engine, returns only what that feed wrote and keeps the returned Action (Continue, Close or
 * StartTls). The fake handler logs every callback in order, and its authenticated flag decides the
 * mail and rcpt answers. Tests can therefore check both the wire replies and which handler calls
 * the engine made. Cases cover AUTH LOGIN, envelope ordering, DATA unstuffing, BDAT chunks,
 * STARTTLS, HTTP detection, line limits and size limits.
 */
#include "gateway/smtp_engine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillex {
namespace {

// Each callback is recorded as a string in calls, in arrival order, while bodies go to messages,
// so a test can tell protocol steps apart from content that reached the handler.
class FakeSmtpHandler final : public SmtpHandler {
public:
    // Only the password "good" authenticates. The password "remote" also returns a text that the
    // engine writes as its own line before the 535 reply. The recorded string ends in ",tls)" only
    // when tlsActive is set.
    LoginResult userLogin(const std::string& user, const std::string& password, bool tlsActive) override
    {
        calls.push_back("login(" + user + "," + password + (tlsActive ? ",tls)" : ")"));
        // Each login call overwrites the flag, so a failed login after a good one leaves the
        // session unauthenticated.
        authenticated = password == "good";
        return {authenticated, password == "remote" ? "Forbidden: go away" : ""};
    }
    bool mailFrom(const std::string& address) override
    {
        calls.push_back("mail(" + address + ")");
        // A false answer before login is what the engine turns into "550 5.7.1 ... Sender Not
        // Permitted".
        return authenticated;
    }
    RcptResult rcptTo(const std::string& address) override
    {
        calls.push_back("rcpt(" + address + ")");
        // Unauthenticated recipients get RelayDenied ("550 We do not relay"). Once logged in, any
        // address containing "bad" gets Invalid ("500 5.1.1 ... Address Error").
        if (!authenticated)
            return RcptResult::RelayDenied;
        return address.find("bad") == std::string::npos ? RcptResult::Accepted : RcptResult::Invalid;
    }
    // Receives the unstuffed body; its return value chooses between "250 Ok" and "451 4.3.0".
    bool messageReceived(std::string message) override
    {
        messages.push_back(std::move(message));
        return sendSucceeds;
    }
    void tlsStarted() override
    {
        calls.push_back("tls");
        // Dropping authentication here matches the engine's rule that a login made before STARTTLS
        // stops counting.
        authenticated = false;
    }
    void httpRequest(std::string_view word) override { calls.push_back("http(" + std::string(word) + ")"); }

    bool authenticated = false;
    // Tests set this to false to make delivery fail after the body has been handed over.
    bool sendSucceeds = true;
    std::vector<std::string> calls;
    std::vector<std::string> messages;
};

// Member order matters: handler and out are declared before engine, so both exist when the engine
// is built from them and are destroyed after it.
struct Session {
    FakeSmtpHandler handler;
    StringReplyWriter out;
    SmtpEngine engine{handler, out};
    // Holds the Action of the latest feed; it stays Continue until the first send.
    SmtpEngine::Action action = SmtpEngine::Action::Continue;

    // Clearing out.text first makes the return value the replies to this feed alone, not the whole
    // conversation so far.
    std::string send(std::string_view bytes)
    {
        out.text.clear();
        action = engine.feed(bytes);
        return out.text;
    }
    // EHLO and a good login; "dTpnb29k"... built from the helper below.
    void loginAndStartMessage()
    {
        // One pipelined feed carries EHLO, both AUTH LOGIN answers, MAIL and RCPT. The transaction
        // stays open with one recipient, ready for DATA or BDAT.
        send("EHLO me\r\nAUTH LOGIN\r\ndUBo\r\nZ29vZA==\r\nMAIL FROM:<a@x.org>\r\nRCPT TO:<b@y.org>\r\n");
        // ASSERT_TRUE in a void helper returns only from the helper, so the calling test goes on
        // even if login failed.
        ASSERT_TRUE(handler.authenticated);
        // Clears the setup calls so later expectations see only what the test itself triggers.
        handler.calls.clear();
    }
};

// Capability reply before TLS is active: every line but the last starts "250-" and the last starts
// "250 ". SIZE shows the default limit, which setMaxMessageSize replaces (see the BDAT size test).
constexpr const char* ehloReply = "250-Hello me\r\n"
                                  "250-AUTH LOGIN\r\n"
                                  "250-ENHANCEDSTATUSCODES\r\n"
                                  "250-SIZE 268435456\r\n"
                                  "250-STARTTLS\r\n"
                                  "250-CHUNKING\r\n"
                                  "250-8BITMIME\r\n"
                                  "250 BINARYMIME\r\n";

TEST(SmtpEngine, GreetingAndCapabilities)
{
    Session s;
    // Constructing the engine writes nothing; the 220 greeting appears only when greet is called.
    s.engine.greet();
    EXPECT_EQ(s.out.text, "220 Welcome to Quillex 1.10 SMTP server\r\n");
    EXPECT_EQ(s.send("EHLO me\r\n"), ehloReply);
    // HELO gets one line echoing the given host, with no capability list.
    EXPECT_EQ(s.send("HELO other.host\r\n"), "250 Hello other.host\r\n");
}

TEST(SmtpEngine, AuthLoginPromptsAndResults)
{
    struct Case {
        const char* name;
        const char* input;
        const char* replies;
        const char* call;
    };
    // dUBo = "u@h", Z29vZA== = "good", YmFk = "bad", cmVtb3Rl = "remote"
    const Case cases[] = {
        {"accepted", "AUTH LOGIN\r\ndUBo\r\nZ29vZA==\r\n",
         "334 VXNlcm5hbWU6\r\n334 UGFzc3dvcmQ6\r\n235 2.7.0  welcome u@h\r\n", "login(u@h,good)"},
        {"refused", "AUTH LOGIN\r\ndUBo\r\nYmFk\r\n",
         "334 VXNlcm5hbWU6\r\n334 UGFzc3dvcmQ6\r\n535 5.7.0 Authentication Failed\r\n", "login(u@h,bad)"},
        {"initial response", "auth login dUBo\r\nZ29vZA==\r\n",
         "334 UGFzc3dvcmQ6\r\n235 2.7.0  welcome u@h\r\n", "login(u@h,good)"},
        {"raw line first", "AUTH LOGIN dUBo\r\ncmVtb3Rl\r\n",
         "334 UGFzc3dvcmQ6\r\nForbidden: go away\r\n535 5.7.0 Authentication Failed\r\n",
         "login(u@h,remote)"},
        {"cancelled", "AUTH LOGIN\r\n*\r\nNOOP\r\n",
         "334 VXNlcm5hbWU6\r\n501 5.7.0 Authentication cancelled\r\n250 2.0.0 OK\r\n", ""},
        {"not base64", "AUTH LOGIN\r\ndUBo\r\n!!\r\n",
         "334 VXNlcm5hbWU6\r\n334 UGFzc3dvcmQ6\r\n501 5.5.2 Cannot decode response\r\n", ""},
        {"other mechanism", "AUTH PLAIN AHUAcA==\r\n", "504 5.7.4 Unrecognized authentication type\r\n", ""},
        {"no mechanism", "AUTH\r\n", "501 5.5.4 Syntax error in parameters\r\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh Session per case keeps authentication and half-finished AUTH state from leaking
        // between cases.
        Session s;
        EXPECT_EQ(s.send(c.input), c.replies);
        // An empty call string means the handler must not be called at all. Cancelling with "*",
        // undecodable base64 and unsupported or missing mechanisms are all answered by the engine
        // alone.
        if (*c.call)
            EXPECT_THAT(s.handler.calls, testing::ElementsAre(c.call));
        else
            EXPECT_THAT(s.handler.calls, testing::IsEmpty());
    }
}

TEST(SmtpEngine, EnvelopeReplies)
{
    struct Case {
        const char* name;
        bool login;
        const char* input;
        const char* replies;
    };
    const Case cases[] = {
        {"mail before helo", true, "MAIL FROM:<a@x.org>\r\n", "501 5.5.0 Polite people say HELO\r\n"},
        {"mail without login", false, "EHLO me\r\nMAIL FROM:<a@x.org>\r\n",
         "250-Hello me\r\n250-AUTH LOGIN\r\n250-ENHANCEDSTATUSCODES\r\n250-SIZE 268435456\r\n250-STARTTLS\r\n"
         "250-CHUNKING\r\n250-8BITMIME\r\n250 BINARYMIME\r\n550 5.7.1 a@x.org Sender Not Permitted\r\n"},
        {"rcpt without login", false, "HELO me\r\nRCPT TO:<b@y.org>\r\n",
         "250 Hello me\r\n550 5.7.1 We do not relay b@y.org\r\n"},
        {"accepted", true, "HELO me\r\nMAIL FROM:<a@x.org> SIZE=100 BODY=8BITMIME\r\nRCPT TO:<B@y.org>\r\n",
         "250 Hello me\r\n250 2.1.0 a@x.org Address Okay\r\n250 2.1.5 B@y.org Address Okay\r\n"},
        {"without brackets", true, "HELO me\r\nMAIL FROM: a@x.org\r\nRCPT TO: b@y.org\r\n",
         "250 Hello me\r\n250 2.1.0 a@x.org Address Okay\r\n250 2.1.5 b@y.org Address Okay\r\n"},
        {"invalid recipient", true, "HELO me\r\nMAIL FROM:<a@x.org>\r\nRCPT TO:<bad@y>\r\n",
         "250 Hello me\r\n250 2.1.0 a@x.org Address Okay\r\n500 5.1.1 bad@y Address Error\r\n"},
        {"rcpt before mail", true, "HELO me\r\nRCPT TO:<b@y.org>\r\n",
         "250 Hello me\r\n503 5.5.1 Bad sequence of commands\r\n"},
        {"data before mail", true, "HELO me\r\nDATA\r\n",
         "250 Hello me\r\n503 5.5.1 Bad sequence of commands\r\n"},
        {"data without recipients", true, "HELO me\r\nMAIL FROM:<a@x.org>\r\nDATA\r\n",
         "250 Hello me\r\n250 2.1.0 a@x.org Address Okay\r\n554 5.5.1 No valid recipients\r\n"},
        {"rset forgets the sender", true, "HELO me\r\nMAIL FROM:<a@x.org>\r\nRSET\r\nRCPT TO:<b@y.org>\r\n",
         "250 Hello me\r\n250 2.1.0 a@x.org Address Okay\r\n250 2.0.0 OK\r\n503 5.5.1 Bad sequence of "
         "commands\r\n"},
        {"bad path", true, "HELO me\r\nMAIL TO:<a@x.org>\r\nMAIL FROM:<a@x.org\r\n",
         "250 Hello me\r\n501 5.5.4 Syntax error in parameters\r\n501 5.5.4 Syntax error in parameters\r\n"},
        {"other commands", false, "NOOP\r\nVRFY x\r\nEXPN y\r\nHELO\r\n",
         "250 2.0.0 OK\r\n252 2.1.5 Cannot VRFY user\r\n500 5.5.1 Unknown command\r\n"
         "501 5.5.4 Syntax error in parameters\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session s;
        // Login here happens without HELO, so the "mail before helo" case shows that
        // authentication alone does not satisfy the HELO rule.
        if (c.login) {
            s.send("AUTH LOGIN dUBo\r\nZ29vZA==\r\n");
            ASSERT_TRUE(s.handler.authenticated);
        }
        EXPECT_EQ(s.send(c.input), c.replies);
        // None of these inputs may produce message content, whatever the replies.
        EXPECT_THAT(s.handler.messages, testing::IsEmpty());
    }
}

// Returns the 256 byte values 0 to 255 in order, including NUL, CR, LF and '.', so the data path
// can be checked for binary transparency.
std::string everyByte()
{
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes.push_back(static_cast<char>(i));
    return bytes;
}

TEST(SmtpEngine, DataIsUnstuffedAndKeepsEveryByte)
{
    Session s;
    s.loginAndStartMessage();
    // The body is what the handler must get; wire is the dot-stuffed form. "...two" on the wire
    // becomes "..two", "..\r\n" becomes ".\r\n" in the body, and only the lone ".\r\n" ends the
    // data.
    const std::string body = "Subject: x\r\n\r\n" + everyByte() + "\r\n.leading dot\r\n..two\r\n.\r\n";
    const std::string wire =
        "Subject: x\r\n\r\n" + everyByte() + "\r\n..leading dot\r\n...two\r\n..\r\n.\r\n";
    EXPECT_EQ(s.send("DATA\r\n"), "354 Start mail input; end with <CRLF>.<CRLF>\r\n");
    // Byte by byte, so the end marker is found across reads.
    std::string replies;
    for (char c : wire)
        replies += s.send(std::string(1, c));
    // Every one-byte feed but the last returns nothing; the single 250 comes when the final LF
    // completes the end marker.
    EXPECT_EQ(replies, "250 Ok\r\n");
    ASSERT_EQ(s.handler.messages.size(), 1u);
    EXPECT_EQ(s.handler.messages[0], body);
}

TEST(SmtpEngine, DataArrivingWithTheCommandAndCommandsAfterIt)
{
    Session s;
    s.loginAndStartMessage();
    // Bytes after the end marker in the same read are parsed as commands: MAIL opens a new
    // transaction and QUIT answers 221 and sets Close.
    EXPECT_EQ(s.send("DATA\r\nA: b\r\n\r\nhi\r\n.\r\nMAIL FROM:<c@x.org>\r\nQUIT\r\n"),
              "354 Start mail input; end with <CRLF>.<CRLF>\r\n250 Ok\r\n250 2.1.0 c@x.org Address Okay\r\n"
              "221 2.0.0 Signing Off\r\n");
    EXPECT_EQ(s.action, SmtpEngine::Action::Close);
    EXPECT_THAT(s.handler.messages, testing::ElementsAre("A: b\r\n\r\nhi\r\n"));
}

TEST(SmtpEngine, FailedSendAnswers451AndEndsTheTransaction)
{
    Session s;
    s.loginAndStartMessage();
    s.handler.sendSucceeds = false;
    // After the 451, the sender is gone too, so the following RCPT gets 503.
    EXPECT_EQ(s.send("DATA\r\n.\r\nRCPT TO:<c@y.org>\r\n"),
              "354 Start mail input; end with <CRLF>.<CRLF>\r\n451 4.3.0 Local Processing Error\r\n"
              "503 5.5.1 Bad sequence of commands\r\n");
    // ".\r\n" right after DATA still hands the handler a message: an empty one.
    EXPECT_THAT(s.handler.messages, testing::ElementsAre(""));
}

TEST(SmtpEngine, BdatChunksMakeOneMessageWithoutUnstuffing)
{
    Session s;
    s.loginAndStartMessage();
    // BDAT 5 consumes exactly ".a\r\n." with no unstuffing and no end-marker search; the trailing
    // dot is data. A non-LAST chunk is acknowledged with its octet count.
    EXPECT_EQ(s.send("BDAT 5\r\n.a\r\n."), "250 2.0.0 5 octets received\r\n");
    // The LAST chunk has announced 3 bytes that have not arrived, so nothing is answered yet.
    EXPECT_EQ(s.send("BDAT 3 LAST\r\n"), "");
    // The three bytes complete the chunk, and both chunks are joined into one message with no
    // separator.
    EXPECT_EQ(s.send("x\r\n"), "250 Ok\r\n");
    EXPECT_THAT(s.handler.messages, testing::ElementsAre(".a\r\n.x\r\n"));
    // A chunk outside a transaction is read (not taken for commands) and refused.
    EXPECT_EQ(s.send("BDAT 6 LAST\r\nQUIT\r\nNOOP\r\n"),
              "503 5.5.1 Bad sequence of commands\r\n250 2.0.0 OK\r\n");
    // A non-numeric chunk size is a syntax error, and the connection goes on.
    EXPECT_EQ(s.send("BDAT x\r\n"), "501 5.5.4 Syntax error in parameters\r\n");
    EXPECT_EQ(s.action, SmtpEngine::Action::Continue);
}

TEST(SmtpEngine, StartTlsDropsPipelinedInputAndForgetsTheSession)
{
    Session s;
    s.send("EHLO me\r\nAUTH LOGIN dUBo\r\nZ29vZA==\r\n");
    // Everything pipelined after STARTTLS in the same read is discarded; only the 220 is written,
    // and the action asks the caller to start the handshake.
    EXPECT_EQ(s.send("STARTTLS\r\nMAIL FROM:<evil@x.org>\r\n"), "220 2.0.0 Ready to start TLS\r\n");
    EXPECT_EQ(s.action, SmtpEngine::Action::StartTls);
    // The caller reports the finished handshake. The engine then calls the handler's tlsStarted
    // and forgets HELO and login, as the next replies show.
    s.engine.tlsStarted();
    EXPECT_THAT(s.handler.calls, testing::Contains("tls"));
    EXPECT_THAT(s.handler.calls, testing::Not(testing::Contains("mail(evil@x.org)")));
    // Under TLS: HELO again, no STARTTLS offered, a new login is needed and knows about TLS.
    EXPECT_EQ(s.send("MAIL FROM:<a@x.org>\r\n"), "501 5.5.0 Polite people say HELO\r\n");
    // Under TLS the EHLO reply is ehloReply without its STARTTLS line.
    EXPECT_EQ(s.send("EHLO me\r\n"),
              "250-Hello me\r\n250-AUTH LOGIN\r\n250-ENHANCEDSTATUSCODES\r\n250-SIZE 268435456\r\n"
              "250-CHUNKING\r\n250-8BITMIME\r\n250 BINARYMIME\r\n");
    EXPECT_EQ(s.send("STARTTLS\r\n"), "503 5.5.1 TLS already active\r\n");
    EXPECT_EQ(s.send("AUTH LOGIN dUBo\r\nZ29vZA==\r\n"), "334 UGFzc3dvcmQ6\r\n235 2.7.0  welcome u@h\r\n");
    // The new login reaches the handler with tlsActive set.
    EXPECT_EQ(s.handler.calls.back(), "login(u@h,good,tls)");
}

// A web page can make a browser POST mail commands to a local port: the
// request line ends the connection before any of them is read.
TEST(SmtpEngine, HttpRequestClosesBeforeItsBodyIsRead)
{
    Session s;
    // The request line alone is enough: the handler gets http(POST), nothing is written, the
    // action is Close, and none of the later EHLO or AUTH lines are processed.
    EXPECT_EQ(s.send("POST / HTTP/1.1\r\nHost: 127.0.0.1:25\r\nContent-Length: 99\r\n\r\n"
                     "EHLO x\r\nAUTH LOGIN\r\ndUBo\r\nZ29vZA==\r\nMAIL FROM:<a@x.org>\r\n"),
              "");
    EXPECT_EQ(s.action, SmtpEngine::Action::Close);
    EXPECT_THAT(s.handler.calls, testing::ElementsAre("http(POST)"));

    // A Host line before the login closes too; after it, and inside message data, it is mail.
    Session early;
    // A Host line before login still lets the earlier EHLO be answered, then sets Close; the NOOP
    // after it gets no reply. The check of the line's name ignores case.
    EXPECT_EQ(early.send("EHLO me\r\nHOST: evil\r\nNOOP\r\n"), ehloReply);
    EXPECT_EQ(early.action, SmtpEngine::Action::Close);
    Session later;
    later.loginAndStartMessage();
    // Once logged in, a Host line is just an unknown command, and inside DATA HTTP-looking lines
    // are kept as message content.
    EXPECT_EQ(later.send("Host: x\r\nDATA\r\nGET / HTTP/1.1\r\nHost: y\r\n.\r\n"),
              "500 5.5.1 Unknown command\r\n354 Start mail input; end with <CRLF>.<CRLF>\r\n250 Ok\r\n");
    EXPECT_EQ(later.action, SmtpEngine::Action::Continue);
    EXPECT_THAT(later.handler.messages, testing::ElementsAre("GET / HTTP/1.1\r\nHost: y\r\n"));
}

TEST(SmtpEngine, NoStartTlsOnTheImplicitTlsListener)
{
    Session s;
    // Marks TLS as active from the start without any handler callback; calls later holds only the
    // login.
    s.engine.setTlsActive();
    const std::string reply = s.send("EHLO me\r\n");
    EXPECT_THAT(reply, testing::Not(testing::HasSubstr("STARTTLS")));
    EXPECT_EQ(s.send("STARTTLS\r\n"), "503 5.5.1 TLS already active\r\n");
    s.send("AUTH LOGIN dUBo\r\nZ29vZA==\r\n");
    EXPECT_THAT(s.handler.calls, testing::ElementsAre("login(u@h,good,tls)"));
}

TEST(SmtpEngine, OverlongCommandLineClosesButLongDataIsFine)
{
    Session s;
    s.loginAndStartMessage();
    // Message data has no line limit.
    const std::string longLine(100000, 'd');
    // A 100000-byte data line is accepted, so the command-line limit does not apply to message
    // data.
    EXPECT_EQ(s.send("DATA\r\n" + longLine + "\r\n.\r\n"),
              "354 Start mail input; end with <CRLF>.<CRLF>\r\n250 Ok\r\n");
    EXPECT_EQ(s.handler.messages.at(0), longLine + "\r\n");
    std::string reply;
    // Sends up to 20 chunks of 1024 bytes with no line end, stopping once the action leaves
    // Continue. The single "Line too long" reply proves the limit is hit within 20480 bytes.
    for (int i = 0; i < 20 && s.action == SmtpEngine::Action::Continue; ++i)
        reply += s.send(std::string(1024, 'y'));
    EXPECT_EQ(reply, "500 5.5.2 Line too long\r\n");
    EXPECT_EQ(s.action, SmtpEngine::Action::Close);
}

// A message past the limit is read to its end, wherever the reads split it,
// refused with 552, and the connection goes on; memory stays near the limit.
TEST(SmtpEngine, MessagePastTheSizeLimitIsRefusedAfterItsEnd)
{
    constexpr const char* tooLarge = "552 5.3.4 Message size exceeds fixed maximum message size\r\n";
    struct Case {
        const char* name;
        std::vector<std::string> pieces; // after DATA; the limit is 10
        std::string reply;
    };
    const std::string ok = "250 Ok\r\n";
    // With a limit of 10, "12345678\r\n" (10 bytes) is accepted and "123456789\r\n" (11 bytes) is
    // refused. The split cases place each read boundary inside the CRLF.CRLF marker after the size
    // is already exceeded.
    const Case cases[] = {
        {"at the limit", {"12345678\r\n.\r\n"}, ok},
        {"one byte over", {"123456789\r\n.\r\n"}, tooLarge},
        {"over in one read", {std::string(100000, 'x') + "\r\n.\r\n"}, tooLarge},
        {"end split after CR", {std::string(5000, 'x'), "\r", "\n.\r\n"}, tooLarge},
        {"end split after the dot", {std::string(5000, 'x') + "\r\n.", "\r\n"}, tooLarge},
        {"end split before the last LF", {std::string(5000, 'x') + "\r\n.\r", "\n"}, tooLarge},
        {"a dot inside a line is no end", {std::string(5000, 'x'), "a.\r\n", "b\r\n.\r\n"}, tooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session s;
        s.engine.setMaxMessageSize(10);
        s.loginAndStartMessage();
        std::string reply = s.send("DATA\r\n");
        for (const auto& piece : c.pieces)
            reply += s.send(piece);
        EXPECT_EQ(reply, "354 Start mail input; end with <CRLF>.<CRLF>\r\n" + c.reply);
        // A refused message never reaches the handler; an accepted one arrives exactly once.
        EXPECT_EQ(s.handler.messages.size(), c.reply == ok ? 1u : 0u);
        // The transaction is over either way; the next one works.
        EXPECT_EQ(s.send("DATA\r\n"), "503 5.5.1 Bad sequence of commands\r\n");
        // Same session, new transaction: "hi\r\n" is 4 bytes, within the limit of 10.
        EXPECT_EQ(s.send("MAIL FROM:<a@x.org>\r\nRCPT TO:<b@y.org>\r\nDATA\r\nhi\r\n.\r\n"),
                  "250 2.1.0 a@x.org Address Okay\r\n250 2.1.5 b@y.org Address Okay\r\n"
                  "354 Start mail input; end with <CRLF>.<CRLF>\r\n250 Ok\r\n");
        EXPECT_EQ(s.handler.messages.back(), "hi\r\n");
    }
}

TEST(SmtpEngine, BdatPastTheSizeLimitIsReadAndRefused)
{
    constexpr const char* tooLarge = "552 5.3.4 Message size exceeds fixed maximum message size\r\n";
    Session s;
    s.engine.setMaxMessageSize(10);
    s.send("EHLO me\r\n");
    // The advertised SIZE follows setMaxMessageSize.
    EXPECT_NE(s.out.text.find("250-SIZE 10\r\n"), std::string::npos);
    s.loginAndStartMessage();
    // Six bytes, within the limit, so the chunk is acknowledged.
    EXPECT_EQ(s.send("BDAT 6\r\n123456"), "250 2.0.0 6 octets received\r\n");
    // The chunk that goes past the limit is still read, so its bytes are no commands.
    EXPECT_EQ(s.send("BDAT 5 LAST\r\nNOOP\r"), tooLarge);
    EXPECT_TRUE(s.handler.messages.empty());
    // After the refusal the connection is back in command mode with no transaction.
    EXPECT_EQ(s.send("NOOP\r\n"), "250 2.0.0 OK\r\n");

    // A size no memory could hold is refused without holding it.
    s.loginAndStartMessage();
    // The largest 64-bit size gets no immediate reply. The 4096 bytes that follow are consumed
    // without closing the connection.
    EXPECT_EQ(s.send("BDAT 18446744073709551615 LAST\r\n" + std::string(4096, 'z')), "");
    EXPECT_EQ(s.action, SmtpEngine::Action::Continue);
}

} // namespace
} // namespace quillex
