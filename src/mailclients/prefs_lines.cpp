/*
 * Splits prefs.js bytes into lines that keep their own line ends, indexes the lines that mention a
 * numbered server key, and answers lookups, value reads and value replacements. setLine keeps
 * m_numbered in step by unindexing a line under its old text and indexing it again under the new
 * one, so every rewrite of a line must go through setLine. findPrefLine uses the index for
 * numbered keys and a full scan otherwise; serverNumbers reads the index alone.
 */
#include "mailclients/prefs_lines.h"

#include <algorithm>
#include <array>

namespace quillex {
namespace {

// The keys of the incoming and outgoing servers: prefix, number, ".name".
constexpr std::array<std::string_view, 2> kNumberedPrefixes = {"mail.server.server", "mail.smtpserver.smtp"};

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Counts the digits from pos on: in "server12.name" from position 6 this is 2; a pos at or past
// the end gives 0.
std::size_t digitsFrom(std::string_view text, std::size_t pos)
{
    std::size_t end = pos;
    while (end < text.size() && isDigit(text[end]))
        ++end;
    return end - pos;
}

// Every byte up to and including space counts as blank, so tabs, CR and LF are trimmed too.
std::string_view trimBlanks(std::string_view s)
{
    std::size_t first = 0, last = s.size();
    while (first < last && static_cast<unsigned char>(s[first]) <= ' ')
        ++first;
    while (last > first && static_cast<unsigned char>(s[last - 1]) <= ' ')
        --last;
    return s.substr(first, last - first);
}

} // namespace

std::string prefValueOfLine(std::string_view line)
{
    // For user_pref("mail.server.server1.port", 110); the text after the first comma holds no
    // quote, so " 110" up to ")" is trimmed to "110"; a quoted value is the text between the first
    // two quotes after the comma.
    const auto comma = line.find(',');
    if (comma == std::string_view::npos)
        return std::string(line);
    std::string_view rest = line.substr(comma + 1);
    const auto quote = rest.find('"');
    if (quote == std::string_view::npos)
        return std::string(trimBlanks(rest.substr(0, rest.find(')'))));
    rest = rest.substr(quote + 1);
    return std::string(rest.substr(0, rest.find('"')));
}

std::string replacePrefValueOfLine(std::string_view line, std::string_view value)
{
    // T: the closing quote with what follows it; the head ends with the opening quote.
    const auto closing = line.rfind('"');
    // For user_pref("k", "old"); the tail is "); and the head ends with the quote before old,
    // giving user_pref("k", "new");. A line without any quote keeps the whole line as tail with an
    // empty head, so the value lands in front of it.
    const std::string_view tail = closing == std::string_view::npos ? line : line.substr(closing);
    std::string_view head = closing == std::string_view::npos ? std::string_view() : line.substr(0, closing);
    const auto opening = head.rfind('"');
    head = opening == std::string_view::npos ? std::string_view() : head.substr(0, opening + 1);
    std::string out;
    out.reserve(head.size() + value.size() + tail.size());
    out.append(head).append(value).append(tail);
    return out;
}

PrefsLines::PrefsLines(std::string_view bytes)
{
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const auto end = bytes.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) {
            m_lines.push_back({std::string(bytes.substr(pos)), {}});
            break;
        }
        // A CR directly followed by LF is one CRLF end; a lone CR or LF ends a line alone. Bytes
        // that end with a line end give no empty last line, as the loop stops there.
        const std::size_t endSize = bytes.compare(end, 2, "\r\n") == 0 ? 2 : 1;
        m_lines.push_back(
            {std::string(bytes.substr(pos, end - pos)), std::string(bytes.substr(end, endSize))});
        pos = end + endSize;
    }
    for (std::size_t i = 0; i < m_lines.size(); ++i)
        indexLine(i, true);
}

void PrefsLines::indexLine(std::size_t index, bool add)
{
    const std::string& text = m_lines[index].text;
    for (std::string_view prefix : kNumberedPrefixes) {
        // Every occurrence counts, so a line naming two numbers is indexed under both; a prefix
        // with no digit after it is skipped.
        for (auto at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1)) {
            const std::size_t digits = digitsFrom(text, at + prefix.size());
            if (digits == 0)
                continue;
            const std::string_view numbered = std::string_view(text).substr(at, prefix.size() + digits);
            if (add) {
                m_numbered[std::string(numbered)].insert(index);
            } else if (auto it = m_numbered.find(numbered); it != m_numbered.end()) {
                it->second.erase(index);
                if (it->second.empty())
                    m_numbered.erase(it);
            }
        }
    }
}

std::string_view PrefsLines::numberedPrefixOf(std::string_view key)
{
    for (std::string_view prefix : kNumberedPrefixes) {
        if (!key.starts_with(prefix))
            continue;
        // "mail.server.server12.name" yields "mail.server.server12"; a key ending right after its
        // digits yields empty and is looked up by a full scan instead.
        const std::size_t digits = digitsFrom(key, prefix.size());
        // Only a non-digit after the number pins it: "server1" is also part of "server12".
        if (digits > 0 && prefix.size() + digits < key.size())
            return key.substr(0, prefix.size() + digits);
    }
    return {};
}

void PrefsLines::setLine(std::size_t index, std::string text)
{
    indexLine(index, false);
    m_lines[index].text = std::move(text);
    indexLine(index, true);
}

std::string PrefsLines::bytes() const
{
    std::string out;
    for (const Line& l : m_lines)
        out.append(l.text).append(l.end);
    return out;
}

int PrefsLines::findPrefLine(std::string_view key) const
{
    // A line holding a numbered key holds its prefix with exactly that number.
    if (const std::string_view numbered = numberedPrefixOf(key); !numbered.empty()) {
        const auto it = m_numbered.find(numbered);
        if (it == m_numbered.end())
            return -1;
        // The set holds indices in ascending order, so the first match is the same line a full
        // scan would find.
        for (std::size_t i : it->second)
            if (m_lines[i].text.find(key) != std::string::npos)
                return static_cast<int>(i);
        return -1;
    }
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        if (m_lines[i].text.find(key) != std::string::npos)
            return static_cast<int>(i);
    }
    return -1;
}

std::string PrefsLines::readPrefValue(std::string_view key) const
{
    const int index = findPrefLine(key);
    return index < 0 ? std::string() : prefValueOfLine(m_lines[static_cast<std::size_t>(index)].text);
}

std::vector<std::string> PrefsLines::serverNumbers() const
{
    std::set<std::string> found;
    for (std::string_view prefix : kNumberedPrefixes) {
        for (auto it = m_numbered.lower_bound(prefix);
             it != m_numbered.end() && it->first.starts_with(prefix); ++it) {
            const std::string_view digits = std::string_view(it->first).substr(prefix.size());
            if (!digits.empty() && digitsFrom(digits, 0) == digits.size())
                found.emplace(digits);
        }
    }
    std::vector<std::string> numbers(found.begin(), found.end());
    // By value: leading zeros do not count, and a longer number is a larger one.
    const auto value = [](std::string_view n) {
        const auto first = n.find_first_not_of('0');
        return first == std::string_view::npos ? std::string_view() : n.substr(first);
    };
    // Set order gives "009", "10", "9"; by value "009" and "9" are equal and keep that order, and
    // "10" is longer, so the result is "009", "9", "10".
    std::stable_sort(numbers.begin(), numbers.end(), [&](const std::string& a, const std::string& b) {
        const std::string_view va = value(a), vb = value(b);
        return va.size() != vb.size() ? va.size() < vb.size() : va < vb;
    });
    return numbers;
}

PrefsLines::Replaced PrefsLines::replacePrefValue(std::string_view key, std::string_view value) const
{
    const int index = findPrefLine(key);
    if (index < 0)
        return {};
    return {replacePrefValueOfLine(m_lines[static_cast<std::size_t>(index)].text, value), index};
}

bool PrefsLines::replaceValue(std::string_view key, std::string_view value)
{
    Replaced r = replacePrefValue(key, value);
    if (r.index < 0)
        return false;
    setLine(static_cast<std::size_t>(r.index), std::move(r.line));
    return true;
}

} // namespace quillex
