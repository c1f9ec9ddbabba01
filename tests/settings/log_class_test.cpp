#include "settings/log_class.h"
#include "support/sandbox.h"
#include "support/scoped_env.h"

#include <locale.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

namespace quillex {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::TempDir;
using test::writeFile;

constexpr std::int64_t kMiB = 1'048'576;

// Fixes LC_TIME for the test (the log dates its lines in the user's format)
// and restores the environment afterwards.
class TimeLocale : public test::ScopedEnv {
public:
    explicit TimeLocale(const char* name)
        : ScopedEnv{{"LC_ALL", name}, {"LC_TIME", std::nullopt}, {"LANG", std::nullopt}}
    {}
};

// Lines of the C locale's format: "04/03/14 09:05:07 - text".
const std::regex kEntry(R"(\d\d/\d\d/\d\d( \d\d:\d\d:\d\d)? - [^\r\n]*\r\n)");

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        out.push_back(text.substr(start, end + 2 - start));
    if (start < text.size())
        out.push_back(text.substr(start));
    return out;
}

// Old content for a log: exactly `bytes` bytes of numbered lines, each
// ending in CR LF (the last one shorter or longer to fit).
std::string filler(std::int64_t bytes, const std::string& letter = "x")
{
    std::string out;
    for (int n = 0; static_cast<std::int64_t>(out.size()) + 200 < bytes; ++n) {
        std::string line = "old " + std::to_string(n) + " ";
        while (line.size() < 98)
            line += letter;
        out += line + "\r\n";
    }
    out += "old end " + std::string(static_cast<std::size_t>(bytes) - out.size() - 10, 'z') + "\r\n";
    return out;
}

class LogClassTest : public testing::Test {
protected:
    LogClassTest() { log.setDataPath(folder.string()); }

    fs::path file() const { return folder / "quillex.log"; }

    // Bytes one entry with this message adds (the date has a fixed length
    // except at exactly midnight).
    std::int64_t entrySize(const std::string& message)
    {
        TempDir other;
        LogClass probe;
        probe.setDataPath(other.path().string());
        probe.writeToLog(message);
        return static_cast<std::int64_t>(fs::file_size(other / "quillex.log"));
    }

    TimeLocale timeLocale{"C"};
    TempDir dir;
    fs::path folder = dir / "data" / "Quillex";
    LogClass log;
};

TEST_F(LogClassTest, FirstEntryCreatesFolderAndFileWithDatedLines)
{
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(log.dataPath(), folder.string() + "/");
    EXPECT_FALSE(fs::exists(file())); // setting the folder touches no file
    int updates = 0;
    log.setOnUpdate([&] { ++updates; });

    log.writeToLog("POP3-Server gestartet");
    log.writeToLog("Verbindung von 127.0.0.1");
    const std::string content = readFile(file());
    const auto entries = lines(content);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_TRUE(std::regex_match(entries[0], kEntry)) << entries[0];
    EXPECT_NE(entries[0].find(" - POP3-Server gestartet\r\n"), std::string::npos);
    EXPECT_NE(entries[1].find(" - Verbindung von 127.0.0.1\r\n"), std::string::npos);
    EXPECT_EQ(updates, 2);
    // Setting the folder with its slash changes nothing.
    log.setDataPath(folder.string() + "/");
    EXPECT_EQ(log.dataPath(), folder.string() + "/");
}

TEST(LogClass, DatesLinesInTheUsersFormat)
{
    locale_t de = newlocale(LC_TIME_MASK, "de_DE.UTF-8", nullptr);
    if (!de)
        GTEST_SKIP() << "locale de_DE.UTF-8 missing (scripts/install-deps.sh generates it)";
    freelocale(de);
    TimeLocale german("de_DE.UTF-8");
    TempDir dir;
    LogClass log;
    log.setDataPath(dir.path().string());
    log.writeToLog("Server beendet");
    EXPECT_TRUE(std::regex_match(readFile(dir / "quillex.log"),
                                 std::regex(R"(\d\d\.\d\d\.\d{4}( \d\d:\d\d:\d\d)? - Server beendet\r\n)")))
        << readFile(dir / "quillex.log");
}

TEST_F(LogClassTest, StoresUtf8WithoutBomAndLoadsItBack)
{
    log.writeToLog("Grüße an Jürgen: ä");
    const std::string bytes = readFile(file());
    EXPECT_NE(bytes.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_NE(bytes.find("\xC3\xA4"), std::string::npos); // ä as C3 A4
    EXPECT_NE(log.loadLog().find("Grüße an Jürgen: ä\r\n"), std::string::npos);
    EXPECT_EQ(log.loadLog(), bytes);
}

TEST_F(LogClassTest, StrayBytesInAMessageDoNotSpoilTheWholeFile)
{
    log.writeToLog("Jürgen");
    log.writeToLog("-ERR Ung\xFCltiger Benutzer"); // Latin-1 text from a server
    const std::string text = log.loadLog();
    EXPECT_NE(text.find("Jürgen"), std::string::npos);
    EXPECT_NE(text.find("-ERR Ungültiger Benutzer"), std::string::npos);
}

// Subjects, user names and script answers reach the log as they came: none of
// them may start a line that reads like an entry, or steer a terminal.
TEST_F(LogClassTest, ControlCharactersInAMessageBecomeBlanks)
{
    using namespace std::string_literals;
    struct Case {
        std::string message;
        std::string written;
    };
    const Case cases[] = {
        {"Betreff x\r\n01/01/30 00:00:00 - forged", "Betreff x  01/01/30 00:00:00 - forged"},
        {"lone\rCR and\nLF", "lone CR and LF"},
        {"tab\tnul\0bell\aesc\x1B[2Jdel\x7F"s, "tab nul bell esc [2Jdel "},
        {"C1 next line\xC2\x85here", "C1 next line here"},
        {"line\xE2\x80\xA8sep para\xE2\x80\xA9sep", "line sep para sep"},
        {"code page \x85\x8D!", "code page \xE2\x80\xA6 !"}, // 0x85 is "…", 0x8D a C1 control
        {"kept: äöü € \xF0\x9F\x93\xA7", "kept: äöü € \xF0\x9F\x93\xA7"},
    };
    for (const Case& c : cases)
        log.writeToLog(c.message);
    const auto entries = lines(readFile(file()));
    ASSERT_EQ(entries.size(), std::size(cases)) << readFile(file());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(entries[i]);
        EXPECT_TRUE(std::regex_match(entries[i], kEntry));
        const std::string text = entries[i].substr(entries[i].find(" - ") + 3);
        EXPECT_EQ(text, cases[i].written + "\r\n");
    }
}

TEST_F(LogClassTest, LoadsCodePageOrAsciiFilesAndNothingWhenMissing)
{
    EXPECT_EQ(log.loadLog(), "");
    writeFile(file(), "Gr\xFC\xDF\x65 \x80 5\r\n"); // "Grüße € 5" in Windows-1252
    EXPECT_EQ(log.loadLog(), "Grüße € 5\r\n");
    writeFile(file(), "plain ascii\r\n");
    EXPECT_EQ(log.loadLog(), "plain ascii\r\n");
    writeFile(file(), "");
    EXPECT_EQ(log.loadLog(), "");
}

TEST_F(LogClassTest, DeleteEmptiesTheLogAndTheNextWriteStartsAgain)
{
    int updates = 0;
    log.setOnUpdate([&] { ++updates; });
    log.writeToLog("eins");
    log.deleteLog();
    EXPECT_EQ(updates, 2);
    EXPECT_EQ(log.loadLog(), "");
    log.writeToLog("zwei");
    const auto entries = lines(readFile(file()));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_NE(entries[0].find(" - zwei"), std::string::npos);
    // Deleting a missing file is no error.
    log.deleteLog();
    log.deleteLog();
    EXPECT_EQ(updates, 5);
}

TEST_F(LogClassTest, LockedOrQuittingLogDropsEntries)
{
    int updates = 0;
    log.setOnUpdate([&] { ++updates; });
    log.writeToLog("vorher");
    const std::string before = readFile(file());

    log.locked = true;
    log.writeToLog("während des Kürzens");
    log.deleteLog();
    EXPECT_EQ(readFile(file()), before);
    log.locked = false;

    log.requestQuit();
    log.writeToLog("Server beendet");
    EXPECT_EQ(readFile(file()), before);
    EXPECT_EQ(updates, 1);
}

TEST_F(LogClassTest, FolderThatCannotHoldTheLogDropsEntriesSilently)
{
    int updates = 0;
    LogClass blocked;
    blocked.setOnUpdate([&] { ++updates; });
    writeFile(dir / "plainfile", "not a folder");
    // A folder below a file can never be made, not even by root.
    blocked.setDataPath((dir / "plainfile" / "sub").string());
    blocked.writeToLog("verloren");
    EXPECT_EQ(blocked.loadLog(), "");
    blocked.deleteLog();
    EXPECT_EQ(updates, 1); // the delete only

    // A log file that is a folder: opening it fails, nothing is thrown.
    fs::create_directories(file());
    log.writeToLog("verloren");
    EXPECT_EQ(log.loadLog(), "");
    fs::remove(file());

    // No folder set: nothing is written anywhere.
    LogClass unset;
    unset.writeToLog("nirgends");
    EXPECT_EQ(unset.loadLog(), "");
}

TEST_F(LogClassTest, ReadOnlyFolderDropsEntriesSilently)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes to read-only folders";
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    log.writeToLog("verloren");
    fs::permissions(folder, fs::perms::owner_all);
    EXPECT_FALSE(fs::exists(file()));
}

TEST_F(LogClassTest, FolderRemovedWhileRunningIsMadeAgain)
{
    fs::remove_all(folder);
    log.writeToLog("wieder da");
    EXPECT_NE(log.loadLog().find(" - wieder da\r\n"), std::string::npos);
}

// Trimming: the file ends at most M + 1 bytes long, starts right after a
// CR LF of the text before it and ends with the newest entry.
void expectTrimmed(const std::string& before, const std::string& after, const std::string& message,
                   std::int64_t cap)
{
    ASSERT_LE(static_cast<std::int64_t>(after.size()), cap + 1);
    ASSERT_GE(before.size(), after.size());
    const std::size_t cut = before.size() - after.size();
    EXPECT_EQ(before.substr(cut), after) << "not a tail of the old text";
    EXPECT_EQ(before.substr(cut - 2, 2), "\r\n") << "does not start at a line";
    EXPECT_EQ(after.substr(after.size() - message.size() - 2), message + "\r\n");
}

TEST_F(LogClassTest, TrimsAtALineStartOncePastTheCap)
{
    const std::string message = "neuer Eintrag";
    const std::int64_t entry = entrySize(message);

    // Reaching exactly M bytes is no reason to trim.
    writeFile(file(), filler(kMiB - entry));
    log.writeToLog(message);
    EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(file())), kMiB);

    // One more entry goes past M.
    const std::string old = readFile(file());
    log.writeToLog(message);
    const std::string after = readFile(file());
    EXPECT_LT(after.size(), old.size());
    std::string expectedWhole = old; // the text the trim cuts from
    expectedWhole += after.substr(after.size() - static_cast<std::size_t>(entry));
    expectTrimmed(expectedWhole, after, message, kMiB);
    EXPECT_EQ(log.maxLogFileSize(), 1);
}

TEST_F(LogClassTest, TrimCapFollowsTheSetting)
{
    log.setMaxLogFileSize(2);
    writeFile(file(), filler(kMiB + 1000));
    log.writeToLog("unter zwei MB");
    EXPECT_GT(static_cast<std::int64_t>(fs::file_size(file())), kMiB);
    log.setMaxLogFileSize(1);
    const std::string before = readFile(file());
    log.writeToLog("eins");
    const std::string after = readFile(file());
    expectTrimmed(before + after.substr(after.rfind("\r\n", after.size() - 3) + 2), after, "eins", kMiB);
}

TEST_F(LogClassTest, OneLineLongerThanTheCapKeepsItsLastBytes)
{
    const std::string huge(kMiB + 5000, 'y');
    log.writeToLog(huge);
    const std::string after = readFile(file());
    // No boundary to cut at but the end of the new entry: the tail survives.
    ASSERT_EQ(static_cast<std::int64_t>(after.size()), kMiB + 1);
    EXPECT_EQ(after, std::string(kMiB - 1, 'y') + "\r\n");

    // The same with two-byte characters: a character split by the cut goes.
    std::string umlauts;
    for (std::int64_t i = 0; i < kMiB / 2 + 10; ++i)
        umlauts += "ä";
    log.deleteLog();
    log.writeToLog(umlauts);
    const std::string text = log.loadLog();
    EXPECT_LE(static_cast<std::int64_t>(text.size()), kMiB + 1);
    EXPECT_GE(static_cast<std::int64_t>(text.size()), kMiB - 2);
    EXPECT_EQ(text.substr(0, 4), "ää"); // decoded as UTF-8, not through the code page
    EXPECT_EQ(text.substr(text.size() - 4), "ä\r\n");
}

TEST_F(LogClassTest, CapZeroBecomesOneMegabyteAtTheFirstEntry)
{
    log.setMaxLogFileSize(0);
    writeFile(file(), filler(5000));
    log.writeToLog("erster");
    EXPECT_EQ(log.maxLogFileSize(), 1);
    EXPECT_EQ(fs::file_size(file()), 5000 + static_cast<std::uintmax_t>(entrySize("erster")));

    // With at least 1 MiB present the same first entry cuts.
    fs::remove(file());
    log.setMaxLogFileSize(0);
    writeFile(file(), filler(kMiB + 300));
    log.writeToLog("erster");
    EXPECT_EQ(log.maxLogFileSize(), 1);
    EXPECT_LE(static_cast<std::int64_t>(fs::file_size(file())), kMiB + 1);

    // Negative sizes are treated like 0 instead of cutting everything.
    log.setMaxLogFileSize(-3);
    log.writeToLog("negativ");
    EXPECT_EQ(log.maxLogFileSize(), 1);
    EXPECT_NE(log.loadLog().find(" - negativ\r\n"), std::string::npos);
}

TEST_F(LogClassTest, TrimKeepsUtf8AndTheFileMode)
{
    writeFile(file(), filler(kMiB, "ö"));
    fs::permissions(file(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    log.writeToLog("Ende");
    const std::string text = log.loadLog();
    EXPECT_LE(static_cast<std::int64_t>(text.size()), kMiB + 1);
    EXPECT_EQ(text.substr(0, 4), "old ");
    EXPECT_NE(text.find("ö"), std::string::npos);
    EXPECT_EQ(fs::status(file()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // No helper file is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST_F(LogClassTest, UpdateHandlerMayReadTheLog)
{
    std::string seen;
    log.setOnUpdate([&] { seen = log.loadLog(); });
    log.writeToLog("sichtbar");
    EXPECT_NE(seen.find(" - sichtbar\r\n"), std::string::npos);
}

TEST_F(LogClassTest, ReplacingTheHandlerWaitsForItsCallsOnOtherThreads)
{
    // A log viewer that goes away clears the handler; a call still running
    // on a connection thread must be over by then.
    std::promise<void> entered;
    std::promise<void> release;
    const std::shared_future<void> gate = release.get_future().share();
    std::atomic<bool> finished{false};
    std::once_flag once;
    log.setOnUpdate([&] {
        std::call_once(once, [&] { entered.set_value(); });
        gate.wait();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        finished = true;
    });
    std::thread writer([&] { log.writeToLog("Verbindung"); });
    entered.get_future().wait();

    auto clearing = std::async(std::launch::async, [&] {
        log.setOnUpdate(nullptr);
        return finished.load();
    });
    EXPECT_EQ(clearing.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    release.set_value();
    EXPECT_TRUE(clearing.get()) << "setOnUpdate returned while the old handler still ran";
    writer.join();
}

TEST_F(LogClassTest, HandlerMayReplaceItself)
{
    int calls = 0;
    log.setOnUpdate([&] {
        ++calls;
        log.setOnUpdate([&] { calls += 100; });
    });
    log.writeToLog("eins");
    log.deleteLog();
    EXPECT_EQ(calls, 101);
}

// Entries from many threads at once: every line whole, none lost, each
// thread's lines in its own order.
void writeFromThreads(LogClass& log, int threads, int perThread)
{
    std::atomic<bool> go{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t)
        writers.emplace_back([&, t] {
            while (!go)
                std::this_thread::yield();
            for (int i = 0; i < perThread; ++i)
                log.writeToLog("Thread " + std::to_string(t) + " Eintrag " + std::to_string(i) + " äöü");
        });
    go = true;
    for (auto& w : writers)
        w.join();
}

std::map<int, std::vector<int>> entriesByThread(const std::vector<std::string>& entries)
{
    static const std::regex line(R"(.* - Thread (\d+) Eintrag (\d+) äöü\r\n)");
    std::map<int, std::vector<int>> out;
    for (const auto& e : entries) {
        std::smatch m;
        if (std::regex_match(e, m, line))
            out[std::stoi(m[1])].push_back(std::stoi(m[2]));
    }
    return out;
}

TEST_F(LogClassTest, ManyThreadsWriteWholeLines)
{
    std::atomic<int> updates{0};
    log.setOnUpdate([&] { ++updates; });
    writeFromThreads(log, 8, 200);
    const auto entries = lines(log.loadLog());
    ASSERT_EQ(entries.size(), 1600u);
    for (const auto& e : entries)
        ASSERT_TRUE(std::regex_match(e, kEntry)) << e;
    const auto byThread = entriesByThread(entries);
    for (int t = 0; t < 8; ++t) {
        ASSERT_EQ(byThread.at(t).size(), 200u);
        for (int i = 0; i < 200; ++i)
            ASSERT_EQ(byThread.at(t)[i], i);
    }
    EXPECT_EQ(updates, 1600);
}

TEST_F(LogClassTest, ManyThreadsWhileTrimming)
{
    const std::int64_t entry = entrySize("Thread 0 Eintrag 00 äöü");
    writeFile(file(), filler(kMiB - 40 * entry));
    writeFromThreads(log, 4, 40); // the last 120 or so entries each trim
    const std::string text = log.loadLog();
    EXPECT_LE(static_cast<std::int64_t>(text.size()), kMiB + 1);
    const auto entries = lines(text);
    // Whole lines only: old filler first, then the new entries, none torn.
    std::size_t firstNew = 0;
    while (firstNew < entries.size() && entries[firstNew].rfind("old ", 0) == 0)
        ++firstNew;
    ASSERT_GT(firstNew, 0u);
    ASSERT_EQ(entries.size() - firstNew, 160u);
    for (std::size_t i = firstNew; i < entries.size(); ++i)
        ASSERT_TRUE(std::regex_match(entries[i], kEntry)) << entries[i];
    const auto byThread = entriesByThread(entries);
    for (int t = 0; t < 4; ++t)
        ASSERT_EQ(byThread.at(t).size(), 40u);
}

} // namespace
} // namespace quillex
