#pragma once

#include <chrono>
#include <ctime>
#include <string>

// Date-times as stored and exchanged by the program: days since 1899-12-30
// 00:00 local time, the time of day as fraction. Before that day the value is
// negative and the fraction still counts forward from midnight: -1.25 is
// 1899-12-29 06:00.
namespace quillex {

using DateTime = double;

// Date-times cover the years 1 to 9999: from 0001-01-01 00:00 up to, not
// including, 10000-01-01. The functions below hold a value outside at the
// nearer end (NaN counts as 0), so no stored number can overflow them.
constexpr DateTime kMinDateTime = -693593.0;
constexpr DateTime kMaxDateTime = 2958466.0;
inline bool isValidDateTime(DateTime value)
{
    return value >= kMinDateTime && value < kMaxDateTime;
}

struct DateTimeParts {
    int year = 1899;
    int month = 12; // 1-12
    int day = 30;   // 1-31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

DateTime encodeDateTime(const DateTimeParts& parts);
// Rounded to the millisecond; a value that rounds up to 24:00 is the next day.
DateTimeParts decodeDateTime(DateTime value);

DateTime now();

DateTime fromTimePoint(std::chrono::system_clock::time_point tp);
// Local wall time to an instant; in a daylight-saving gap or overlap the C
// library's choice applies.
std::chrono::system_clock::time_point toTimePoint(DateTime value);

// Broken-down local time (tm_wday and tm_yday filled, tm_isdst -1).
std::tm toTm(DateTime value);
DateTime fromTm(const std::tm& tm);

// "Short date, blank, long time" of the user's locale (LC_TIME from the
// environment: LC_ALL, LC_TIME, LANG); the time is left out at exactly
// midnight. German: "03.04.2014 09:05:07".
std::string formatDateTime(DateTime value);
// The same with a named locale; an unknown name formats as the C locale.
std::string formatDateTime(DateTime value, const std::string& localeName);

} // namespace quillex
