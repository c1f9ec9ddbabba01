// The server scripts on PHP, driven by the program's own script clients,
// against Dovecot and an SMTP server on a mail host of their own.

#include "e2e/e2e_world.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <regex>

namespace quillex::e2e {
namespace {

using testing::HasSubstr;
using testing::StartsWith;

// Same shape as the gateway tests' messages: fixed From and To, CRLF headers, body appended as it
// is.
std::string message(const std::string& subject, const std::string& body)
{
    return "From: a@example.org\r\nTo: u@example.org\r\nSubject: " + subject + "\r\n\r\n" + body;
}

// One with lines that need dot-stuffing, one with 8-bit bytes, one plain.
std::vector<std::string> smallMailbox()
{
    // Each call returns a fresh copy. On the wire a "." line becomes ".." and "..two dots" becomes
    // "...two dots". The literal of "two" is split so that "\xDF" and "e" stay two tokens.
    return {message("one", "first\r\n.starts with a dot\r\n..two dots\r\n.\r\nend\r\n"),
            message("two", "Gr\xFC\xDF"
                           "e aus K\xF6ln \xE9t\xE9 \xFF\x80\r\n"),
            message("three", "third\r\nsecond line\r\n")};
}

// The message of a multi-line reply: status line, final "." line and dot-stuffing taken away.
std::string unstuffed(const std::string& reply)
{
    // Drops the status line: everything up to and including the first CRLF.
    std::string body = reply.substr(reply.find("\r\n") + 2);
    // The reply must end with the terminating "." line, whose three bytes are cut off next.
    EXPECT_TRUE(body.size() >= 3 && body.compare(body.size() - 3, 3, ".\r\n") == 0) << reply;
    body.resize(body.size() - 3);
    std::string out;
    bool lineStart = true;
    // At each line start one leading "." is dropped, so "..starts with a dot" gives ".starts with
    // a dot" and ".." gives ".". lineStart comes from the byte just passed, so only bytes after an
    // LF count as line starts.
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (lineStart && body[i] == '.')
            ++i;
        if (i < body.size())
            out += body[i];
        lineStart = body[i] == '\n';
    }
    return out;
}

// Runs call and returns the text of a ScriptError it throws; any other exception leaves this
// function. "(no error)" makes a call that should have failed show up as a mismatch.
std::string errorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const ScriptError& e) {
        return e.what();
    }
    return "(no error)";
}

// Counts Dovecot's login lines for user u, and searching again from at + 1 finds each one once.
// Tests compare the counts before and after to prove that no request reached Dovecot.
int dovecotLogins(const test::MailHost& mail)
{
    const std::string log = mail.dovecotLog();
    int count = 0;
    for (std::size_t at = log.find("Login: user=<u>"); at != std::string::npos;
         at = log.find("Login: user=<u>", at + 1))
        ++count;
    return count;
}

// A mail server of tests/support/rogue_mail_server.py on 127.0.0.1, misbehaving as mode says.
class RogueMailServer {
public:
    // Starts the Python server on a free port with the given mode and waits until the port accepts
    // connections. It throws when the port never opens, so the test fails instead of talking to
    // nothing.
    explicit RogueMailServer(const std::string& mode)
        : m_process({"/usr/bin/python3", std::string(QUILLEX_TEST_DIR) + "/support/rogue_mail_server.py",
                     std::to_string(port), mode})
    {
        if (!test::waitFor([&] { return test::portOpen(port); }))
            throw std::runtime_error("rogue_mail_server.py " + mode + " did not listen");
    }

    // Must stay declared before m_process: members are set in declaration order, and m_process's
    // command line reads port.
    const int port = test::freePort();

private:
    test::ChildProcess m_process;
};

// A message of about `bytes` bytes: base64 noise in 76-character lines after a
// text part that needs dot-stuffing.
std::string bigMessage(std::size_t bytes)
{
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // A fixed seed makes every run produce the same bytes.
    std::mt19937 random(11);
    // The text part's ".see below" line must be dot-stuffed by the server.
    std::string text =
        "From: a@example.org\r\nTo: u@example.org\r\nSubject: huge\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n--b1\r\n\r\n.see below\r\n--b1\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\n";
    text.reserve(bytes + 80);
    // Whole 78-byte lines (76 characters and a CRLF) are added while the text is shorter than
    // bytes, so it ends at most 77 bytes over, before the 8-byte closing boundary line.
    while (text.size() < bytes) {
        for (int i = 0; i < 76; ++i)
            text += alphabet[random() % 64];
        text += "\r\n";
    }
    return text + "--b1--\r\n";
}

// The form encoded byte by byte, as a client may send it, and the script's answer to it.
std::string postRaw(const std::string& url, const std::vector<std::pair<std::string, std::string>>& fields)
{
    // Builds the form body by hand, so values the program's own client would refuse or change
    // still reach the script. Every byte other than an ASCII letter or digit goes as %XX: CR as
    // %0D, "$" as %24, NUL as %00.
    std::string body;
    for (const auto& [name, value] : fields) {
        body += (body.empty() ? "" : "&") + name + "=";
        for (const unsigned char c : value) {
            static const char* hex = "0123456789ABCDEF";
            // c >> 4 and c & 15 are the high and low halves of the byte, each one uppercase hex
            // digit.
            body += std::isalnum(c) ? std::string(1, static_cast<char>(c))
                                    : std::string{'%', hex[c >> 4], hex[c & 15]};
        }
    }
    // --data-binary @- posts standard input, here the body given to runCommand, unchanged. Only
    // curl's standard output, the script's answer, is returned.
    return test::runCommand({"curl", "-sS", "--max-time", "60", "--data-binary", "@-", url}, body).out;
}

// Uses E2eTest's setup alone; each test resets the mailbox itself.
class ScriptPop3 : public E2eTest {};

TEST_F(ScriptPop3, ReadingCommandsAnswerAsTheMailServerDoes)
{
    const auto messages = smallMailbox();
    w->mail.resetMailbox(messages);
    // STAT reports the sum of the message sizes; the messages already use CRLF, so their sizes are
    // the octet counts the server gives.
    std::size_t total = 0;
    for (const auto& m : messages)
        total += m.size();

    struct Route {
        const char* name;
        std::string folder;
        std::int32_t port;
        bool ssl;
    };
    // Over http the script speaks plain POP3 to port 110, over https POP3S to 995.
    for (const Route& route : {Route{"http, POP3", w->web.httpFolder(), 110, false},
                               Route{"https, POP3S", w->web.httpsFolder(), 995, true}}) {
        SCOPED_TRACE(route.name);
        auto c = w->pop3(route.folder, route.port, route.ssl);
        c->login();
        EXPECT_EQ(c->stat(), "+OK 3 " + std::to_string(total) + "\r\n");
        // The expected LIST reply: "+OK 3 messages:", a line "n size" per message, and the final
        // "." line.
        std::string list = "+OK 3 messages:\r\n";
        for (std::size_t i = 0; i < messages.size(); ++i)
            list += std::to_string(i + 1) + " " + std::to_string(messages[i].size()) + "\r\n";
        EXPECT_EQ(c->list(), list + ".\r\n");
        EXPECT_EQ(c->list(2), "+OK 2 " + std::to_string(messages[1].size()) + "\r\n");

        const std::string uidl = c->uidl();
        std::smatch m;
        // The UIDL line for message 2 must follow a CRLF, so the pattern cannot match a longer
        // number ending in 2. The captured ID must then match the single-message UIDL.
        ASSERT_TRUE(std::regex_search(uidl, m, std::regex("\r\n2 (\\S+)\r\n"))) << uidl;
        EXPECT_EQ(c->uidl(2), "+OK 2 " + m[1].str() + "\r\n");
        EXPECT_THAT(uidl, testing::EndsWith("\r\n.\r\n"));

        for (int n = 1; n <= 3; ++n) {
            const std::string retr = c->retr(n);
            EXPECT_THAT(retr, StartsWith("+OK"));
            EXPECT_EQ(unstuffed(retr), messages[n - 1]) << n;
            // Each message must equal both what was written and what the mail host hands out
            // directly.
            EXPECT_EQ(unstuffed(retr), w->mail.fetchDirect(n)) << n;
        }
        // Stuffed on the wire exactly as the server stuffed it.
        EXPECT_THAT(c->retr(1), HasSubstr("\r\n..starts with a dot\r\n...two dots\r\n..\r\nend\r\n.\r\n"));

        const std::string head = "From: a@example.org\r\nTo: u@example.org\r\nSubject: three\r\n\r\n";
        // TOP with 0 lines returns the headers and the blank line only; with 1 line the first body
        // line follows.
        EXPECT_EQ(unstuffed(c->top(3, 0)), head);
        EXPECT_EQ(unstuffed(c->top(3, 1)), head + "third\r\n");
        EXPECT_NO_THROW(c->rset());
    }
}

TEST_F(ScriptPop3, FailuresReachTheGatewayAsErrAnswers)
{
    w->mail.resetMailbox(smallMailbox());
    // Accepts connections and never says a word.
    int silentPort = 0;
    // The socket takes connections, but nothing here ever reads or writes them, so a script
    // connecting there waits for a greeting that never comes. silentPort receives the bound port.
    const int silent = test::listenOnLoopback(silentPort, "silent mail server");

    // Each client meets one failure: a wrong mail password, an IMAP account, a port with nothing
    // listening, and a silent server behind the folder with the short read time-out.
    auto wrongPassword = w->pop3(w->web.httpFolder(), 110, false, "wrong");
    auto imap = w->pop3(w->web.httpFolder());
    imap->targetAccountSettings.accountType = AccountType::Imap4;
    auto refused = w->pop3(w->web.httpFolder(), 1);
    auto dead = w->pop3(w->web.quickTimeoutFolder(), silentPort);
    dead->targetAccountSettings.servername = "127.0.0.1";
    auto good = w->pop3(w->web.httpFolder());

    EXPECT_EQ(errorOf([&] { wrongPassword->login(); }), "-ERR [AUTH] Authentication failed.");
    // A failed login leaves the client unauthenticated.
    EXPECT_FALSE(wrongPassword->authenticated());
    EXPECT_EQ(errorOf([&] { imap->login(); }), "-ERR IMAP4 accounts are not supported by this script");
    EXPECT_EQ(errorOf([&] { refused->stat(); }),
              "-ERR Cannot connect to " + w->mail.address() + ":1: Connection refused");
    EXPECT_EQ(errorOf([&] { dead->stat(); }),
              "-ERR 127.0.0.1:" + std::to_string(silentPort) + " did not answer within 2 seconds");
    // A message number beyond the three in the mailbox.
    EXPECT_THAT(errorOf([&] { good->retr(99); }), StartsWith("-ERR There's no message 99"));
    ::close(silent);
    // Nothing of PHP's own reached an answer or the log as a warning.
    EXPECT_THAT(w->web.phpLog(), testing::Not(HasSubstr("PHP Warning")));
}

// A reply that never ends must end the request, with an answer: an endless
// line fills no more memory than the web space allows, a trickle that never
// stalls long enough for the read time-out meets the request's time limit.
TEST_F(ScriptPop3, AReplyWithoutEndEndsInAnErrAnswer)
{
    struct Case {
        const char* mode;
        std::string folder;
        std::string error;
    };
    // The endless reply on the normal folder runs into the memory limit. The trickle on the short
    // time-out folder never lets the read time-out fire and so runs into the request's time limit
    // instead.
    for (const Case& c :
         {Case{"pop3-endless", w->web.httpFolder(), "is larger than this script may hold in memory"},
          Case{"pop3-trickle", w->web.quickTimeoutFolder(),
               "did not finish within the 5 seconds this script may take"}}) {
        SCOPED_TRACE(c.mode);
        RogueMailServer server(c.mode);
        auto client = w->pop3(c.folder, server.port);
        // The rogue server listens on 127.0.0.1.
        client->targetAccountSettings.servername = "127.0.0.1";
        // The answer must stay under 300 characters, so it carries the reason and not what the
        // server sent.
        EXPECT_THAT(errorOf([&] { client->retr(1); }), testing::AllOf(StartsWith("-ERR "), HasSubstr(c.error),
                                                                      testing::SizeIs(testing::Lt(300))));
    }
}

// memory_limit is PHP's default 128M on the test web space.
TEST_F(ScriptPop3, AFiftyMebibyteMessageFitsTheDefaultMemoryLimit)
{
    // 50u << 20 is 52428800 bytes.
    const std::string huge = bigMessage(50u << 20);
    w->mail.resetMailbox({huge});
    auto c = w->pop3(w->web.httpFolder());
    const std::string retr = c->retr(1);
    // EXPECT_TRUE keeps a mismatch from printing 50 MB; only the size and the first 300 bytes are
    // shown.
    EXPECT_TRUE(unstuffed(retr) == huge) << retr.size() << " bytes: " << retr.substr(0, 300);
    // The stuffed text line proves that the server's stuffing passes through even in a message
    // this large.
    EXPECT_THAT(retr, HasSubstr("\r\n..see below\r\n"));
}

// Field values that must never reach the mail server as they are: numbers that
// are not plain decimal, line breaks that would add a command of their own.
TEST_F(ScriptPop3, MalformedFieldsAreRefusedBeforeTheMailServerSeesThem)
{
    w->mail.resetMailbox(smallMailbox());
    const int loginsBefore = dovecotLogins(w->mail);
    // The fields of a POP3 account as the script takes them; the script password goes through
    // postRaw's escaping with its "$", quote and backslash.
    const std::vector<std::pair<std::string, std::string>> account = {{"SCRIPTPASSWORD", kScriptPassword},
                                                                      {"ACCOUNTTYPE", "POP3"},
                                                                      {"SERVERNAME", w->mail.address()},
                                                                      {"SERVERPORT", "110"},
                                                                      {"USESSL", "0"}};
    struct Case {
        std::vector<std::pair<std::string, std::string>> fields;
        const char* error;
    };
    // Numbers in exponent, hex and negative form, a 20-digit number beyond any 64-bit integer, and
    // values with an embedded CRLF that would add a DELE command. Each answer must start with the
    // error text.
    const std::vector<Case> cases = {
        {{{"COMMAND", "POP3_RETR"}, {"MESSAGE_ID", "1e3"}}, "-ERR Invalid MESSAGE_ID"},
        {{{"COMMAND", "POP3_RETR"}, {"MESSAGE_ID", "0x10"}}, "-ERR Invalid MESSAGE_ID"},
        {{{"COMMAND", "POP3_RETR"}, {"MESSAGE_ID", "-1"}}, "-ERR Invalid MESSAGE_ID"},
        {{{"COMMAND", "POP3_RETR"}, {"MESSAGE_ID", "99999999999999999999"}}, "-ERR Invalid MESSAGE_ID"},
        {{{"COMMAND", "POP3_RETR"}, {"MESSAGE_ID", "1\r\nDELE 1"}}, "-ERR Invalid MESSAGE_ID"},
        {{{"COMMAND", "POP3_TOP"}, {"MESSAGE_ID", "1"}, {"NUM_LINES", "-1"}}, "-ERR Invalid NUM_LINES"},
        {{{"COMMAND", "POP3_TOP"}, {"MESSAGE_ID", "1"}, {"NUM_LINES", "1 2"}}, "-ERR Invalid NUM_LINES"},
        {{{"COMMAND", "POP3_DELE_MSGS"}, {"MESSAGE_NUMS", "1,,2"}}, "-ERR Invalid message numbers"},
        {{{"COMMAND", "POP3_DELE_MSGS"}, {"MESSAGE_NUMS", "1, 2"}}, "-ERR Invalid message numbers"},
        {{{"COMMAND", "POP3_DELE_MSGS"}, {"MESSAGE_NUMS", "-1"}}, "-ERR Invalid message numbers"},
        {{{"COMMAND", "POP3_DELE_MSGS"}, {"MESSAGE_NUMS", "1\r\nDELE 2"}}, "-ERR Invalid message numbers"},
    };
    // Each case is the account, the credentials and the case's own fields; the trace names the
    // case's last field and value.
    for (const Case& c : cases) {
        auto fields = account;
        fields.insert(fields.end(), {{"USERNAME", "u"}, {"PASSWORD", "p"}});
        fields.insert(fields.end(), c.fields.begin(), c.fields.end());
        SCOPED_TRACE(c.fields.back().first + "=" + c.fields.back().second);
        EXPECT_THAT(postRaw(w->web.scriptUrl(), fields), StartsWith(c.error));
    }
    // Line breaks in the user name and password, and a NUL byte: std::string("u\0x", 3) keeps all
    // three bytes, which the plain literal would cut at the NUL. Each must get the line-break
    // error.
    for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"USERNAME", "u\r\nDELE 1"}, {"USERNAME", std::string("u\0x", 3)}, {"PASSWORD", "p\nDELE 1"}}) {
        auto fields = account;
        fields.insert(fields.end(), {{"COMMAND", "POP3_STAT"}, {"USERNAME", "u"}, {"PASSWORD", "p"}});
        // Replaces the named field in place, so the request still carries each field once.
        for (auto& field : fields)
            if (field.first == name)
                field.second = value;
        SCOPED_TRACE(name);
        EXPECT_THAT(postRaw(w->web.scriptUrl(), fields),
                    testing::MatchesRegex("-ERR The .* must not contain line breaks"));
    }
    // No new Dovecot login and an unchanged mailbox: every request above ended before the mail
    // server was contacted.
    EXPECT_EQ(dovecotLogins(w->mail), loginsBefore);
    EXPECT_THAT(w->mail.subjects(), testing::ElementsAre("one", "two", "three"));
}

TEST_F(ScriptPop3, WrongOrMissingScriptPasswordContactsNoMailServer)
{
    w->mail.resetMailbox(smallMailbox());
    w->mail.clearDeliveries();
    const int loginsBefore = dovecotLogins(w->mail);

    auto wrong = w->pop3(w->web.httpFolder());
    // Differs from kScriptPassword only in the case of its last letter.
    wrong->setScriptPassword("Qx$ecret\"9\\Z");
    EXPECT_EQ(errorOf([&] { wrong->login(); }), "-ERR Wrong script password");
    // test() on the script's URL is refused like a mail command.
    EXPECT_EQ(errorOf([&] { wrong->test(wrong->scriptURL()); }), "-ERR Wrong script password");
    auto none = w->pop3(w->web.httpFolder());
    none->setScriptPassword("");
    EXPECT_EQ(errorOf([&] { none->stat(); }), "-ERR Wrong script password");
    // Not yet prepared: refused whatever password comes, the placeholder's own included.
    for (const char* password : {"abc", ""}) {
        // The unprepared folder's script still has its placeholder, and a non-empty and an empty
        // password get the same refusal.
        auto unprepared = w->pop3(w->web.unpreparedFolder());
        unprepared->setScriptPassword(password);
        EXPECT_THAT(errorOf([&] { unprepared->login(); }), StartsWith("-ERR The script has no password yet"));
    }
    // The SMTP command is checked too; the last two checks then show that neither Dovecot nor the
    // SMTP server saw a request.
    SmtpClientClass smtp;
    smtp.setScriptURL(w->web.httpFolder());
    smtp.setScriptPassword("wrong one");
    smtp.targetAccountSettings = {AccountType::Smtp, 25, w->mail.address(), "u", "p", false};
    EXPECT_EQ(smtp.sendMail("a@example.org", {"b@example.org"}, "s", message("s", "x\r\n")),
              "-ERR Wrong script password");

    EXPECT_EQ(dovecotLogins(w->mail), loginsBefore);
    EXPECT_TRUE(w->mail.deliveries().empty());
}

TEST_F(ScriptPop3, PreparedScriptHoldsThePasswordEscaped)
{
    // The copy on the web space, prepared with kScriptPassword.
    const std::string script = test::readFile(w->web.root() / "quillex.php");
    // "$" must become \$, or PHP would read "$ecret" as a variable inside the double-quoted
    // string; quote and backslash get a backslash too, so Qx$ecret"9\z becomes "Qx\$ecret\"9\\z".
    EXPECT_THAT(script, HasSubstr("$scriptPassword = \"Qx\\$ecret\\\"9\\\\z\";"));
    // One placeholder in the package's main script, none elsewhere.
    const std::string source =
        test::readFile(std::filesystem::path(QUILLEX_SOURCE_DIR) / "server/quillex.php");
    // find equal to rfind means the text occurs at most once; the next check proves it occurs at
    // all.
    EXPECT_EQ(source.find("\"abc\";"), source.rfind("\"abc\";"));
    EXPECT_NE(source.find("\"abc\";"), std::string::npos);
    // No closing tag that could send a line end before the answer.
    for (const char* name : {"quillex.php", "class.smtp.php", "class.mailer.inc.php", "pop3.class.inc.php"})
        EXPECT_THAT(test::readFile(std::filesystem::path(QUILLEX_SOURCE_DIR) / "server" / name),
                    testing::Not(HasSubstr("?>")))
            << name;
}

class ScriptService : public E2eTest {};

TEST_F(ScriptService, TestAndUploadLimitOverHttpAndHttps)
{
    for (const std::string& folder : {w->web.httpFolder(), w->web.httpsFolder()}) {
        SCOPED_TRACE(folder);
        // The wizard has no script URL of its own; the full URL is passed to each call.
        Pop3ClientClass wizard;
        wizard.setScriptPassword(kScriptPassword);
        const std::string url = folder + "quillex.php";
        EXPECT_NO_THROW(wizard.test(url));
        // The test web space takes 100M for both limits.
        EXPECT_EQ(wizard.getUploadLimit(url), 100 * 1024 * 1024);
    }
}

// The smaller of the two limits, in a form with a unit letter the gateway reads.
TEST_F(ScriptService, UploadLimitIsTheSmallerOfTheTwoSettings)
{
    struct Case {
        const char* upload;
        const char* post;
        const char* answer;
    };
    // Each case gives upload_max_filesize, post_max_size and the exact answer. 8M against 1536K
    // gives 1536K; post_max_size 0 counts as no limit, so 1G stays. 2097152 plain bytes come back
    // as 2M, lower-case units in upper case, and 1000 as 1000B.
    for (const Case& c : {Case{"100M", "100M", "100M"}, Case{"2M", "8M", "2M"}, Case{"8M", "1536K", "1536K"},
                          Case{"1G", "0", "1G"}, Case{"2097152", "8M", "2M"}, Case{"512k", "1m", "512K"},
                          Case{"1000", "8M", "1000B"}}) {
        // Runs the prepared script on PHP's command line with the two settings and a faked POST
        // request, so no web server is involved. The password and the path arrive as arguments and
        // need no quoting inside the PHP code.
        const auto result = test::runCommand(
            {"php", "-d", std::string("upload_max_filesize=") + c.upload, "-d",
             std::string("post_max_size=") + c.post, "-r",
             "$_SERVER['REQUEST_METHOD'] = 'POST'; $_POST = array('SCRIPTPASSWORD' => $argv[1], "
             "'COMMAND' => 'POP3_GETUPLOADLIMIT', 'GETUPLOADLIMIT' => 'GETUPLOADLIMIT'); "
             "require $argv[2];",
             kScriptPassword, (w->web.root() / "quillex.php").string()});
        // The whole output is compared, so the answer must carry no line end or other text.
        EXPECT_EQ(result.out, c.answer) << c.upload << " / " << c.post << ": " << result.err;
    }
}

// Each test starts from the three messages of smallMailbox.
class SafeDeletion : public E2eTest {
protected:
    void SetUp() override
    {
        E2eTest::SetUp();
        if (w)
            w->mail.resetMailbox(smallMailbox());
    }
};

TEST_F(SafeDeletion, DeletesExactlyTheMarkedMessages)
{
    auto c = w->pop3(w->web.httpFolder());
    c->login();
    c->uidl();
    // Marked in descending then ascending order; only "two" must remain.
    c->dele(3);
    c->dele(1);
    EXPECT_NO_THROW(c->quit());
    EXPECT_THAT(w->mail.subjects(), testing::ElementsAre("two"));
}

TEST_F(SafeDeletion, MailboxChangedBehindTheScriptDeletesNothingOfTheBatch)
{
    struct Case {
        const char* goneBehindTheBack;
        std::vector<std::int32_t> marks;
        std::vector<std::string> left;
    };
    // Per case: the message removed behind the script's back, the numbers marked, and the subjects
    // that must remain.
    for (const Case& c : {Case{"one", {2}, {"two", "three"}},    // 2 is now "three"
                          Case{"three", {1, 3}, {"one", "two"}}, // 3 is gone; 1 alone would be fine
                          Case{"two", {3, 1}, {"one", "three"}}}) {
        SCOPED_TRACE(c.goneBehindTheBack);
        // Reset per case, since each case removes a different message.
        w->mail.resetMailbox(smallMailbox());
        auto client = w->pop3(w->web.httpFolder());
        client->login();
        // The listing fixes the numbers the marks refer to.
        client->list();
        w->mail.deleteBySubject(c.goneBehindTheBack);
        for (auto n : c.marks)
            client->dele(n);
        // The QUIT fails for the whole batch, and no marked message is deleted, not even one still
        // in its place.
        EXPECT_THAT(errorOf([&] { client->quit(); }),
                    testing::AllOf(StartsWith("-ERR "), HasSubstr("nothing deleted")));
        EXPECT_EQ(w->mail.subjects(), c.left);
    }
}

TEST_F(SafeDeletion, AShiftedMessageIsNotHandedOutUnderItsOldNumber)
{
    auto c = w->pop3(w->web.httpFolder());
    c->login();
    c->uidl();
    w->mail.deleteBySubject("one");
    // 1 named "one", which is gone; 2 named "two", which still exists but now sits at 1 while 2
    // holds "three". Both are refused rather than answered with another message.
    EXPECT_THAT(errorOf([&] { c->retr(1); }), HasSubstr("no longer on the server"));
    EXPECT_THAT(errorOf([&] { c->top(2, 0); }), HasSubstr("no longer on the server"));
}

// POP3 numbers the messages at login; a client may delete by those numbers
// without listing them first.
TEST_F(SafeDeletion, NumbersCountFromTheLoginWithoutAnyListing)
{
    auto c = w->pop3(w->web.httpFolder());
    c->login();
    // Marks follow the login directly, with no LIST or UIDL in between.
    c->dele(1);
    c->dele(3);
    EXPECT_NO_THROW(c->quit());
    EXPECT_THAT(w->mail.subjects(), testing::ElementsAre("two"));
}

TEST_F(SafeDeletion, AMessageChangedSinceTheLoginIsNotDeleted)
{
    // Another program takes "one" away after the login: 1 is now "two", 2 "three".
    auto c = w->pop3(w->web.httpFolder());
    c->login();
    w->mail.deleteBySubject("one");
    // By the login's numbers 2 means "two", now at 1 on the server; the batch is refused and
    // neither message is deleted.
    c->dele(2);
    EXPECT_THAT(errorOf([&] { c->quit(); }),
                testing::AllOf(StartsWith("-ERR "), HasSubstr("nothing deleted")));
    EXPECT_THAT(w->mail.subjects(), testing::ElementsAre("two", "three"));

    // A number beyond the mailbox at login, in a batch with a good one.
    w->mail.resetMailbox(smallMailbox());
    auto beyond = w->pop3(w->web.httpFolder());
    beyond->login();
    beyond->dele(1);
    // 4 is beyond the three messages at login, so the batch is refused as a whole, the good 1
    // included.
    beyond->dele(4);
    EXPECT_THAT(errorOf([&] { beyond->quit(); }), HasSubstr("nothing deleted"));
    EXPECT_THAT(w->mail.subjects(), testing::ElementsAre("one", "two", "three"));
}

// The numbers of one connection are not those of another: each login takes
// its own view.
TEST_F(SafeDeletion, EachLoginTakesItsOwnView)
{
    auto first = w->pop3(w->web.httpFolder());
    first->login();
    auto second = w->pop3(w->web.httpFolder());
    // Both log in before either deletes, so both number "one" as 1.
    second->login();
    second->dele(1);
    EXPECT_NO_THROW(second->quit());
    // For the first connection 1 is still "one", which is gone now.
    first->dele(1);
    // The first session's 1 is "one", deleted by the second, so its batch is refused.
    EXPECT_THAT(errorOf([&] { first->quit(); }), HasSubstr("nothing deleted"));
    EXPECT_THAT(w->mail.subjects(), testing::ElementsAre("two", "three"));
}

class ScriptSmtp : public E2eTest {
protected:
    // Cleared so that at(0) and empty() below see only this test's deliveries.
    void SetUp() override
    {
        E2eTest::SetUp();
        if (w)
            w->mail.clearDeliveries();
    }

    // Sends through the script with a fixed sender and subject and returns the script's answer
    // text. PhpMail accounts get the server name "phpmail", others the mail host; an empty folder
    // means the http one.
    std::string send(AccountType type, std::int32_t port, bool ssl, const std::string& password,
                     const std::vector<std::string>& rcpts, const std::string& data,
                     const std::string& folder = {})
    {
        SmtpClientClass smtp;
        smtp.setScriptURL(folder.empty() ? w->web.httpFolder() : folder);
        smtp.setScriptPassword(kScriptPassword);
        smtp.targetAccountSettings = {
            type, port, type == AccountType::PhpMail ? "phpmail" : w->mail.address(), "u", password, ssl};
        return smtp.sendMail("sender@example.org", rcpts, "Hello", data);
    }
};

TEST_F(ScriptSmtp, SendsThroughStartTlsAndImplicitTlsWithLogin)
{
    // A line starting with "." and a lone "." line test dot-stuffing on the SMTP leg; the literal
    // is split so "e" stays out of the \xDF escape.
    const std::string data = "From: sender@example.org\r\nTo: b@example.org\r\nSubject: Hello\r\n\r\n"
                             ".dot line\r\n.\r\nGr\xFC\xDF"
                             "e\r\n";
    struct Route {
        std::int32_t port;
        bool ssl;
        std::string folder;
    };
    // Port 25 through the http folder, where STARTTLS must be used, and port 465 with implicit TLS
    // through the https folder.
    for (const Route& r : {Route{25, false, w->web.httpFolder()}, Route{465, true, w->web.httpsFolder()}}) {
        SCOPED_TRACE(r.port);
        // Cleared per route so that at(0) is this route's delivery.
        w->mail.clearDeliveries();
        const std::string answer =
            send(AccountType::Smtp, r.port, r.ssl, "p", {"b@example.org", "c@example.org"}, data, r.folder);
        EXPECT_THAT(answer, testing::AllOf(StartsWith("250 "), testing::Not(HasSubstr("-ERR"))));
        ASSERT_TRUE(w->mail.waitForDeliveries(1)) << w->mail.smtpLog();
        const auto d = w->mail.deliveries().at(0);
        // The content arrives byte for byte, with the dot lines restored.
        EXPECT_EQ(d.content, data);
        EXPECT_EQ(d.mailFrom, "sender@example.org");
        EXPECT_THAT(d.rcptTos, testing::ElementsAre("b@example.org", "c@example.org"));
        EXPECT_EQ(d.login, "u");
        EXPECT_TRUE(d.tls) << "STARTTLS offered on 25 must be used";
    }
}

TEST_F(ScriptSmtp, RefusalsComeBackAsErrWithTheServersReply)
{
    const std::string data = "Subject: Hello\r\n\r\nx\r\n";
    // With a wrong password, the answer passes on the server's 535 reply.
    EXPECT_THAT(send(AccountType::Smtp, 25, false, "wrong", {"b@example.org"}, data),
                testing::AllOf(StartsWith("-ERR "), HasSubstr("535")));
    // Port 1 has nothing listening.
    EXPECT_THAT(send(AccountType::Smtp, 1, false, "p", {"b@example.org"}, data),
                StartsWith("-ERR Cannot connect to " + w->mail.address() + ":1"));
    // A line break in an address would smuggle a command to the server.
    EXPECT_THAT(send(AccountType::Smtp, 25, false, "p", {"b@example.org\r\nRCPT TO:<x@example.org>"}, data),
                StartsWith("-ERR A recipient must not contain line breaks"));
    // An empty recipient list.
    EXPECT_THAT(send(AccountType::Smtp, 25, false, "p", {}, data), StartsWith("-ERR No recipients"));
    // None of the four reached the SMTP server as a delivery.
    EXPECT_TRUE(w->mail.deliveries().empty());
}

// "250" without text is a complete success reply; the program looks for "250 ".
TEST_F(ScriptSmtp, ABare250ReplyStillReadsAsSent)
{
    RogueMailServer server("smtp-bare-250");
    SmtpClientClass smtp;
    smtp.setScriptURL(w->web.httpFolder());
    smtp.setScriptPassword(kScriptPassword);
    smtp.targetAccountSettings = {AccountType::Smtp, server.port, "127.0.0.1", "u", "p", false};
    EXPECT_THAT(smtp.sendMail("a@example.org", {"b@example.org"}, "s", "Subject: s\r\n\r\nx\r\n"),
                testing::AllOf(StartsWith("250 "), testing::Not(HasSubstr("-ERR"))));
}

// The envelope sender reaches the sendmail command line only as a plain address.
TEST_F(ScriptSmtp, PhpMailPassesNoSenderThatCouldAddSendmailOptions)
{
    struct Case {
        const char* from;
        const char* args;
    };
    // A sender with a space, a tab or a quoted local part gets no -f at all, so the captured
    // arguments are empty; only a plain address becomes -f.
    for (const Case& c :
         {Case{"a@example.org -X/tmp/log", "ARGS: \n"}, Case{"a@example.org\t-oQ/tmp", "ARGS: \n"},
          Case{"\"a b\"@example.org", "ARGS: \n"}, Case{"a@example.org", "ARGS: -fa@example.org\n"}}) {
        SCOPED_TRACE(c.from);
        const std::string before = w->web.mailCapture();
        SmtpClientClass smtp;
        smtp.setScriptURL(w->web.httpFolder());
        smtp.setScriptPassword(kScriptPassword);
        smtp.targetAccountSettings = {AccountType::PhpMail, 0, "phpmail", "u", "p", false};
        EXPECT_THAT(smtp.sendMail(c.from, {"b@example.org"}, "s", "Subject: s\r\n\r\nx\r\n"),
                    StartsWith("250 "));
        // Only the capture written by this send is checked.
        EXPECT_THAT(w->web.mailCapture().substr(before.size()), StartsWith(c.args));
    }
    // A line break ends the request before mail() is called.
    SmtpClientClass smtp;
    smtp.setScriptURL(w->web.httpFolder());
    smtp.setScriptPassword(kScriptPassword);
    smtp.targetAccountSettings = {AccountType::PhpMail, 0, "phpmail", "u", "p", false};
    const std::string before = w->web.mailCapture();
    EXPECT_THAT(smtp.sendMail("a@example.org\r\nBcc: x@example.org", {"b@example.org"}, "s",
                              "Subject: s\r\n\r\nx\r\n"),
                StartsWith("-ERR The sender must not contain line breaks"));
    // The capture is unchanged, since mail() was never called.
    EXPECT_EQ(w->web.mailCapture(), before);
}

TEST_F(ScriptSmtp, PhpMailHandsTheMessageToTheMailFunction)
{
    // What the local SMTP server makes of a message in this mode: the To
    // recipients in RCPTTO, the To header gone, hidden recipients as Bcc.
    const std::string data =
        "From: sender@example.org\r\nSubject: Hello\r\n\tworld\r\nCc: c@example.org\r\n"
        "Bcc: h@example.org\r\nMessage-ID: <m1@example.org>\r\n\r\nbody line\r\n.dot\r\n";
    const std::string before = w->web.mailCapture();
    // The two envelope recipients, named in no header, become the To header; the answer must start
    // with "250 ".
    EXPECT_THAT(send(AccountType::PhpMail, 25, false, "p", {"b@example.org", "d@example.org"}, data),
                StartsWith("250 "));
    const std::string captured = w->web.mailCapture().substr(before.size());
    EXPECT_THAT(captured, HasSubstr("ARGS: -fsender@example.org"));
    // Joined with ", " into one To line.
    EXPECT_THAT(captured, HasSubstr("\nTo: b@example.org, d@example.org\r\n"));
    // The folded Subject keeps its continuation line.
    EXPECT_THAT(captured, HasSubstr("Subject: Hello\r\n\tworld"));
    EXPECT_THAT(captured, HasSubstr("Cc: c@example.org"));
    EXPECT_THAT(captured, HasSubstr("Bcc: h@example.org"));
    EXPECT_THAT(captured, HasSubstr("\r\n\r\nbody line\r\n.dot\r\n"));
    // mail() writes To and Subject itself: once each.
    EXPECT_EQ(captured.find("Subject:"), captured.rfind("Subject:"));
    EXPECT_EQ(captured.find("\nTo:"), captured.rfind("\nTo:"));
}

} // namespace
} // namespace quillex::e2e
