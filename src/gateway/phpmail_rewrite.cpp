#include "gateway/phpmail_rewrite.h"

#include "gateway/server_text.h"

#include <algorithm>

namespace quillex {

namespace {

bool contains(const std::vector<std::string>& list, const std::string& value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Removes the first line beginning with "To:" and its continuation lines (up
// to the next line holding a ":") from the header block. Lines end at LF, as
// the header reader takes them, so a header line that ends without CR is never
// taken for part of the To line; every line keeps its own end.
std::string dropToHeader(std::string_view headerBlock)
{
    std::vector<std::string_view> lines;
    for (std::size_t pos = 0; pos < headerBlock.size();) {
        const auto eol = headerBlock.find('\n', pos);
        const auto next = eol == std::string_view::npos ? headerBlock.size() : eol + 1;
        lines.push_back(headerBlock.substr(pos, next - pos));
        pos = next;
    }
    const auto to =
        std::find_if(lines.begin(), lines.end(), [](std::string_view l) { return l.starts_with("To:"); });
    if (to != lines.end()) {
        const auto next = std::find_if(
            to + 1, lines.end(), [](std::string_view l) { return l.find(':') != std::string_view::npos; });
        lines.erase(to, next);
    }
    std::string joined;
    for (const auto line : lines)
        joined += line;
    return trimControls(joined);
}

} // namespace

void rewriteForPhpMail(std::string& message, std::vector<std::string>& rcpts, const MailHeaderInfo& header)
{
    std::erase_if(rcpts,
                  [&](const std::string& r) { return contains(header.cc, r) || contains(header.bcc, r); });
    std::vector<std::string> hidden;
    for (const auto& r : rcpts)
        if (!contains(header.to, r))
            hidden.push_back(r);
    std::erase_if(rcpts, [&](const std::string& r) { return contains(hidden, r); });

    constexpr std::string_view blankLine = "\r\n\r\n";
    if (!hidden.empty()) {
        std::string bcc = "\r\nBcc: ";
        for (std::size_t i = 0; i < hidden.size(); ++i)
            bcc += (i > 0 ? "," : "") + hidden[i];
        auto at = message.find(blankLine);
        // A message without a body: the header runs to the end, before its last line end.
        if (at == std::string::npos)
            at = message.ends_with("\r\n") ? message.size() - 2 : message.size();
        message.insert(at, bcc);
    }

    // Replaced in place: the body may be large.
    const auto split = std::min(message.find(blankLine), message.size());
    message.replace(0, split, dropToHeader(message.substr(0, split)));
}

} // namespace quillex
