#include "gateway/quillex_client.h"
#include "gateway/script_site.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace quillex {
namespace {

using test::allBytes;
using test::errorOf;
using test::ScriptSite;
using ::testing::HasSubstr;

class ScriptClientTest : public ::testing::Test {
public:
    template <class Client> std::unique_ptr<Client> make()
    {
        auto client = std::make_unique<Client>();
        client->setScriptURL(site.folder());
        return client;
    }

    std::string lastBody() const
    {
        const auto requests = site.requests();
        return requests.empty() ? std::string("<no request>") : requests.back().body;
    }

    ScriptSite site;
};

TEST_F(ScriptClientTest, FreshClientSendsOnlyTheFieldsThatHaveValues)
{
    auto client = make<Pop3ClientClass>();
    EXPECT_EQ(client->stat(), "+OK recorded 1");

    const auto requests = site.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& r = requests[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/quillex.php");
    EXPECT_EQ(r.body, "COMMAND=POP3_STAT&ACCOUNTTYPE=POP3&SERVERPORT=0&USESSL=0&VERSION=1.10");
    EXPECT_EQ(r.header("content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(r.header("user-agent"), "Mozilla/3.0 (compatible; Quillex)");
    EXPECT_EQ(r.header("expect"), "");
}

TEST_F(ScriptClientTest, CommonFieldsComeFirstInTheirOrder)
{
    TargetAccountSettings account;
    account.accountType = AccountType::Pop3;
    account.port = 995;
    account.servername = "pop.example.org";
    account.username = "jo.doe@example.org";
    account.password = "p&ss w-rd";
    account.ssl = true;

    struct Row {
        std::string name;
        std::function<void(TargetAccountSettings&)> adjust;
        std::function<void(ScriptClientTest&, const TargetAccountSettings&)> run;
        std::string body;
    };
    const std::string accountFields = "&SERVERNAME=pop.example.org&USERNAME=jo.doe@example.org"
                                      "&PASSWORD=p%26ss+w%2Drd&SERVERPORT=995&USESSL=1&VERSION=1.10";
    const auto pop3 = [](ScriptClientTest& t, const TargetAccountSettings& a) {
        auto c = t.make<Pop3ClientClass>();
        c->setScriptPassword("s3cret");
        c->targetAccountSettings = a;
        c->stat();
    };
    const auto smtp = [](ScriptClientTest& t, const TargetAccountSettings& a) {
        auto c = t.make<SmtpClientClass>();
        c->setScriptPassword("s3cret");
        c->targetAccountSettings = a;
        c->sendMail("", {}, "", "");
    };
    const Row rows[] = {
        {"pop3", [](auto&) {}, pop3,
         "SCRIPTPASSWORD=s3cret&COMMAND=POP3_STAT&ACCOUNTTYPE=POP3" + accountFields},
        {"imap4", [](auto& a) { a.accountType = AccountType::Imap4; }, pop3,
         "SCRIPTPASSWORD=s3cret&COMMAND=POP3_STAT&ACCOUNTTYPE=IMAP4" + accountFields},
        {"smtp", [](auto& a) { a.accountType = AccountType::Smtp; }, smtp,
         "SCRIPTPASSWORD=s3cret&COMMAND=SMTP_SENDMAIL&ACCOUNTTYPE=SMTP" + accountFields},
        {"phpmail", [](auto& a) { a.accountType = AccountType::PhpMail; }, smtp,
         "SCRIPTPASSWORD=s3cret&COMMAND=SMTP_SENDMAIL&ACCOUNTTYPE=PHPMail" + accountFields},
        {"no tls, negative port",
         [](auto& a) {
             a.ssl = false;
             a.port = -1;
             a.password.clear();
         },
         pop3,
         "SCRIPTPASSWORD=s3cret&COMMAND=POP3_STAT&ACCOUNTTYPE=POP3&SERVERNAME=pop.example.org"
         "&USERNAME=jo.doe@example.org&SERVERPORT=%2D1&USESSL=0&VERSION=1.10"},
    };
    for (const auto& row : rows) {
        TargetAccountSettings a = account;
        row.adjust(a);
        row.run(*this, a);
        EXPECT_EQ(lastBody(), row.body) << row.name;
    }
}

TEST_F(ScriptClientTest, EachCommandSendsItsFields)
{
    const std::string common = "&ACCOUNTTYPE=POP3&SERVERPORT=0&USESSL=0&VERSION=1.10";
    struct Row {
        std::function<void(Pop3ClientClass&)> run;
        std::string body;
    };
    const Row rows[] = {
        {[](auto& c) { c.login(); }, "COMMAND=POP3_LOGIN" + common},
        {[](auto& c) { c.list(); }, "COMMAND=POP3_LIST" + common + "&MESSAGE_ID=%2D1"},
        {[](auto& c) { c.list(12); }, "COMMAND=POP3_LIST" + common + "&MESSAGE_ID=12"},
        {[](auto& c) { c.uidl(); }, "COMMAND=POP3_UIDL" + common + "&MESSAGE_ID=%2D1"},
        {[](auto& c) { c.uidl(4); }, "COMMAND=POP3_UIDL" + common + "&MESSAGE_ID=4"},
        {[](auto& c) { c.retr(7); }, "COMMAND=POP3_RETR" + common + "&MESSAGE_ID=7"},
        {[](auto& c) { c.top(2, 0); }, "COMMAND=POP3_TOP" + common + "&MESSAGE_ID=2&NUM_LINES=0"},
        {[](auto& c) { c.rset(); }, "COMMAND=POP3_RSET" + common},
        {[](auto& c) { c.test(c.scriptURL()); }, "COMMAND=POP3_TEST" + common + "&TEST=TEST"},
        {[](auto& c) { c.getUploadLimit(c.scriptURL()); },
         "COMMAND=POP3_GETUPLOADLIMIT" + common + "&GETUPLOADLIMIT=GETUPLOADLIMIT"},
    };
    site.setReply("+OK TEST OK 8M");
    for (const auto& row : rows) {
        auto client = make<Pop3ClientClass>();
        row.run(*client);
        EXPECT_EQ(lastBody(), row.body);
    }
    // PHP reads the same values back out of the body.
    const auto requests = site.requests();
    EXPECT_EQ(requests[1].fields.at("MESSAGE_ID"), "-1");
    EXPECT_EQ(requests[6].fields.at("NUM_LINES"), "0");
}

TEST_F(ScriptClientTest, SendMailRelaysEveryByteOfTheMessage)
{
    auto client = make<SmtpClientClass>();
    client->targetAccountSettings.accountType = AccountType::Smtp;
    client->targetAccountSettings.username = std::string("j\xF6rg"); // as the mail program sent it
    client->targetAccountSettings.password = allBytes().substr(1);
    const std::string subject = "=?ISO-8859-1?Q?Gr=FC=DFe?= \xFC\x80 \xE2\x82\xAC";
    const std::string message =
        "From: a@x.org\r\nSubject: " + subject + "\r\n\r\n" + allBytes() + "\r\n..\r\n";
    site.setReply("-ERR 554 rejected\r\n");

    // The answer is the caller's to judge, even one that reads like a refusal.
    EXPECT_EQ(client->sendMail("a@x.org", {"b@y.org", "c@z.org"}, subject, message), "-ERR 554 rejected\r\n");

    const auto requests = site.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& f = requests[0].fields;
    EXPECT_EQ(f.at("COMMAND"), "SMTP_SENDMAIL");
    EXPECT_EQ(f.at("USERNAME"), "j\xF6rg");
    EXPECT_EQ(f.at("PASSWORD"), allBytes().substr(1));
    EXPECT_EQ(f.at("MAILFROM"), "a@x.org");
    EXPECT_EQ(f.at("RCPTTO"), "b@y.org,c@z.org");
    EXPECT_EQ(f.at("MAILSUBJECT"), subject);
    EXPECT_EQ(f.at("SMTPDATA"), message);
    EXPECT_THAT(requests[0].body, HasSubstr("&MAILFROM=a@x.org&RCPTTO=b@y.org,c@z.org&MAILSUBJECT="));
    EXPECT_THAT(requests[0].body, HasSubstr("&SMTPDATA=From%3A+a@x.org%0D%0A"));
}

TEST_F(ScriptClientTest, AnswersComeBackByteForByte)
{
    auto client = make<Pop3ClientClass>();
    const std::string reply = "+OK 300 octets\r\n" + allBytes() + "\r\n.\r\n";
    site.setReply(reply);
    EXPECT_EQ(client->retr(1), reply);
}

TEST_F(ScriptClientTest, LargeMessagesTravelIntactBothWays)
{
    // Larger than any buffer on the way, so the body is read and written in
    // many pieces.
    std::mt19937 random(7);
    std::string message(3 * 1024 * 1024 + 17, '\0');
    for (auto& c : message)
        c = static_cast<char>(random());
    auto smtp = make<SmtpClientClass>();
    smtp->sendMail("a@x.org", {"b@y.org"}, "big", message);
    EXPECT_TRUE(site.requests().back().fields.at("SMTPDATA") == message);

    const std::string reply = "+OK\r\n" + message + "\r\n.\r\n";
    site.setReply(reply);
    auto pop3 = make<Pop3ClientClass>();
    EXPECT_TRUE(pop3->retr(1) == reply);
}

TEST_F(ScriptClientTest, OnlyAnAnswerStartingWithErrAndSpaceIsARefusal)
{
    struct Row {
        std::string answer;
        bool refused;
    };
    const Row rows[] = {
        {"-ERR mailbox locked", true},
        {"-ERR mailbox locked\r\n", true}, // the message keeps its line break
        {"-ERR ", true},
        {" -ERR mailbox locked", false},
        {"-ERR", false},
        {"-ERRmailbox", false},
        {"-err mailbox locked", false},
        {"+OK -ERR inside", false},
    };
    const std::vector<std::pair<std::string, std::function<std::string(Pop3ClientClass&)>>> commands = {
        {"stat", [](auto& c) { return c.stat(); }},
        {"list", [](auto& c) { return c.list(); }},
        {"uidl", [](auto& c) { return c.uidl(1); }},
        {"retr", [](auto& c) { return c.retr(1); }},
        {"top", [](auto& c) { return c.top(1, 5); }},
        {"login", [](auto& c) { return c.login(), std::string(); }},
        {"rset", [](auto& c) { return c.rset(), std::string(); }},
        {"quit", [](auto& c) { return c.dele(1), c.quit(), std::string(); }},
    };
    for (const auto& row : rows) {
        site.setReply(row.answer);
        for (const auto& [name, run] : commands) {
            auto client = make<Pop3ClientClass>();
            if (row.refused) {
                try {
                    run(*client);
                    ADD_FAILURE() << name << " accepted " << row.answer;
                } catch (const ScriptError& e) {
                    EXPECT_EQ(e.what(), row.answer) << name;
                }
            } else {
                EXPECT_NO_THROW(run(*client)) << name << " " << row.answer;
            }
        }
    }
}

TEST_F(ScriptClientTest, LoginIsSentUntilItSucceeds)
{
    auto client = make<Pop3ClientClass>();
    site.queueReply("-ERR Authentication failed");
    EXPECT_THROW(client->login(), ScriptError);
    EXPECT_FALSE(client->authenticated());
    client->login(); // asks the script again
    EXPECT_TRUE(client->authenticated());
    client->login(); // and not any more
    EXPECT_EQ(site.requests().size(), 2u);
}

TEST_F(ScriptClientTest, DeletionMarksTravelOnlyWithQuit)
{
    {
        auto client = make<Pop3ClientClass>();
        client->dele(3);
        client->dele(1);
        client->dele(3);
        EXPECT_TRUE(site.requests().empty()); // marking sends nothing
        client->quit();
        const auto requests = site.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].fields.at("COMMAND"), "POP3_DELE_MSGS");
        EXPECT_THAT(requests[0].body, ::testing::EndsWith("&VERSION=1.10&MESSAGE_NUMS=3,1"));
    }
    {
        auto client = make<Pop3ClientClass>();
        client->dele(2);
        client->rset();
        EXPECT_TRUE(client->mail2Delete().empty());
        client->quit();
        const auto requests = site.requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[1].fields.at("COMMAND"), "POP3_RSET");
    }
    {
        auto client = make<Pop3ClientClass>();
        client->quit();
        client->dele(5); // a connection that ends without QUIT deletes nothing
    }
    EXPECT_EQ(site.requests().size(), 2u);
}

TEST_F(ScriptClientTest, EmptyAnswerToAReadingCommandIsAnError)
{
    site.setReply("");
    auto client = make<Pop3ClientClass>();
    try {
        client->stat();
        FAIL() << "empty STAT answer accepted";
    } catch (const ScriptError& e) {
        EXPECT_EQ(std::string(e.what()), "Empty answer from the script at " + site.scriptUrl());
    }
    EXPECT_THROW(client->retr(1), ScriptError);
    // Where any answer but a refusal means success, an empty one does too.
    EXPECT_NO_THROW(client->login());
    EXPECT_NO_THROW(client->rset());
}

TEST_F(ScriptClientTest, TestNeedsTestOkAnywhereInTheAnswer)
{
    struct Row {
        std::string answer;
        std::string error; // "<no error>" for success
    };
    const Row rows[] = {
        {"<html>script says TEST OK, version 1.10</html>", "<no error>"},
        {"Parse error: syntax error\n", "Parse error: syntax error\n"},
        {"", "Empty answer from the script at " + site.scriptUrl()},
    };
    for (const auto& row : rows) {
        site.setReply(row.answer);
        auto client = make<Pop3ClientClass>();
        EXPECT_EQ(errorOf([&] { client->test(client->scriptURL()); }), row.error) << row.answer;
    }
}

TEST_F(ScriptClientTest, UploadLimitIsDecodedFromDigitsAndUnitLetter)
{
    struct Row {
        std::string answer;
        std::int32_t bytes;
    };
    const Row rows[] = {
        {"8M", 8388608},
        {"512K", 524288},
        {"1G", 1073741824},
        {"64MB", 67108864},
        {"1.5M", 15728640},
        {"  \r\n16M\r\n", 16777216},
        {"2000B", 2000},
        {"100", 0},
        {"", 0},
        {"8m", 0},          // the letters count only in upper case
        {"M", 0},           // no digits
        {"2G", 2147483647}, // does not fit: the largest value instead of a negative one
        {"4096M", 2147483647},
        {"99999999999M", 0}, // the number itself does not convert
    };
    auto client = make<Pop3ClientClass>();
    for (const auto& row : rows) {
        site.setReply(row.answer);
        EXPECT_EQ(client->getUploadLimit(client->scriptURL()), row.bytes) << row.answer;
    }
}

TEST_F(ScriptClientTest, ScriptAddressIsTheFolderPlusScriptName)
{
    struct Row {
        std::string folder;
        std::string url;
    };
    const Row rows[] = {
        {"http://example.org/mail", "http://example.org/mail/quillex.php"},
        {"http://example.org/mail/", "http://example.org/mail/quillex.php"},
        {"", "quillex.php"},
    };
    for (const auto& row : rows) {
        Pop3ClientClass client;
        client.setScriptURL("http://previous.example.org");
        client.setScriptURL(row.folder);
        EXPECT_EQ(client.scriptURL(), row.url);
        client.setScriptURL(client.scriptURL()); // the same address again changes nothing
        EXPECT_EQ(client.scriptURL(), row.url);
    }
    Pop3ClientClass fresh;
    fresh.setScriptURL(""); // equals the empty address it has
    EXPECT_EQ(fresh.scriptURL(), "");
}

TEST_F(ScriptClientTest, AddressWithoutSchemeIsRefusedWithoutARequest)
{
    for (const std::string folder : {"", "example.org/mail", "ftp://example.org/mail"}) {
        Pop3ClientClass client;
        client.setScriptURL("http://previous.example.org");
        client.setScriptURL(folder);
        try {
            client.stat();
            FAIL() << "address accepted: " << client.scriptURL();
        } catch (const ScriptError& e) {
            EXPECT_EQ(std::string(e.what()), "Invalid web address \"" + client.scriptURL() +
                                                 "\": only http:// and https:// addresses can be used");
        }
    }
}

TEST_F(ScriptClientTest, MessagesNeverShowAPasswordGivenInTheAddress)
{
    const std::string at = "127.0.0.1:" + std::to_string(site.port());
    const std::string invalid = "\": only http:// and https:// addresses can be used";
    site.setReply("");
    struct Row {
        std::string folder;
        std::string message;
    };
    const Row rows[] = {
        {"http://user:s%40cret@" + at + "/", "Empty answer from the script at http://" + at + "/quillex.php"},
        // An unencoded "@" in the password makes the address invalid; the
        // message still leaves out everything up to the last "@".
        {"http://user:s@cret@" + at, "Invalid web address \"http://" + at + "/quillex.php" + invalid},
        {"ftp://user:secret@example.org/mail",
         "Invalid web address \"ftp://example.org/mail/quillex.php" + invalid},
        {"user:secret@example.org", "Invalid web address \"example.org/quillex.php" + invalid},
        // An "@" further on belongs to the path.
        {"ftp://example.org/~user@home",
         "Invalid web address \"ftp://example.org/~user@home/quillex.php" + invalid},
    };
    for (const auto& row : rows) {
        auto client = make<Pop3ClientClass>();
        client->setScriptURL(row.folder);
        EXPECT_EQ(errorOf([&] { client->stat(); }), row.message);
        EXPECT_EQ(errorOf([&] { client->test(client->scriptURL()); }), row.message);
    }
}

TEST_F(ScriptClientTest, ScriptPasswordFollowsTheCodePageRule)
{
    struct Row {
        std::string password;
        std::string field;
    };
    const Row rows[] = {
        {"gr\xC3\xBC\xC3\x9F \xE2\x82\xAC", "SCRIPTPASSWORD=gr%FC%DF+%80&"},
        {"\xD0\x96\xC3\xBC", "SCRIPTPASSWORD=%D0%96%C3%BC&"},
    };
    for (const auto& row : rows) {
        auto client = make<Pop3ClientClass>();
        client->setScriptPassword(row.password);
        client->stat();
        EXPECT_THAT(lastBody(), ::testing::StartsWith(row.field));
    }
}

TEST_F(ScriptClientTest, CookiesLiveAsLongAsOneClient)
{
    auto first = make<Pop3ClientClass>();
    first->stat();
    first->stat();
    auto second = make<Pop3ClientClass>();
    second->stat();

    const auto requests = site.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].header("cookie"), "");
    EXPECT_EQ(requests[1].header("cookie"), "QXSESSION=session1");
    EXPECT_EQ(requests[2].header("cookie"), ""); // a new connection starts without
}

} // namespace
} // namespace quillex
