// libFuzzer target: arbitrary bytes from a peer into both protocol engines.
// The handlers accept everything, so every state (login, DATA, BDAT) is reachable.
#include "gateway/pop3_engine.h"
#include "gateway/smtp_engine.h"

#include <cstddef>
#include <cstdint>

namespace {

using namespace quillex;

class AcceptingPop3 final : public Pop3Handler {
public:
    std::optional<std::string> checkUser(const std::string&, const std::string&) override
    {
        return std::nullopt;
    }
    void stat(ReplyWriter& out) override { out.write("+OK 0 0\r\n"); }
    void list(std::int32_t, ReplyWriter& out) override { out.write("+OK\r\n.\r\n"); }
    void uidl(std::int32_t, ReplyWriter& out) override { out.write("+OK\r\n.\r\n"); }
    void top(std::int32_t, std::int32_t, ReplyWriter& out) override { out.write("+OK\r\n.\r\n"); }
    void retr(std::int32_t, ReplyWriter& out) override { out.write("+OK\r\n.\r\n"); }
    void dele(std::int32_t, ReplyWriter& out) override { out.write("+OK\r\n"); }
    void rset(ReplyWriter& out) override { out.write("+OK\r\n"); }
    void quit(ReplyWriter& out) override { out.write("+OK\r\n"); }
    void httpRequest(std::string_view) override {}
    void tlsStarted() override {}
};

class AcceptingSmtp final : public SmtpHandler {
public:
    LoginResult userLogin(const std::string&, const std::string&, bool) override { return {true, {}}; }
    bool mailFrom(const std::string&) override { return true; }
    RcptResult rcptTo(const std::string&) override { return RcptResult::Accepted; }
    bool messageReceived(std::string) override { return true; }
    void httpRequest(std::string_view) override {}
    void tlsStarted() override {}
};

// Feeds the input in pieces whose sizes come from the input itself, so line
// ends and DATA terminators fall across reads.
template <typename Feed> void feedInPieces(const std::uint8_t* data, std::size_t size, Feed feed)
{
    std::size_t pos = 0;
    while (pos < size) {
        const std::size_t piece = 1 + data[pos] % 64;
        const std::size_t n = std::min(piece, size - pos);
        if (!feed(std::string_view(reinterpret_cast<const char*>(data + pos), n)))
            return;
        pos += n;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    {
        AcceptingPop3 handler;
        StringReplyWriter out;
        Pop3Engine engine(handler, out, 256);
        engine.greet();
        feedInPieces(data, size, [&](std::string_view bytes) {
            const bool open = engine.feed(bytes);
            // STLS: the handshake is taken as done, so the TLS state is reached too.
            if (engine.takeTlsRequest())
                engine.tlsStarted();
            return open;
        });
    }
    {
        AcceptingSmtp handler;
        StringReplyWriter out;
        SmtpEngine engine(handler, out, 256);
        engine.greet();
        feedInPieces(data, size, [&](std::string_view bytes) {
            const auto action = engine.feed(bytes);
            if (action == SmtpEngine::Action::StartTls)
                engine.tlsStarted();
            return action != SmtpEngine::Action::Close;
        });
    }
    return 0;
}
