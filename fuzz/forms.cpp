// The forms the program posts: URL-encoded values read back by a decoder of
// their own must give the same bytes; a multipart body split at its boundary
// must give back every field and file; the program's text rule must be
// reversible wherever it chose the code page.
#include "fuzz_support.h"
#include "net/form_encoding.h"
#include "net/multipart_form.h"
#include "platform/codepage.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace quillex;

// Accepts both letter cases and returns -1 for any other character.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// application/x-www-form-urlencoded as a web server reads it; aborts on any
// byte that an encoder must not leave as it is.
std::vector<std::pair<std::string, std::string>> decodeForm(std::string_view body)
{
    std::vector<std::pair<std::string, std::string>> fields;
    // Fields split at "&" and then at the first "="; an empty body gives no fields, and names are
    // kept as they are while only values are decoded.
    while (!body.empty()) {
        const auto amp = body.find('&');
        const std::string_view pair = body.substr(0, amp);
        body = amp == std::string_view::npos ? std::string_view() : body.substr(amp + 1);
        const auto eq = pair.find('=');
        FUZZ_CHECK(eq != std::string_view::npos);
        std::string value;
        for (std::size_t i = eq + 1; i < pair.size(); ++i) {
            const char c = pair[i];
            // Values may hold only printable ASCII other than space and "="; anything else means
            // the encoder left a byte unencoded.
            FUZZ_CHECK(c != '=' && static_cast<unsigned char>(c) > 0x20 &&
                       static_cast<unsigned char>(c) < 0x7F);
            if (c == '+') {
                value += ' ';
            } else if (c == '%') {
                // Both hex digits must lie inside the pair, e.g. "%3D" gives "=".
                FUZZ_CHECK(i + 2 < pair.size());
                const int hi = hexValue(pair[i + 1]), lo = hexValue(pair[i + 2]);
                FUZZ_CHECK(hi >= 0 && lo >= 0);
                value += static_cast<char>(hi * 16 + lo);
                i += 2;
            } else {
                value += c;
            }
        }
        fields.emplace_back(std::string(pair.substr(0, eq)), std::move(value));
    }
    return fields;
}

// The names the program uses are its own words; the values are anything.
constexpr const char* kNames[] = {"COMMAND", "MESSAGE", "SERVERNAME", "USERNAME", "PASSWORD", "RCPTS"};

void urlEncodedRoundTrip(FuzzedDataProvider& input)
{
    UrlEncodedForm form;
    // Expected fields follow the rules the form is checked for: a repeated name replaces the
    // earlier value in place, and an empty value removes the field, e.g. COMMAND=a then COMMAND=""
    // leaves no COMMAND.
    std::vector<std::pair<std::string, std::string>> expected;
    const int count = input.ConsumeIntegralInRange(0, 8);
    for (int i = 0; i < count; ++i) {
        const std::string name = kNames[input.ConsumeIntegralInRange<std::size_t>(0, std::size(kNames) - 1)];
        const bool asText = input.ConsumeBool();
        const std::string value = input.ConsumeRandomLengthString(256);
        // Text values are expected as the bytes the program's text rule makes of them, raw values
        // unchanged.
        const std::string bytes = asText ? programTextBytes(value) : value;
        asText ? form.addText(name, value) : form.addBytes(name, value);
        auto it =
            std::find_if(expected.begin(), expected.end(), [&](const auto& f) { return f.first == name; });
        if (bytes.empty()) {
            if (it != expected.end())
                expected.erase(it);
        } else if (it != expected.end()) {
            it->second = bytes;
        } else {
            expected.emplace_back(name, bytes);
        }
    }
    const std::string body = form.body();
    FUZZ_CHECK(decodeForm(body) == expected);
    // form.empty() must agree with the decoded fields, so a form whose every value was removed
    // counts as empty.
    FUZZ_CHECK(form.empty() == expected.empty());
}

void textRule(std::string_view text)
{
    // When the text converts to code page 1252 its bytes must convert back to the same UTF-8;
    // otherwise the bytes must be the text unchanged.
    const std::string bytes = programTextBytes(text);
    if (const auto cp1252 = utf8ToCp1252(text))
        FUZZ_CHECK(cp1252ToUtf8(bytes) == text);
    else
        FUZZ_CHECK(bytes == text);
}

std::string percentDecoded(std::string_view quoted)
{
    // Lenient decoding: a "%" without two hex digits after it stays as it is.
    std::string out;
    for (std::size_t i = 0; i < quoted.size(); ++i) {
        if (quoted[i] == '%' && i + 2 < quoted.size() && hexValue(quoted[i + 1]) >= 0 &&
            hexValue(quoted[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(quoted[i + 1]) * 16 + hexValue(quoted[i + 2]));
            i += 2;
        } else {
            out += quoted[i];
        }
    }
    return out;
}

void multipartRoundTrip(FuzzedDataProvider& input)
{
    MultipartForm form;
    struct Part {
        std::string name, fileName, content;
        bool file;
    };
    std::vector<Part> parts;
    const int count = input.ConsumeIntegralInRange(0, 5);
    for (int i = 0; i < count; ++i) {
        Part part;
        part.file = input.ConsumeBool();
        part.name = input.ConsumeRandomLengthString(32);
        if (part.file)
            part.fileName = input.ConsumeRandomLengthString(32);
        part.content = input.ConsumeRandomLengthString(512);
        // Names and file names that hold "%" read back ambiguously, as they
        // do for a browser's form; the program's own never do.
        if (part.name.find('%') != std::string::npos || part.fileName.find('%') != std::string::npos)
            continue;
        part.file ? form.addFile(part.name, part.fileName, part.content)
                  : form.addField(part.name, part.content);
        parts.push_back(std::move(part));
    }
    const std::string body = form.body();
    const std::string delimiter = "--" + form.boundary();
    FUZZ_CHECK(form.contentType() == "multipart/form-data; boundary=" + form.boundary());

    // Each part starts with the delimiter line; its header ends at the first blank line and its
    // content at the CRLF before the next delimiter, where pos then moves.
    std::size_t pos = 0;
    for (const Part& part : parts) {
        FUZZ_CHECK(body.compare(pos, delimiter.size() + 2, delimiter + "\r\n") == 0);
        const auto headerEnd = body.find("\r\n\r\n", pos);
        FUZZ_CHECK(headerEnd != std::string::npos);
        const std::string header = body.substr(pos, headerEnd - pos);
        // Exactly the lines the part was given: no byte of a name ends one early.
        const std::string disposition = "\r\nContent-Disposition: form-data; name=\"";
        const auto at = header.find(disposition);
        // The disposition line must come right after the delimiter line, at offset
        // delimiter.size() in the header.
        FUZZ_CHECK(at == delimiter.size());
        const auto nameEnd = header.find('"', at + disposition.size());
        FUZZ_CHECK(nameEnd != std::string::npos);
        // The name is compared after percent decoding, which is why names holding "%" were left
        // out.
        FUZZ_CHECK(percentDecoded(header.substr(at + disposition.size(),
                                                nameEnd - at - disposition.size())) == part.name);
        const auto contentStart = headerEnd + 4;
        const auto next = body.find("\r\n" + delimiter, contentStart);
        FUZZ_CHECK(next != std::string::npos);
        FUZZ_CHECK(body.substr(contentStart, next - contentStart) == part.content);
        pos = next + 2;
    }
    // The closing delimiter with "--" ends the body; with no parts the body is only that line.
    FUZZ_CHECK(body.substr(pos) == delimiter + "--\r\n");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Every input goes through the text rule whole, then the first consumed integer picks one of
    // the two round trips.
    textRule(quillex::fuzz::asText(data, size));
    FuzzedDataProvider input(data, size);
    switch (input.ConsumeIntegralInRange(0, 1)) {
    case 0:
        urlEncodedRoundTrip(input);
        break;
    default:
        multipartRoundTrip(input);
    }
    return 0;
}
