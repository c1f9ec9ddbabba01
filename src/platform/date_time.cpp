/*
 * Converts the program's day-count date-times to and from calendar fields, chrono time points,
 * struct tm and locale-formatted text. Each reader goes through split(), which clamps the value
 * and separates whole days from milliseconds of the day. Each writer goes through encode(), which
 * carries out-of-range fields over, and then join(), which rebuilds the double. Calendar
 * arithmetic runs on days since 1970-01-01, so kEpochOffsetDays is applied wherever the two day
 * counts meet.
 */
#include "platform/date_time.h"

#include "util/locale_env.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace quillex {
namespace {

constexpr std::int64_t kMsPerDay = 86'400'000;
// 1899-12-30 counted from 1970-01-01.
constexpr std::int64_t kEpochOffsetDays = -25569;

std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    // Division that rounds toward minus infinity, unlike C++ truncation: floorDiv(-7, 2) is -4,
    // not -3. encode() relies on this so that month 0 and negative times borrow from the previous
    // year or day.
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    // Counts the year from March, so January and February belong to the previous year and the leap
    // day falls last; the day-of-year formula below then needs no leap test.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civilFromDays(std::int64_t z, int& y, int& m, int& d)
{
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
}

// 9999-12-31, the last whole day a date-time may have.
constexpr std::int64_t kLastDay = static_cast<std::int64_t>(kMaxDateTime) - 1;

// Splits a value into whole days since 1899-12-30 and milliseconds of the day.
// Values outside years 1 to 9999 are held at the nearer end first: a stored
// 1e300 would otherwise overflow the conversion and the calendar arithmetic.
void split(DateTime value, std::int64_t& days, std::int64_t& ms)
{
    if (std::isnan(value))
        value = 0;
    value = std::clamp(value, kMinDateTime, kMaxDateTime);
    const double whole = std::trunc(value);
    days = static_cast<std::int64_t>(whole);
    // The fraction is taken by magnitude, so for a negative value it still counts forward from
    // midnight: -1.25 gives days -1 and ms 21,600,000.
    ms = std::llround(std::fabs(value - whole) * static_cast<double>(kMsPerDay));
    // Rounding can reach a whole day: a fraction of 0.9999999999 gives 86,400,000 ms, which
    // becomes 00:00 of the next day.
    if (ms >= kMsPerDay) {
        ++days;
        ms = 0;
    }
    // kMaxDateTime itself would be 10000-01-01, so it is held at the last millisecond of
    // 9999-12-31 instead.
    if (days > kLastDay) {
        days = kLastDay;
        ms = kMsPerDay - 1;
    }
}

DateTime join(std::int64_t days, std::int64_t ms)
{
    const double fraction = static_cast<double>(ms) / static_cast<double>(kMsPerDay);
    const auto d = static_cast<double>(days);
    // Negative days subtract the fraction, which keeps it counting forward from midnight: join(-1,
    // 21,600,000) is -1.25.
    return days < 0 ? d - fraction : d + fraction;
}

// Fields outside their range carry over (month 13 is January of the next
// year, hour 25 is 01:00 of the next day), as mktime() does. Fields are 64-bit
// and days and milliseconds are summed apart, so that any int fields (a
// struct tm's year plus 1900 too) fit: days times milliseconds would not.
DateTime encode(std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour,
                std::int64_t minute, std::int64_t second, std::int64_t millisecond)
{
    // Months are counted from year 0 and split back with floorDiv. Year 2020 month 13 gives 24,252
    // months, which is 2021 month 1; month 0 gives 24,239, which is 2019 month 12.
    const std::int64_t months = year * 12 + (month - 1);
    const std::int64_t wholeYears = floorDiv(months, 12);
    const auto monthOfYear = static_cast<unsigned>(months - wholeYears * 12 + 1);
    const std::int64_t firstOfMonth = daysFromCivil(wholeYears, monthOfYear, 1) - kEpochOffsetDays;
    const std::int64_t timeMs = ((hour * 60 + minute) * 60 + second) * 1000 + millisecond;
    // The time of day carries into days the same way. Hour 25 is 90,000,000 ms, a carry of 1 with
    // 3,600,000 left (01:00); hour -1 gives a carry of -1 and 23:00 of the day before.
    const std::int64_t carry = floorDiv(timeMs, kMsPerDay);
    return join(firstOfMonth + (day - 1) + carry, timeMs - carry * kMsPerDay);
}

std::string format(DateTime value, locale_t loc)
{
    std::int64_t days = 0;
    std::int64_t ms = 0;
    split(value, days, ms);
    const std::tm tm = toTm(value);
    std::string pattern = loc ? nl_langinfo_l(D_FMT, loc) : "%m/%d/%y";
    // The time is appended only when the value has milliseconds past midnight, so an exact
    // midnight prints as a bare date.
    if (ms != 0) {
        const std::string timeFormat = loc ? nl_langinfo_l(T_FMT, loc) : "%H:%M:%S";
        if (!timeFormat.empty())
            pattern += " " + timeFormat;
    }
    char buf[256];
    const std::size_t n = loc ? strftime_l(buf, sizeof buf, pattern.c_str(), &tm, loc)
                              : std::strftime(buf, sizeof buf, pattern.c_str(), &tm);
    return std::string(buf, n);
}

} // namespace

DateTime encodeDateTime(const DateTimeParts& p)
{
    return encode(p.year, p.month, p.day, p.hour, p.minute, p.second, p.millisecond);
}

DateTimeParts decodeDateTime(DateTime value)
{
    std::int64_t days = 0;
    std::int64_t ms = 0;
    split(value, days, ms);
    DateTimeParts p;
    civilFromDays(days + kEpochOffsetDays, p.year, p.month, p.day);
    p.millisecond = static_cast<int>(ms % 1000);
    ms /= 1000;
    p.second = static_cast<int>(ms % 60);
    ms /= 60;
    p.minute = static_cast<int>(ms % 60);
    p.hour = static_cast<int>(ms / 60);
    return p;
}

DateTime now()
{
    return fromTimePoint(std::chrono::system_clock::now());
}

DateTime fromTimePoint(std::chrono::system_clock::time_point tp)
{
    using namespace std::chrono;
    // Flooring instead of truncating keeps the milliseconds non-negative before 1970: 0.3 s before
    // the epoch is second -1 plus 700 ms.
    const auto secs = floor<seconds>(tp);
    const auto millis = duration_cast<milliseconds>(tp - secs).count();
    const std::time_t t = system_clock::to_time_t(time_point_cast<system_clock::duration>(secs));
    std::tm tm{};
    localtime_r(&t, &tm);
    return encode(tm.tm_year + 1900LL, tm.tm_mon + 1LL, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
}

std::chrono::system_clock::time_point toTimePoint(DateTime value)
{
    using namespace std::chrono;
    const DateTimeParts p = decodeDateTime(value);
    std::tm tm = toTm(value);
    // The clock's nanoseconds end in 2262; later dates stop at its last second.
    constexpr std::time_t kLimit = duration_cast<seconds>(system_clock::duration::max()).count() - 1;
    // mktime() reads the fields as local time, and tm_isdst -1 lets the C library decide on
    // daylight saving. Its result is then clamped to the span system_clock can hold.
    const std::time_t t = std::clamp<std::time_t>(std::mktime(&tm), -kLimit, kLimit);
    return system_clock::time_point(seconds(t)) + milliseconds(p.millisecond);
}

std::tm toTm(DateTime value)
{
    std::int64_t days = 0;
    std::int64_t ms = 0;
    split(value, days, ms);
    const DateTimeParts p = decodeDateTime(value);
    std::tm tm{};
    tm.tm_year = p.year - 1900;
    tm.tm_mon = p.month - 1;
    tm.tm_mday = p.day;
    tm.tm_hour = p.hour;
    tm.tm_min = p.minute;
    tm.tm_sec = p.second;
    const std::int64_t unixDays = days + kEpochOffsetDays;
    // C++ % keeps the sign of the dividend, so +7 makes the remainder non-negative and +4 aligns
    // Sunday with 0. Unix day 0 gives 4, and day -1 gives 3.
    tm.tm_wday = static_cast<int>(((unixDays % 7) + 7 + 4) % 7); // 1970-01-01 was a Thursday
    tm.tm_yday = static_cast<int>(unixDays - daysFromCivil(p.year, 1, 1));
    tm.tm_isdst = -1;
    return tm;
}

DateTime fromTm(const std::tm& tm)
{
    return encode(tm.tm_year + 1900LL, tm.tm_mon + 1LL, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, 0);
}

std::string formatDateTime(DateTime value)
{
    return formatDateTime(value, environmentLocaleName("LC_TIME"));
}

std::string formatDateTime(DateTime value, const std::string& localeName)
{
    return format(value, cachedLocale(LC_TIME_MASK, localeName));
}

} // namespace quillex
