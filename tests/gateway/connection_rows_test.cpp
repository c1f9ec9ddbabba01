/*
 * Tests ConnectionRows, which turns text lines of the form "key TAB status" into an ordered list
 * of rows, one per key. Each call to refresh() is one tick: rows that stay keep their place, new
 * keys go at the end, and keys missing from the tick's lines are dropped. The first test runs a
 * table of cases through successive ticks and compares the rows after each one. The second checks
 * the change report that refresh() returns, and shows that replaying it on the old rows gives the
 * new ones.
 */
#include "gateway/connection_rows.h"

#include <gtest/gtest.h>

namespace quillex {
namespace {

using Row = ConnectionRows::Row;

// Status texts as the tests expect them, used only as opaque strings to compare.
const std::string kPop3 = "Verbunden mit POP3-Server - empfängt E-Mail";
const std::string kSmtpConnected = "Verbunden mit SMTP-Server - Connected";
const std::string kSmtpSending = "Verbunden mit SMTP-Server - Sends a message to queue";

// One call to refresh(): the lines passed in and the complete row list expected after that call.
struct Tick {
    std::vector<std::string> lines;
    std::vector<Row> rows; // after the tick
};

struct Case {
    const char* name;
    std::vector<Tick> ticks;
};

// Each case shows a rule for how a tick's lines become rows; the case name states the rule being
// checked.
TEST(ConnectionRows, RefreshRules)
{
    const Case cases[] = {
        {"no connection, no row", {{{}, {}}}},
        {"new connections are appended behind the rows that stay",
         {{{"127.0.0.1pop3\t" + kPop3}, {{"127.0.0.1pop3", kPop3}}},
          {{"::1smtp\t" + kSmtpConnected, "127.0.0.1pop3\t" + kPop3},
           {{"127.0.0.1pop3", kPop3}, {"::1smtp", kSmtpConnected}}}}},
        {"a changed status keeps its row and place",
         {{{"127.0.0.1smtp\t" + kSmtpConnected, "::1pop3\t" + kPop3},
           {{"127.0.0.1smtp", kSmtpConnected}, {"::1pop3", kPop3}}},
          {{"127.0.0.1smtp\t" + kSmtpSending, "::1pop3\t" + kPop3},
           {{"127.0.0.1smtp", kSmtpSending}, {"::1pop3", kPop3}}}}},
        {"two lines with one key make one row with the later status",
         {{{"127.0.0.1smtp\t" + kSmtpConnected, "127.0.0.1smtp\t" + kSmtpSending},
           {{"127.0.0.1smtp", kSmtpSending}}}}},
        {"an ended connection leaves at the next tick, the others keep their order",
         {{{"a\t1", "b\t2", "c\t3"}, {{"a", "1"}, {"b", "2"}, {"c", "3"}}},
          {{"a\t1", "c\t3"}, {{"a", "1"}, {"c", "3"}}},
          {{}, {}}}},
        {"a line keyed like the deletion mark goes within the same tick",
         {{{"****DELETED****\tx", "a\t1"}, {{"a", "1"}}}}},
        {"a line without TAB has an empty key and is all status",
         {{{"ohne Tabulator"}, {{"", "ohne Tabulator"}}}, {{"ohne Tabulator"}, {{"", "ohne Tabulator"}}}}},
        {"only the first TAB splits", {{{"k\ta\tb"}, {{"k", "a\tb"}}}}},
        {"keys are found without regard to case; the row keeps the first spelling",
         {{{"Apop3\tx", "apop3\ty"}, {{"Apop3", "y"}}}}},
    };
    // Each case gets a fresh ConnectionRows, so rows from one case never carry over into the next.
    for (const Case& c : cases) {
        ConnectionRows rows;
        int tick = 0;
        for (const Tick& t : c.ticks) {
            rows.refresh(t.lines);
            // The tick index in the failure message shows which refresh of a case produced the
            // wrong rows.
            EXPECT_EQ(rows.rows(), t.rows) << c.name << ", tick " << tick;
            ++tick;
        }
    }
}

TEST(ConnectionRows, ChangesTellAViewWhatToAppendAndRemove)
{
    ConnectionRows rows;
    // Starting from empty, all four keys are new, so appended is 4 and nothing is removed.
    auto changes = rows.refresh({"a\t1", "b\t2", "c\t3", "d\t4"});
    EXPECT_EQ(changes.appended, 4u);
    EXPECT_TRUE(changes.removed.empty());

    // b and d end, e arrives: e is appended at position 4 first, then 3 and 1 go.
    changes = rows.refresh({"c\t3", "e\t5", "a\t1"});
    EXPECT_EQ(changes.appended, 1u);
    // Removed positions refer to the old rows and come highest first, so erasing them in the given
    // order never shifts a position that is still to be erased.
    EXPECT_EQ(changes.removed, (std::vector<std::size_t>{3, 1}));

    // Replaying the changes on a copy of the old rows gives the new ones.
    std::vector<std::string> view = {"a", "b", "c", "d", "e"};
    // The cast is needed because iterator arithmetic takes a signed difference type.
    for (const std::size_t position : changes.removed)
        view.erase(view.begin() + static_cast<std::ptrdiff_t>(position));
    std::vector<std::string> captions;
    for (const auto& row : rows.rows())
        captions.push_back(row.caption);
    EXPECT_EQ(view, captions);
}

} // namespace
} // namespace quillex
