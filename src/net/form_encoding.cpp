/*
 * Builds a form-encoded POST body from named fields. Text values are first turned into cp1252
 * bytes when possible, then each byte is kept, %XX-escaped or made "+" by a lookup table.
 * UrlEncodedForm keeps one encoded "name=value" string per name, in first-added order, and
 * pieces() hands them out with "&" between them.
 */
#include "net/form_encoding.h"

#include "platform/codepage.h"

#include <algorithm>
#include <array>

namespace quillex {
namespace {

// How each byte travels: 0 as itself, 1 in %XX form, 2 as "+".
constexpr auto kByteClass = [] {
    std::array<unsigned char, 256> table{};
    // Control bytes and every byte from 0x7F up are escaped, as are the listed punctuation marks.
    for (int b = 0; b < 256; ++b)
        table[b] = (b < 0x20 || b >= 0x7F) ? 1 : 0;
    for (const unsigned char c : std::string_view("&+-/:;<=>?\\%"))
        table[c] = 1;
    table[' '] = 2;
    return table;
}();

constexpr char kHex[] = "0123456789ABCDEF";

} // namespace

std::string programTextBytes(std::string_view utf8)
{
    // The raw UTF-8 bytes are sent when the conversion yields nothing.
    if (auto cp1252 = utf8ToCp1252(utf8))
        return std::move(*cp1252);
    return std::string(utf8);
}

void appendFormEncoded(std::string& out, std::string_view bytes)
{
    out.reserve(out.size() + bytes.size() + bytes.size() / 4);
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        switch (kByteClass[b]) {
        case 0:
            out += ch;
            break;
        case 1:
            out += '%';
            // The high nibble comes first: '&' (0x26) becomes "%26".
            out += kHex[b >> 4];
            out += kHex[b & 0x0F];
            break;
        default:
            out += '+';
        }
    }
}

std::string formEncode(std::string_view bytes)
{
    std::string out;
    appendFormEncoded(out, bytes);
    return out;
}

void UrlEncodedForm::addText(std::string_view name, std::string_view utf8)
{
    addBytes(name, programTextBytes(utf8));
}

void UrlEncodedForm::addBytes(std::string_view name, std::string_view bytes)
{
    const auto it =
        std::find_if(m_pairs.begin(), m_pairs.end(), [&](const Pair& p) { return p.name == name; });
    // An empty value removes the field, so no bare "name=" is sent.
    if (bytes.empty()) {
        if (it != m_pairs.end())
            m_pairs.erase(it);
        return;
    }
    // Only the value is encoded; the name goes in as given.
    std::string encoded(name);
    encoded += '=';
    appendFormEncoded(encoded, bytes);
    if (it != m_pairs.end())
        it->encoded = std::move(encoded);
    else
        m_pairs.push_back({std::string(name), std::move(encoded)});
}

std::vector<std::string_view> UrlEncodedForm::pieces() const
{
    // The views point into m_pairs, so changing the form invalidates them; setPostBody() needs
    // them to outlive perform().
    std::vector<std::string_view> out;
    out.reserve(m_pairs.size() * 2);
    for (const auto& pair : m_pairs) {
        if (!out.empty())
            out.emplace_back("&");
        out.emplace_back(pair.encoded);
    }
    return out;
}

std::string UrlEncodedForm::body() const
{
    std::string out;
    for (const auto piece : pieces())
        out += piece;
    return out;
}

} // namespace quillex
