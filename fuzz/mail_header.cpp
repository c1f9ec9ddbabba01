// The header of an outgoing message as the SMTP server reads it, and the
// rewriting for the web host's mail function: whatever the header holds, the
// body keeps its bytes and no envelope recipient is lost.
#include "gateway/mail_header.h"

#include "fuzz_support.h"
#include "gateway/phpmail_rewrite.h"
#include "util/utf8.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace quillex;

bool contains(const std::vector<std::string>& list, const std::string& value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

// An envelope recipient as the SMTP engine hands it over: lower case, no blanks.
std::string recipient(FuzzedDataProvider& input)
{
    static constexpr char kChars[] = "abcxyz0189.-_+@";
    std::string address;
    const auto length = input.ConsumeIntegralInRange<std::size_t>(1, 12);
    for (std::size_t i = 0; i < length; ++i)
        address += kChars[input.ConsumeIntegralInRange<std::size_t>(0, sizeof kChars - 2)];
    return address;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    std::vector<std::string> rcpts;
    const int count = input.ConsumeIntegralInRange(0, 4);
    for (int i = 0; i < count; ++i) {
        std::string r = recipient(input);
        if (!contains(rcpts, r))
            rcpts.push_back(std::move(r));
    }
    std::string message = input.ConsumeRemainingBytesAsString();

    const MailHeaderInfo header = parseMailHeader(message);
    FUZZ_CHECK(isValidUtf8(header.decodedSubject));
    FUZZ_CHECK(isValidUtf8(decodeHeaderText(header.rawSubject)));
    for (const auto* list : {&header.to, &header.cc, &header.bcc})
        for (const auto& address : *list)
            FUZZ_CHECK(!address.empty());

    const auto blank = message.find("\r\n\r\n");
    const std::string body = blank == std::string::npos ? std::string() : message.substr(blank);
    const std::vector<std::string> original = rcpts;
    rewriteForPhpMail(message, rcpts, header);

    // The body travels unchanged behind the rewritten header.
    if (!body.empty())
        FUZZ_CHECK(message.ends_with(body));
    // Every recipient still reaches the mail function: in its To list, or in
    // a Cc or Bcc line of the header it is given.
    const MailHeaderInfo rewritten = parseMailHeader(message);
    for (const auto& r : original)
        FUZZ_CHECK(contains(rcpts, r) || contains(rewritten.cc, r) || contains(rewritten.bcc, r));
    return 0;
}
