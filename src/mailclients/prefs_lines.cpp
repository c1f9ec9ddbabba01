#include "mailclients/prefs_lines.h"

namespace quillex {
namespace {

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
        const std::size_t endSize = bytes.compare(end, 2, "\r\n") == 0 ? 2 : 1;
        m_lines.push_back(
            {std::string(bytes.substr(pos, end - pos)), std::string(bytes.substr(end, endSize))});
        pos = end + endSize;
    }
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
