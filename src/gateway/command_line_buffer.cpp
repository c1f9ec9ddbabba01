/*
 * Hands out LF-ended lines from an appended byte buffer by moving a start offset instead of
 * erasing each line. The buffer is compacted only when no full line is left, and cleared once
 * everything has been taken.
 */
#include "gateway/command_line_buffer.h"

namespace quillex {

CommandLineBuffer::Status CommandLineBuffer::next(std::string& line)
{
    const std::size_t lf = m_buffer.find('\n', m_start);
    if (lf == std::string::npos) {
        if (m_buffer.size() - m_start > m_maxLine)
            return Status::TooLong;
        // Drop what was handed out so the buffer does not keep old lines.
        if (m_start > 0) {
            m_buffer.erase(0, m_start);
            m_start = 0;
        }
        return Status::NeedMore;
    }
    std::size_t end = lf;
    // The end > m_start test leaves an empty line, with its LF right at m_start, as it is instead
    // of stepping before the line's start.
    if (end > m_start && m_buffer[end - 1] == '\r')
        --end;
    if (end - m_start > m_maxLine)
        return Status::TooLong;
    line.assign(m_buffer, m_start, end - m_start);
    m_start = lf + 1;
    if (m_start == m_buffer.size())
        clear();
    return Status::Line;
}

std::string CommandLineBuffer::takeRest()
{
    std::string rest = m_buffer.substr(m_start);
    clear();
    return rest;
}

} // namespace quillex
