/*
 * Finds where SMTP message data ends and removes dot-stuffing in place.
 */
#include "gateway/dot_stuffing.h"

namespace quillex {

std::optional<std::size_t> findDataEnd(std::string_view data, std::size_t searchFrom)
{
    // Data that starts with the terminating line is an empty message of length 0.
    if (data.starts_with(".\r\n"))
        return 0;
    constexpr std::string_view terminator = "\r\n.\r\n";
    // Backs up by the terminator's length so a terminator split across two appends is still found:
    // searchFrom 100 searches from 95.
    const std::size_t from = searchFrom > terminator.size() ? searchFrom - terminator.size() : 0;
    const auto pos = data.find(terminator, from);
    if (pos == std::string_view::npos)
        return std::nullopt;
    // +2 keeps the CR LF that ends the last message line.
    return pos + 2;
}

void dotUnstuff(std::string& message)
{
    std::size_t out = 0;
    bool lineStart = true;
    char previous = 0;
    for (const char c : message) {
        const bool dropped = lineStart && c == '.';
        lineStart = c == '\n' && previous == '\r';
        previous = c;
        if (!dropped)
            message[out++] = c;
    }
    message.resize(out);
}

} // namespace quillex
