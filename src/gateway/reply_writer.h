#pragma once

#include <string>
#include <string_view>

namespace quillex {

// Where a protocol engine writes its replies. The connection writes them to
// the socket at once, so a large RETR answer never waits behind later ones;
// tests collect them in a string.
class ReplyWriter {
public:
    virtual ~ReplyWriter() = default;
    // Write errors are the connection's business: the next read notices them.
    virtual void write(std::string_view bytes) = 0;
};

class StringReplyWriter final : public ReplyWriter {
public:
    void write(std::string_view bytes) override { text.append(bytes); }
    std::string text;
};

} // namespace quillex

namespace quillex {

// Replies other than message text go out as 7-bit text: every byte above
// 0x7F becomes "?". Works in place, so large answers are not copied.
inline void makeSevenBit(std::string& text)
{
    for (char& c : text)
        if (static_cast<unsigned char>(c) > 0x7F)
            c = '?';
}

} // namespace quillex
