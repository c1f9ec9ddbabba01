#pragma once

#include "gateway/reply_writer.h"
#include "gateway/socket_stream.h"

namespace quillex {

// Replies go straight to the connection's socket.
class StreamWriter final : public ReplyWriter {
public:
    explicit StreamWriter(SocketStream& stream) : m_stream(stream) {}
    void write(std::string_view bytes) override { m_stream.write(bytes); }

private:
    SocketStream& m_stream;
};

} // namespace quillex
