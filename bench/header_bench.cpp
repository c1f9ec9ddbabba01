// How the reading of a message header grows with the length of its Subject.
// The SMTP server reads the header of every outgoing message (recipients,
// and the subject for the log line); a subject that a mail program or a
// hostile sender makes long must cost time in proportion to its length.
// For each kind of subject, the time of one header read at twice the size is
// divided by the time at the base size, measured in the same run: about 2
// means linear, about 4 quadratic.
// Usage: header_bench [base size in KiB (200)] [rounds (7)]

#include "gateway/mail_header.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace quillex;
using Clock = std::chrono::steady_clock;

namespace {

struct Shape {
    const char* name;
    const char* unit; // repeated to the size wanted
};

// Words that open and never close, words that close but name no charset
// anyone knows, words that decode, and plain text as the reference shape.
const Shape kShapes[] = {
    {"unclosed B words", "=?c?B?xxxx"},   {"unclosed Q words", "=?utf-8?Q?x_"},
    {"unknown charset", "=?c?B?eHh4?= "}, {"decodable words", "=?utf-8?B?w6TDtsO8?= "},
    {"plain text", "plain text "},
};

std::string messageWithSubject(const char* unit, std::size_t bytes)
{
    std::string subject;
    while (subject.size() < bytes)
        subject += unit;
    return "From: a@example.org\r\nTo: b@example.org\r\nSubject: " + subject + "\r\n\r\nbody\r\n";
}

// Median seconds of one header read, over rounds. Each round reads the
// header as often as it takes to fill a few tens of milliseconds, so that
// short reads are not lost in the noise of the clock and the scheduler.
double secondsPerRead(const std::string& message, int rounds)
{
    constexpr auto kRoundTime = std::chrono::milliseconds(30);
    std::vector<double> times;
    std::size_t sink = 0;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        int reads = 0;
        do {
            sink += parseMailHeader(message).decodedSubject.size();
            ++reads;
        } while (Clock::now() - start < kRoundTime);
        times.push_back(std::chrono::duration<double>(Clock::now() - start).count() / reads);
    }
    if (sink == 0)
        std::puts("(nothing decoded)");
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    const std::size_t baseKiB = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
    if (baseKiB == 0 || rounds <= 0) {
        std::fprintf(stderr, "usage: header_bench [base size in KiB] [rounds]\n");
        return 2;
    }
    // Linear growth gives 2; the goal leaves room for a loaded machine and
    // still tells it from the 4 of quadratic growth.
    constexpr double kGoal = 2.8;
    bool met = true;
    std::printf("%-18s %12s %12s %8s\n", "subject", "base (ms)", "double (ms)", "ratio");
    for (const Shape& shape : kShapes) {
        const double base = secondsPerRead(messageWithSubject(shape.unit, baseKiB * 1024), rounds);
        const double twice = secondsPerRead(messageWithSubject(shape.unit, 2 * baseKiB * 1024), rounds);
        const double ratio = twice / base;
        met = met && ratio <= kGoal;
        std::printf("%-18s %12.2f %12.2f %8.2f%s\n", shape.name, base * 1e3, twice * 1e3, ratio,
                    ratio <= kGoal ? "" : "  (goal missed)");
    }
    std::printf("goal: ratio <= %.1f for every subject (2 is linear, 4 quadratic)\n", kGoal);
    return met ? 0 : 1;
}
