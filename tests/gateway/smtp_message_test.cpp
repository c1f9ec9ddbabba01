#include "gateway/mail_header.h"
#include "gateway/phpmail_rewrite.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quillex {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

TEST(MailHeader, FindsSubjectAndRecipientListsInTheHeaderOnly)
{
    const std::string message = "From: Me <me@x.org>\r\n"
                                "to: \"Doe, John\" <John@Example.ORG>, plain@y.org (Plain Person),\r\n"
                                "\tlast@z.org\r\n"
                                "Subject: =?UTF-8?B?R3LDvMOfZQ==?= an\r\n"
                                " alle\r\n"
                                "CC: team: a@t.org, b@t.org;, c@t.org\r\n"
                                "Bcc: Hidden <h@x.org>\r\n"
                                "To: second@y.org\r\n"
                                "\r\n"
                                "To: body@not.header\r\n"
                                "Subject: not this one\r\n";
    const MailHeaderInfo info = parseMailHeader(message);
    EXPECT_EQ(info.rawSubject, "=?UTF-8?B?R3LDvMOfZQ==?= an alle");
    EXPECT_EQ(info.decodedSubject, "Grüße an alle");
    EXPECT_THAT(info.to, ElementsAre("john@example.org", "plain@y.org", "last@z.org", "second@y.org"));
    EXPECT_THAT(info.cc, ElementsAre("a@t.org", "b@t.org", "c@t.org"));
    EXPECT_THAT(info.bcc, ElementsAre("h@x.org"));
}

TEST(MailHeader, MessageWithoutBodyOrHeaders)
{
    EXPECT_THAT(parseMailHeader("Subject: only\r\nTo: a@b.c\r\n").to, ElementsAre("a@b.c"));
    const MailHeaderInfo none = parseMailHeader("no header here\r\n");
    EXPECT_EQ(none.rawSubject, "");
    EXPECT_THAT(none.to, IsEmpty());
    EXPECT_THAT(parseAddressList("undisclosed-recipients:;"), IsEmpty());
}

TEST(MailHeader, DecodesEncodedWords)
{
    struct Case {
        const char* raw;
        const char* decoded;
    };
    const Case cases[] = {
        {"plain text", "plain text"},
        {"=?utf-8?q?Gr=C3=BC=C3=9Fe_dich?=", "Grüße dich"},
        {"=?ISO-8859-1?Q?K=E4se?= und =?iso-8859-1?b?QnJvdA==?=", "Käse und Brot"},
        {"=?utf-8?B?w6Q?= =?utf-8?B?w7Y?=", "äö"}, // adjacent words join without the blank
        {"=?ISO-8859-15?Q?=A4?=", "€"},            // a charset only iconv knows
        {"=?x-unknown?Q?abc?=", "=?x-unknown?Q?abc?="},
        {"=?utf-8?Q?broken", "=?utf-8?Q?broken"},
        {"=?utf-8?Q?what?x?=", "=?utf-8?Q?what?x?="},    // "?" never stands inside a word
        {"=?c?B?eHh4=?utf-8?Q?=C3=A4?=", "=?c?B?eHh4ä"}, // a word that opens inside one that never closes
        {"Caf\xE9", "Café"},                             // raw 8-bit text taken as Windows-1252
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(decodeHeaderText(c.raw), c.decoded);
    }
}

// A subject that opens encoded words and never closes them, or closes them
// with a charset nobody knows, is read in one pass: each "=?" is looked at up
// to the next "?", never to the end of the subject. Reading to the end from
// each of them took minutes at a few megabytes (bench/header_bench measures
// the growth).
TEST(MailHeader, LongSubjectsOfHostileWordsAreReadInOnePass)
{
    for (const std::string unit : {"=?c?B?xxxx", "=?utf-8?Q?x_", "=?c?B?eHh4?= ", "=?utf-8?B?"}) {
        SCOPED_TRACE(unit);
        std::string subject;
        while (subject.size() < (2u << 20))
            subject += unit;
        subject.erase(subject.find_last_not_of(' ') + 1); // the header's value is trimmed
        const MailHeaderInfo info = parseMailHeader("Subject: " + subject + "\r\n\r\nbody\r\n");
        EXPECT_TRUE(info.decodedSubject == subject) << info.decodedSubject.substr(0, 100);
    }
}

TEST(PhpMailRewrite, HiddenRecipientBecomesBccAndToLineGoes)
{
    std::string message = "From: a@x.org\r\n"
                          "To: Friend <friend@y.org>,\r\n"
                          "  other@y.org\r\n"
                          "Cc: copy@y.org\r\n"
                          "Subject: hi\r\n"
                          "\r\n"
                          "To: body stays\r\n";
    std::vector<std::string> rcpts = {"friend@y.org", "copy@y.org", "secret@z.org"};
    rewriteForPhpMail(message, rcpts, parseMailHeader(message));
    EXPECT_THAT(rcpts, ElementsAre("friend@y.org"));
    EXPECT_EQ(message, "From: a@x.org\r\n"
                       "Cc: copy@y.org\r\n"
                       "Subject: hi\r\n"
                       "Bcc: secret@z.org\r\n"
                       "\r\n"
                       "To: body stays\r\n");
}

TEST(PhpMailRewrite, BccHeaderRecipientsLeaveTheEnvelopeAndNothingIsAddedWithoutHiddenOnes)
{
    std::string message = "To: t@y.org\r\nBcc: b1@y.org, b2@y.org\r\nTO: upper@y.org\r\n\r\nbody";
    std::vector<std::string> rcpts = {"t@y.org", "b1@y.org", "b2@y.org"};
    rewriteForPhpMail(message, rcpts, parseMailHeader(message));
    EXPECT_THAT(rcpts, ElementsAre("t@y.org"));
    // Only a line written "To:" goes.
    EXPECT_EQ(message, "Bcc: b1@y.org, b2@y.org\r\nTO: upper@y.org\r\n\r\nbody");
}

// Found by fuzzing: a header line that ends in LF alone was taken for part of
// the To line before it and went with it, and the Cc recipient with it.
TEST(PhpMailRewrite, LinesEndingInLfAloneStayApartFromTheToLine)
{
    std::string message = "To: t@y.org\nCc: copy@y.org\r\nSubject: s\r\n\r\nbody";
    std::vector<std::string> rcpts = {"t@y.org", "copy@y.org"};
    const MailHeaderInfo header = parseMailHeader(message);
    ASSERT_THAT(header.cc, ElementsAre("copy@y.org"));
    rewriteForPhpMail(message, rcpts, header);
    EXPECT_THAT(rcpts, ElementsAre("t@y.org"));
    EXPECT_EQ(message, "Cc: copy@y.org\r\nSubject: s\r\n\r\nbody");
}

TEST(PhpMailRewrite, SeveralHiddenRecipientsAndNoBody)
{
    std::string message = "Subject: s\r\nTo: t@y.org\r\n";
    std::vector<std::string> rcpts = {"h1@z.org", "t@y.org", "h2@z.org"};
    rewriteForPhpMail(message, rcpts, parseMailHeader(message));
    EXPECT_THAT(rcpts, ElementsAre("t@y.org"));
    EXPECT_EQ(message, "Subject: s\r\nBcc: h1@z.org,h2@z.org");
}

} // namespace
} // namespace quillex
