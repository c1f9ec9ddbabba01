#pragma once

#include "util/bytes.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace quillex {

// Bytes with a read/write position, for code that hands a buffer on and
// tells the receiver where its part starts (a deciphered password begins
// after the check block, not at offset 0).
struct MemoryStream {
    Bytes data;
    std::size_t position = 0;

    MemoryStream() = default;
    explicit MemoryStream(Bytes bytes) : data(std::move(bytes)) {}

    std::size_t size() const { return data.size(); }
    std::size_t remaining() const { return position < data.size() ? data.size() - position : 0; }

    // Writes at the position, growing the buffer as needed, and moves past what was written.
    void write(const std::uint8_t* bytes, std::size_t count)
    {
        if (position + count > data.size())
            data.resize(position + count);
        std::copy(bytes, bytes + count, data.begin() + static_cast<std::ptrdiff_t>(position));
        position += count;
    }
    void write(const Bytes& bytes) { write(bytes.data(), bytes.size()); }

    // Up to count bytes from the position; fewer at the end of the data.
    Bytes read(std::size_t count)
    {
        const std::size_t n = std::min(count, remaining());
        const auto first = data.begin() + static_cast<std::ptrdiff_t>(position);
        Bytes out(first, first + static_cast<std::ptrdiff_t>(n));
        position += n;
        return out;
    }

    Bytes readToEnd() { return read(remaining()); }
};

} // namespace quillex
