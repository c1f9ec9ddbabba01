/*
 * Tests the DateTime value, a count of days whose zero is midnight of 1899-12-30 with the time of
 * day as the fraction. It checks the conversion to and from DateTimeParts, the rounding and
 * carrying of fields, the clamping of out-of-range doubles, and the local-time and
 * locale-dependent bridges to std::tm, system_clock and text. The tests that touch the time zone
 * or locale variables change them through ScopedEnv, and the format tests skip themselves when the
 * German locale is not installed.
 */
#include "platform/date_time.h"
#include "support/scoped_env.h"

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace quillex {
namespace {

using test::haveLocale;
using test::ScopedEnv;

// Builds the aggregate in field order: year, month, day, hour, minute, second, millisecond, with
// the time fields defaulting to zero so a row can name a date alone.
DateTimeParts parts(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return {y, mo, d, h, mi, s, ms};
}

// Compares each field on its own and labels every failure with what, so a failing table row can be
// told apart from the others.
void expectParts(const DateTimeParts& a, const DateTimeParts& b, const std::string& what)
{
    EXPECT_EQ(a.year, b.year) << what;
    EXPECT_EQ(a.month, b.month) << what;
    EXPECT_EQ(a.day, b.day) << what;
    EXPECT_EQ(a.hour, b.hour) << what;
    EXPECT_EQ(a.minute, b.minute) << what;
    EXPECT_EQ(a.second, b.second) << what;
    EXPECT_EQ(a.millisecond, b.millisecond) << what;
}

TEST(DateTime, DaysSinceEndOf1899WithTimeAsFraction)
{
    struct Row {
        DateTimeParts parts;
        DateTime value;
    };
    // Each row is checked both ways. For example, 2014-04-03 is 41732 days after 1899-12-30, and
    // 18:00 adds 0.75 to that; in the leap year 2000, 06:00 adds 0.25. For 1899-12-29 06:00 the
    // whole day is -1 and the 0.25 takes the same sign, giving -1.25.
    const Row rows[] = {
        {parts(1899, 12, 30), 0.0},
        {parts(1899, 12, 31, 12), 1.5},
        {parts(1900, 1, 1), 2.0},
        {parts(2014, 4, 3), 41732.0},
        {parts(2014, 4, 3, 18), 41732.75},
        {parts(2000, 2, 29, 6), 36585.25},
        {parts(9999, 12, 31), 2958465.0},
        // Before the zero day the fraction still counts forward from midnight.
        {parts(1899, 12, 29, 6), -1.25},
        {parts(1800, 1, 1), -36522.0},
    };
    for (const auto& row : rows) {
        const std::string what = std::to_string(row.value);
        EXPECT_DOUBLE_EQ(encodeDateTime(row.parts), row.value) << what;
        expectParts(decodeDateTime(row.value), row.parts, what);
    }
}

TEST(DateTime, DecodingRoundsToMillisecondsAndCarries)
{
    expectParts(decodeDateTime(encodeDateTime(parts(2014, 4, 3, 9, 5, 7, 123))),
                parts(2014, 4, 3, 9, 5, 7, 123), "ms kept");
    // A hair below midnight is midnight of the next day, not 23:59:59.999 or 24:00.
    expectParts(decodeDateTime(41732.0 - 1e-10), parts(2014, 4, 3), "rounded up");
    // Out-of-range fields carry over as mktime() does.
    expectParts(decodeDateTime(encodeDateTime(parts(2013, 13, 32, 25, 0, 0))), parts(2014, 2, 2, 1), "carry");
    // March 1 at hour -1 borrows a day and lands on February 28 at 23:00 because 2014 has no
    // February 29. In the carry case, month 13 of 2013 is January 2014, day 32 of that is February
    // 1, and hour 25 moves it to February 2 at 01:00.
    expectParts(decodeDateTime(encodeDateTime(parts(2014, 3, 1, -1))), parts(2014, 2, 28, 23), "borrow");
    // Every second of a day survives the round trip, across the zero day too.
    for (int day : {-2, 0, 41732}) {
        // A step of 7 seconds does not divide 60, so the samples reach many different second and
        // minute values across the 86400 seconds of each day.
        for (int sec = 0; sec < 86400; sec += 7) {
            const DateTimeParts p = decodeDateTime(encodeDateTime(parts(1899, 12, 30 + day, 0, 0, sec)));
            ASSERT_EQ(p.hour * 3600 + p.minute * 60 + p.second, sec) << day;
            ASSERT_EQ(p.millisecond, 0);
        }
    }
}

TEST(DateTime, ValuesOutsideYearsOneTo9999AreHeldAtTheNearerEnd)
{
    // Any double may come out of a stored text; none may overflow the
    // calendar arithmetic (the sanitizer build checks that) or show a year
    // that is not there.
    const DateTimeParts first = parts(1, 1, 1);
    // The latest value any decode may yield, one millisecond before the year 10000 begins.
    const DateTimeParts last = parts(9999, 12, 31, 23, 59, 59, 999);
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        DateTime value;
        DateTimeParts expected;
    } rows[] = {
        {1e300, last},
        {1e20, last},
        {inf, last},
        {std::numeric_limits<double>::max(), last},
        {kMaxDateTime, last},
        {kMaxDateTime - 1e-9, last}, // rounds up to 10000-01-01
        {-1e300, first},
        {-1e20, first},
        {-inf, first},
        {std::numeric_limits<double>::lowest(), first},
        {kMinDateTime - 0.5, first},
        {std::numeric_limits<double>::quiet_NaN(), parts(1899, 12, 30)},
    };
    for (const auto& row : rows) {
        const std::string what = std::to_string(row.value);
        expectParts(decodeDateTime(row.value), row.expected, what);
        // The std::tm, formatting and time-point bridges must also accept every extreme value. The
        // result of toTimePoint is not checked: the call only has to complete.
        const std::tm tm = toTm(row.value);
        EXPECT_EQ(tm.tm_year + 1900, row.expected.year) << what;
        EXPECT_FALSE(formatDateTime(row.value, "C").empty()) << what;
        toTimePoint(row.value);
    }
    // The C locale prints a two-digit year, so the clamped year 9999 shows as 99.
    EXPECT_EQ(formatDateTime(1e300, "C"), "12/31/99 23:59:59");
    EXPECT_TRUE(isValidDateTime(kMinDateTime));
    EXPECT_TRUE(isValidDateTime(kMaxDateTime - 1e-6));
    for (const DateTime bad :
         {kMaxDateTime, kMinDateTime - 1e-6, std::numeric_limits<double>::quiet_NaN(), inf})
        EXPECT_FALSE(isValidDateTime(bad)) << bad;

    // Extreme fields neither: the sum is held in 64 bits before it becomes days.
    const DateTimeParts wild[] = {
        {INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX},
        {INT_MIN, INT_MIN, INT_MIN, INT_MIN, INT_MIN, INT_MIN, INT_MIN},
    };
    for (const auto& p : wild)
        EXPECT_TRUE(std::isfinite(encodeDateTime(p))) << p.year;
    // fromTm has its own field arithmetic, so it gets the same overflow check with the largest int
    // in year, month and day.
    std::tm tm{};
    tm.tm_year = INT_MAX;
    tm.tm_mon = INT_MAX;
    tm.tm_mday = INT_MAX;
    EXPECT_TRUE(std::isfinite(fromTm(tm)));

    // The clock ends in 2262: later dates stop there instead of wrapping into the past.
    EXPECT_GT(toTimePoint(encodeDateTime(parts(9999, 1, 1))), toTimePoint(encodeDateTime(parts(2200, 1, 1))));
}

TEST(DateTime, LocalTimeConversionsFollowTheTimeZone)
{
    ScopedEnv env;
    // Berlin's zone has a summer time, so one instant in April and one in January check both
    // offsets.
    env.set("TZ", "Europe/Berlin");
    using namespace std::chrono;
    // 07:05:07 UTC is 09:05:07 summer time in Berlin; January is UTC+1.
    const auto summer = sys_days{year{2014} / 4 / 3} + hours(7) + minutes(5) + seconds(7) + milliseconds(250);
    const auto winter = sys_days{year{2014} / 1 / 3} + hours(7);
    // 07:05:07.250 UTC plus the two-hour summer offset gives local 09:05:07.250, and the
    // milliseconds have to survive the conversion.
    EXPECT_DOUBLE_EQ(fromTimePoint(summer), encodeDateTime(parts(2014, 4, 3, 9, 5, 7, 250)));
    EXPECT_DOUBLE_EQ(fromTimePoint(winter), encodeDateTime(parts(2014, 1, 3, 8)));
    EXPECT_EQ(toTimePoint(encodeDateTime(parts(2014, 4, 3, 9, 5, 7, 250))), summer);
    EXPECT_EQ(toTimePoint(encodeDateTime(parts(2014, 1, 3, 8))), winter);

    const std::tm tm = toTm(encodeDateTime(parts(2014, 4, 3, 9, 5, 7)));
    // tm_year counts from 1900 (2014 - 1900 = 114) and tm_mon counts from zero, so 3 is April.
    // tm_yday is zero-based: 31 + 28 + 31 days before April plus 3 is day 93, stored as 92.
    EXPECT_EQ(tm.tm_year, 114);
    EXPECT_EQ(tm.tm_mon, 3);
    EXPECT_EQ(tm.tm_mday, 3);
    EXPECT_EQ(tm.tm_hour, 9);
    EXPECT_EQ(tm.tm_wday, 4); // Thursday
    EXPECT_EQ(tm.tm_yday, 92);
    EXPECT_DOUBLE_EQ(fromTm(tm), encodeDateTime(parts(2014, 4, 3, 9, 5, 7)));

    // now() is bracketed by two clock readings taken before and after it. LE rather than LT allows
    // equal readings when the clock resolution is coarse.
    const DateTime before = fromTimePoint(system_clock::now());
    const DateTime current = now();
    EXPECT_LE(before, current);
    EXPECT_LE(current, fromTimePoint(system_clock::now()));
}

TEST(DateTime, FormatsShortDateAndLongTimeOfTheLocale)
{
    if (!haveLocale("de_DE.UTF-8"))
        GTEST_SKIP() << "locale de_DE.UTF-8 missing (scripts/install-deps.sh generates it)";
    const DateTime t = encodeDateTime(parts(2014, 4, 3, 9, 5, 7));
    EXPECT_EQ(formatDateTime(t, "de_DE.UTF-8"), "03.04.2014 09:05:07");
    EXPECT_EQ(formatDateTime(t, "C"), "04/03/14 09:05:07");
    // A locale name that cannot be loaded falls back to the C layout instead of failing.
    EXPECT_EQ(formatDateTime(t, "no_SUCH.locale"), "04/03/14 09:05:07");
    // Exactly midnight shows the date alone; a millisecond later the time is back.
    EXPECT_EQ(formatDateTime(encodeDateTime(parts(2014, 4, 3)), "de_DE.UTF-8"), "03.04.2014");
    EXPECT_EQ(formatDateTime(encodeDateTime(parts(2014, 4, 3, 0, 0, 0, 1)), "de_DE.UTF-8"),
              "03.04.2014 00:00:00");
}

TEST(DateTime, FormatTakesLcTimeFromTheEnvironment)
{
    if (!haveLocale("de_DE.UTF-8"))
        GTEST_SKIP() << "locale de_DE.UTF-8 missing (scripts/install-deps.sh generates it)";
    const DateTime t = encodeDateTime(parts(2014, 4, 3, 9, 5, 7));
    ScopedEnv env;
    // LC_ALL is cleared and LANG set to C, so LC_TIME alone decides the first result.
    env.set("LC_ALL", nullptr);
    env.set("LANG", "C");
    env.set("LC_TIME", "de_DE.UTF-8");
    EXPECT_EQ(formatDateTime(t), "03.04.2014 09:05:07");
    env.set("LC_ALL", "C"); // LC_ALL wins over LC_TIME
    EXPECT_EQ(formatDateTime(t), "04/03/14 09:05:07");
    env.set("LC_ALL", nullptr);
    env.set("LC_TIME", nullptr);
    env.set("LANG", "de_DE.UTF-8");
    EXPECT_EQ(formatDateTime(t), "03.04.2014 09:05:07");
    // The program's own setlocale() does not matter, only the environment.
    env.set("LANG", "C");
    // The name is copied into a std::string because the pointer setlocale returns may be
    // overwritten by the next setlocale call.
    const std::string old = std::setlocale(LC_TIME, nullptr);
    ASSERT_NE(std::setlocale(LC_TIME, "de_DE.UTF-8"), nullptr);
    EXPECT_EQ(formatDateTime(t), "04/03/14 09:05:07");
    // Puts back the process locale saved above, so later tests do not run with German LC_TIME.
    std::setlocale(LC_TIME, old.c_str());
}

} // namespace
} // namespace quillex
