#include "platform/process_list.h"
#include "support/process.h"
#include "support/sandbox.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <string_view>

namespace quillex {
namespace {

// A real process (a copy of sleep) under a name no other program on the
// machine has, so that a real mail program running beside the tests changes
// nothing. The name fits the 15 characters the kernel keeps as a short name.
TEST(ProcessList, FindsARunningProgramByItsNameInAnyCase)
{
    test::TempDir dir;
    const std::string name = "QxMail" + std::to_string(::getpid());
    const auto program = dir / name;
    std::filesystem::copy_file("/bin/sleep", program);
    std::string lower = name;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::array<std::string_view, 1> names = {lower};
    EXPECT_FALSE(isProgramRunning(names));
    {
        test::ChildProcess sleeper({program.string(), "30"});
        ASSERT_TRUE(test::waitFor([&] { return isProgramRunning(names); }));
    }
    EXPECT_TRUE(test::waitFor([&] { return !isProgramRunning(names); }));
}

// Windows programs under Wine show a Windows path as their first argument and
// a truncated short name; names of other programs never match in part.
TEST(ProcessList, MatchesTheLastComponentOfTheCommandLineOnly)
{
    test::TempDir proc;
    const auto addProcess = [&](const std::string& pid, const std::string& comm, const std::string& cmdline) {
        std::filesystem::create_directories(proc / pid);
        test::writeFile(proc / pid / "comm", comm + "\n");
        test::writeFile(proc / pid / "cmdline", cmdline);
    };
    addProcess("100", "OUTLOOK.EXE", std::string("C:\\Program Files\\Office\\OUTLOOK.EXE\0/safe\0", 42));
    addProcess("101", "thunderbird-ext", std::string("/usr/lib/thunderbird-extra\0", 27));
    addProcess("self", "msimn.exe", "msimn.exe");
    test::writeFile(proc / "102", "not a folder");

    constexpr std::array<std::string_view, 1> outlook = {"outlook.exe"};
    constexpr std::array<std::string_view, 2> mozilla = {"thunderbird", "thunderbird-bin"};
    constexpr std::array<std::string_view, 1> express = {"msimn.exe"};
    constexpr std::array<std::string_view, 1> safe = {"safe"};
    EXPECT_TRUE(isProgramRunning(outlook, proc.path()));
    EXPECT_FALSE(isProgramRunning(mozilla, proc.path()));
    EXPECT_FALSE(isProgramRunning(express, proc.path())) << "only numbered folders are processes";
    EXPECT_FALSE(isProgramRunning(safe, proc.path())) << "only the first argument names the program";
    EXPECT_FALSE(isProgramRunning(outlook, proc / "missing"));
}

} // namespace
} // namespace quillex
