#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillex {

// Splits the bytes of a connection into command lines. A line ends with LF
// (a CR before it is dropped); its bytes are kept as they came. A peer that
// never sends a line end cannot make the buffer grow past maxLine.
class CommandLineBuffer {
public:
    static constexpr std::size_t defaultMaxLine = 8192;

    enum class Status { NeedMore, Line, TooLong };

    explicit CommandLineBuffer(std::size_t maxLine = defaultMaxLine) : m_maxLine(maxLine) {}

    void append(std::string_view bytes) { m_buffer.append(bytes); }
    // Takes the next complete line (without its line end) into line.
    Status next(std::string& line);
    // Hands over what is buffered beyond the lines taken so far (the start of
    // message data) and empties the buffer.
    std::string takeRest();
    void clear()
    {
        m_buffer.clear();
        m_start = 0;
    }
    bool empty() const { return m_start >= m_buffer.size(); }

private:
    std::string m_buffer;
    std::size_t m_start = 0; // first byte not yet handed out
    std::size_t m_maxLine;
};

} // namespace quillex
