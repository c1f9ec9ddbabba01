/*
 * Tests how a mail account's folder references are rewritten when the account is moved to another
 * user and host, and moved back. movedFolderUri decides whether one mailbox URI belongs to a moved
 * account and builds the new URI. moveFolderPrefs applies this to the folder-valued prefs lines
 * inside a PrefsLines buffer, and movedFilterRules applies it to actionValue lines in filter
 * rules. PrefsLines::serverNumbers is checked for which numbers it collects and in what order.
 */
#include "mailclients/folder_references.h"
#include "mailclients/prefs_lines.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quillex {
namespace {

// Each move lists the user and host before it, then the user and host after it. kRedirect moves
// the account to localhost with the old user@host as the new user name, and kRestore is its exact
// reverse.
const AccountMove kRedirect{"anna", "pop.mail-a.example", "anna@pop.mail-a.example", "localhost"};
const AccountMove kRestore{"anna@pop.mail-a.example", "localhost", "anna", "pop.mail-a.example"};

TEST(MovedFolderUri, OnlyTheAccountsOwnAddressMoves)
{
    // moved is nullopt when the URI is not this account's address and must stay as it is.
    struct Case {
        const char* uri;
        const AccountMove& move;
        std::optional<std::string> moved;
    };
    // A user name that already contains '@'.
    const AccountMove ownAt{"bob@mail-b.example", "pop.b.example", "bob@mail-b.example@pop.b.example",
                            "localhost"};
    // A user name with a space, ':', '/' and '%'.
    const AccountMove odd{"a b:c/d%", "h.example", "a b:c/d%@h.example", "localhost"};
    const Case cases[] = {
        {"mailbox://anna@pop.mail-a.example/Sent", kRedirect,
         "mailbox://anna%40pop.mail-a.example@localhost/Sent"},
        {"mailbox://anna@pop.mail-a.example", kRedirect, "mailbox://anna%40pop.mail-a.example@localhost"},
        {"mailbox://anna@pop.mail-a.example/Inbox/Sub%20Folder", kRedirect,
         "mailbox://anna%40pop.mail-a.example@localhost/Inbox/Sub%20Folder"},
        {"mailbox://anna@POP.Mail-A.example/Sent", kRedirect,
         "mailbox://anna%40pop.mail-a.example@localhost/Sent"},
        // A longer server name that starts the same, or a shorter one, is another account.
        {"mailbox://anna@pop.mail-a.example.net/Sent", kRedirect, std::nullopt},
        {"mailbox://anna@pop.mail-a.exampl/Sent", kRedirect, std::nullopt},
        {"mailbox://anna@pop.mail-a.example:110/Sent", kRedirect, std::nullopt},
        {"mailbox://hanna@pop.mail-a.example/Sent", kRedirect, std::nullopt},
        {"mailbox://Anna@pop.mail-a.example/Sent", kRedirect, std::nullopt},
        {"imap://anna@pop.mail-a.example/Sent", kRedirect, std::nullopt},
        {"mailbox-message://anna@pop.mail-a.example/Sent#1", kRedirect, std::nullopt},
        {"anna@pop.mail-a.example", kRedirect, std::nullopt},
        {"", kRedirect, std::nullopt},
        {"mailbox://anna%40pop.mail-a.example@localhost/Sent", kRestore,
         "mailbox://anna@pop.mail-a.example/Sent"},
        {"mailbox://anna%40pop.mail-a.example@LOCALHOST", kRestore, "mailbox://anna@pop.mail-a.example"},
        {"mailbox://anna%40pop.mail-a.example.net@localhost/Sent", kRestore, std::nullopt},
        {"mailbox://anna@pop.mail-a.example/Sent", kRestore, std::nullopt},
        // The user name's own escapes stay as Thunderbird wrote them.
        {"mailbox://bob%40mail-b.example@pop.b.example/Sent", ownAt,
         "mailbox://bob%40mail-b.example%40pop.b.example@localhost/Sent"},
        {"mailbox://bob%40mail-b.example@pop.b.example/Sent", ownAt,
         "mailbox://bob%40mail-b.example%40pop.b.example@localhost/Sent"},
        {"mailbox://a%20b%3Ac%2Fd%25@h.example/x", odd, "mailbox://a%20b%3Ac%2Fd%25%40h.example@localhost/x"},
        {"mailbox://a%20b%3ac%2fd%25@h.example", odd, "mailbox://a%20b%3ac%2fd%25%40h.example@localhost"},
    };
    // movedFolderUri takes a list of moves; each case passes one.
    for (const Case& c : cases)
        EXPECT_EQ(movedFolderUri(c.uri, {c.move}), c.moved) << c.uri;
}

TEST(MovedFolderUri, RedirectAndRestoreGiveBackTheSameBytes)
{
    // x%41y checks that a literal "%41" in a user name is escaped as %2541 and is not read as an
    // escape.
    for (const std::string user : {"anna", "bob@mail-b.example", "a b%c", "x%41y"}) {
        const AccountMove there{user, "pop.example.org", user + "@pop.example.org", "localhost"};
        const AccountMove back{there.toUser, "localhost", user, "pop.example.org"};
        // As Thunderbird might write it, with escapes of its own choosing.
        std::string escaped;
        // Escapes only '@', ' ' and '%', leaving the other characters as they are.
        for (char c : user)
            escaped += c == '@' ? "%40" : c == ' ' ? "%20" : c == '%' ? "%25" : std::string(1, c);
        const std::string uri = "mailbox://" + escaped + "@pop.example.org/Inbox";
        const auto moved = movedFolderUri(uri, {there});
        ASSERT_TRUE(moved) << user;
        // Restoring the redirected URI must give back the same bytes, escapes included.
        EXPECT_EQ(movedFolderUri(*moved, {back}), uri) << user;
    }
}

TEST(MoveFolderPrefs, RewritesTheFolderPrefsOfEveryIdentityAndServerOnly)
{
    const std::string a = "mailbox://anna@pop.mail-a.example";
    const std::string b = "mailbox://anna%40pop.mail-a.example@localhost";
    struct Case {
        std::string line;
        // An empty moved means the line must stay unchanged.
        std::string moved; // empty: stays
    };
    // The prefs rewritten are an identity's fcc, draft, archive and stationery folders and a
    // server's spam target account and folder. The id may be any word, such as work or default,
    // and spacing around the arguments may vary. Other pref names, longer names, a missing id, a
    // prefix, a commented-out line and a value with an escaped quote all stay.
    const std::vector<Case> cases = {
        {"user_pref(\"mail.identity.id1.fcc_folder\", \"" + a + "/Sent\");",
         "user_pref(\"mail.identity.id1.fcc_folder\", \"" + b + "/Sent\");"},
        {"user_pref(\"mail.identity.id12.draft_folder\", \"" + a + "/Drafts\");",
         "user_pref(\"mail.identity.id12.draft_folder\", \"" + b + "/Drafts\");"},
        {"user_pref(\"mail.identity.work.archive_folder\",\"" + a + "/Archives\") ;",
         "user_pref(\"mail.identity.work.archive_folder\",\"" + b + "/Archives\") ;"},
        {"user_pref(\"mail.identity.id1.stationery_folder\", \"" + a + "/Templates\");",
         "user_pref(\"mail.identity.id1.stationery_folder\", \"" + b + "/Templates\");"},
        {"user_pref(\"mail.server.server7.spamActionTargetAccount\", \"" + a + "\");",
         "user_pref(\"mail.server.server7.spamActionTargetAccount\", \"" + b + "\");"},
        {"user_pref(\"mail.server.server7.spamActionTargetFolder\", \"" + a + "/Junk\");",
         "user_pref(\"mail.server.server7.spamActionTargetFolder\", \"" + b + "/Junk\");"},
        // Other prefs, even when they hold the address, are no folder references of ours.
        {"user_pref(\"mail.identity.id1.reply_to\", \"" + a + "/Sent\");", ""},
        {"user_pref(\"mail.identity.id1.fcc_folder_picker_mode\", \"" + a + "\");", ""},
        {"user_pref(\"mail.identity.fcc_folder\", \"" + a + "/Sent\");", ""},
        {"user_pref(\"mail.server.default.spamActionTargetFolder\", \"" + a + "/Junk\");",
         "user_pref(\"mail.server.default.spamActionTargetFolder\", \"" + b + "/Junk\");"},
        {"user_pref(\"xmail.identity.id1.fcc_folder\", \"" + a + "/Sent\");", ""},
        {"// user_pref(\"mail.identity.id1.fcc_folder\", \"" + a + "/Sent\");", ""},
        {"  user_pref( \"mail.identity.id1.fcc_folder\", \"" + a + "/Sent\");",
         "  user_pref( \"mail.identity.id1.fcc_folder\", \"" + b + "/Sent\");"},
        {"user_pref(\"mail.identity.id1.fcc_folder\", \"" + a + "/S\\\"ent\");", ""},
    };
    for (const Case& c : cases) {
        // The neighbouring lines and the mixed LF and CRLF endings must come through unchanged.
        PrefsLines lines("first\n" + c.line + "\r\nlast");
        // The result is true only when some line was rewritten.
        EXPECT_EQ(moveFolderPrefs(lines, {kRedirect}), !c.moved.empty()) << c.line;
        EXPECT_EQ(lines.bytes(), "first\n" + (c.moved.empty() ? c.line : c.moved) + "\r\nlast") << c.line;
    }
}

TEST(MovedFilterRules, RewritesOnlyActionValuesThatNameAMovedFolder)
{
    // Only unindented actionValue lines whose whole value is the account's mailbox URI change. The
    // name= and condition= lines, the indented line, the escaped quote and the bare address stay,
    // and every line keeps its own ending.
    const std::string before = "version=\"9\"\r\n"
                               "name=\"mailbox://anna@pop.mail-a.example/Work\"\r\n"
                               "action=\"Move to folder\"\r\n"
                               "actionValue=\"mailbox://anna@pop.mail-a.example/Work\"\r\n"
                               "action=\"Forward\"\n"
                               "actionValue=\"anna@pop.mail-a.example\"\n"
                               " actionValue=\"mailbox://anna@pop.mail-a.example/Indented\"\n"
                               "actionValue=\"mailbox://anna@pop.mail-a.example/Bad\\\"quote\"\n"
                               "condition=\"AND (subject,contains,mailbox://anna@pop.mail-a.example/Work)\"\n"
                               "actionValue=\"mailbox://anna@pop.mail-a.example\"";
    const std::string after = "version=\"9\"\r\n"
                              "name=\"mailbox://anna@pop.mail-a.example/Work\"\r\n"
                              "action=\"Move to folder\"\r\n"
                              "actionValue=\"mailbox://anna%40pop.mail-a.example@localhost/Work\"\r\n"
                              "action=\"Forward\"\n"
                              "actionValue=\"anna@pop.mail-a.example\"\n"
                              " actionValue=\"mailbox://anna@pop.mail-a.example/Indented\"\n"
                              "actionValue=\"mailbox://anna@pop.mail-a.example/Bad\\\"quote\"\n"
                              "condition=\"AND (subject,contains,mailbox://anna@pop.mail-a.example/Work)\"\n"
                              "actionValue=\"mailbox://anna%40pop.mail-a.example@localhost\"";
    EXPECT_EQ(movedFilterRules(before, {kRedirect}), after);
    // Applying kRestore to the redirected text gives back the original exactly.
    EXPECT_EQ(movedFilterRules(after, {kRestore}), before);
    // nullopt when no line would change, including for empty input.
    EXPECT_EQ(movedFilterRules(before, {kRestore}), std::nullopt) << "nothing to move";
    EXPECT_EQ(movedFilterRules("", {kRedirect}), std::nullopt);
}

TEST(PrefsLinesServerNumbers, EveryNumberOnceInTheOrderOfItsValue)
{
    // Duplicates and an unnumbered server are included to test deduplication and skipping.
    const PrefsLines lines("user_pref(\"mail.server.server12.hostname\", \"a\");\n"
                           "user_pref(\"mail.server.server2.type\", \"pop3\");\n"
                           "user_pref(\"mail.smtpserver.smtp7.hostname\", \"s\");\n"
                           "user_pref(\"mail.server.server2.userName\", \"u\");\n"
                           "user_pref(\"mail.server.server02.hostname\", \"z\");\n"
                           "user_pref(\"mail.smtpserver.smtp2.hostname\", \"s\");\n"
                           "user_pref(\"mail.server.serverX.hostname\", \"x\");\n"
                           "user_pref(\"mail.server.server4.hostname\", \"mail.server.server9\");\n");
    // As expected here, numbers come from the server and smtp server keys and also from a value
    // that names a server key. Each number appears once, serverX is skipped, and the list is
    // ordered by numeric value, with "02" kept apart from "2" and listed first.
    EXPECT_EQ(lines.serverNumbers(), (std::vector<std::string>{"02", "2", "4", "7", "9", "12"}));
}

} // namespace
} // namespace quillex
