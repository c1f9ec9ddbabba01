/*
 * Checks the helpers that install and deinstall share. redirectedUser joins a user and a server
 * with "@", and splitRedirectedUser breaks the result at the last "@". isLocalServer accepts
 * localhost in any letter case but nothing else. OutgoingServerRecord keeps per-account notes in
 * the hive that any later object on the same hive can take exactly once.
 */
#include "mailclients/outgoing_server_record.h"
#include "mailclients/redirection.h"
#include "platform/registry_hive.h"
#include "support/sandbox.h"

#include <gtest/gtest.h>

#include <optional>

namespace quillex {
namespace {

TEST(Redirection, UserNameRoundTripsThroughItsLastAt)
{
    struct Case {
        std::string user, server;
    };
    // Empty user and empty server are included; the split must still give both back exactly.
    for (const Case& c : {Case{"anna", "pop.example.org"}, Case{"anna@example.org", "pop.example.org"},
                          Case{"", "pop.example.org"}, Case{"anna", ""}}) {
        const std::string stored = redirectedUser(c.user, c.server);
        const auto back = splitRedirectedUser(stored);
        ASSERT_TRUE(back) << stored;
        EXPECT_EQ(back->user, c.user) << stored;
        EXPECT_EQ(back->server, c.server) << stored;
    }
    // A user that already has an "@" keeps it, because the split uses the last one.
    EXPECT_EQ(redirectedUser("anna@example.org", "pop.example.org"), "anna@example.org@pop.example.org");
    EXPECT_FALSE(splitRedirectedUser("anna")) << "a hand-made localhost account gives nothing back";
}

TEST(Redirection, LocalServerInAnyCaseButNothingElse)
{
    EXPECT_TRUE(isLocalServer("localhost"));
    EXPECT_TRUE(isLocalServer("LOCALHOST"));
    EXPECT_TRUE(isLocalServer("LocalHost"));
    // A trailing space or a longer domain is not local; the whole string must match.
    EXPECT_FALSE(isLocalServer("localhost "));
    EXPECT_FALSE(isLocalServer("localhost.example.org"));
    EXPECT_FALSE(isLocalServer(""));
}

TEST(OutgoingServerRecordTest, HandsOutAServerOnceAndKeepsAccountsApart)
{
    test::IsolatedHome home;
    RegistryHive hive(RegistryHive::defaultPath());
    OutgoingServerRecord record(hive);
    EXPECT_EQ(record.take("account-1"), std::nullopt);
    record.remember("account-1", "smtp.example.org");
    record.remember("account-2", "");
    // Remembering the same account again replaces its earlier server.
    record.remember("account-1", "smtp2.example.org");

    // A second object on the same store sees the notes: they outlive the run.
    OutgoingServerRecord later(hive);
    EXPECT_EQ(later.take("account-1"), std::optional<std::string>("smtp2.example.org"));
    EXPECT_EQ(later.take("account-1"), std::nullopt);
    // An empty server is a real note, distinct from no note at all.
    EXPECT_EQ(later.take("account-2"), std::optional<std::string>(""));
}

} // namespace
} // namespace quillex
