/*
 * Tests ConnectionList directly, with records inserted out of sequence order, and through a
 * TcpServer whose connection handler holds a Registration and blocks on reads until stop() cuts
 * the socket, so the test can compare list size and callback counts during and after the session.
 */
#include "gateway/connection_list.h"
#include "gateway/tcp_server.h"
#include "gateway/wire_client.h"
#include "support/sandbox.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace quillex {
namespace {

struct Record {
    std::uint64_t sequence;
    std::string name;
};

std::vector<std::string> names(const ConnectionList<Record>& list)
{
    std::vector<std::string> out;
    list.forEach([&](const Record& r) { out.push_back(r.name); });
    return out;
}

// Connection threads register in any order; the list shows acceptance order.
TEST(ConnectionList, KeepsTheOrderOfAcceptanceWhateverOrderRecordsArrive)
{
    ConnectionList<Record> list;
    Record third{3, "c"}, first{1, "a"}, second{2, "b"}, fourth{4, "d"};
    // Inserted as 3, 1, 4, 2; forEach must still yield sequence order 1 to 4.
    list.insert(third);
    list.insert(first);
    list.insert(fourth);
    list.insert(second);
    EXPECT_THAT(names(list), testing::ElementsAre("a", "b", "c", "d"));
    list.remove(second);
    EXPECT_THAT(names(list), testing::ElementsAre("a", "c", "d"));
    EXPECT_EQ(list.size(), 3);
}

// The registration lists the record for the session's lifetime, aborts on a
// cut, and runs the end handler while the record is still listed.
TEST(ConnectionList, RegistrationAbortsOnCutAndEndsOnce)
{
    ConnectionList<Record> list;
    std::atomic<int> aborts{0};
    std::promise<void> registered;
    std::vector<int> listedAtEnd;
    const int port = test::freePort();
    TcpServer server({{0, "127.0.0.1", static_cast<std::uint16_t>(port), nullptr, 0}},
                     [&](SocketStream& stream, int) {
                         Record record{stream.sequence(), "r"};
                         ConnectionList<Record>::Registration registration(
                             list, stream, record, [&] { ++aborts; },
                             [&](Record&) { listedAtEnd.push_back(list.size()); });
                         registered.set_value();
                         char c;
                         // Keeps the handler, and so the registration, alive until readSome
                         // reports the end of the connection.
                         while (stream.readSome(&c, 1) > 0) {
                         }
                     });
    test::WireClient client(port);
    // Waits for the handler so the size check below cannot run before the record is listed.
    registered.get_future().wait();
    EXPECT_EQ(list.size(), 1);
    server.stop();
    // Checked right after stop(), so these expect stop() to have cut the session, run the abort
    // callback once and let the registration end.
    EXPECT_EQ(aborts, 1);
    EXPECT_THAT(listedAtEnd, testing::ElementsAre(1));
    EXPECT_EQ(list.size(), 0);
}

} // namespace
} // namespace quillex
