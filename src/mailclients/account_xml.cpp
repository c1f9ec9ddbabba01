#include "mailclients/account_xml.h"

#include "mailclients/file_replace.h"
#include "platform/codepage.h"
#include "util/utf8.h"

#include <array>

namespace quillex {
namespace {

// Everything the file holds becomes a node, whitespace between elements and
// outside the root included (a fragment keeps the text around the root),
// attribute values keep their tabs and line breaks, and line ends stay as they
// are (CRLF, LF, even mixed), so that an untouched line comes back byte for byte.
constexpr unsigned kParseFlags = (pugi::parse_full | pugi::parse_ws_pcdata | pugi::parse_fragment) &
                                 ~pugi::parse_wconv_attribute & ~pugi::parse_eol;

struct StringWriter final : pugi::xml_writer {
    std::string out;
    void write(const void* data, std::size_t size) override
    {
        out.append(static_cast<const char*>(data), size);
    }
};

std::string_view byteOrderMark(pugi::xml_encoding encoding)
{
    using namespace std::string_view_literals;
    switch (encoding) {
    case pugi::encoding_utf8:
        return "\xEF\xBB\xBF"sv;
    case pugi::encoding_utf16_le:
        return "\xFF\xFE"sv;
    case pugi::encoding_utf16_be:
        return "\xFE\xFF"sv;
    case pugi::encoding_utf32_le:
        return "\xFF\xFE\x00\x00"sv;
    case pugi::encoding_utf32_be:
        return "\x00\x00\xFE\xFF"sv;
    default:
        return {};
    }
}

std::size_t unitSize(pugi::xml_encoding encoding)
{
    switch (encoding) {
    case pugi::encoding_utf16_le:
    case pugi::encoding_utf16_be:
        return 2;
    case pugi::encoding_utf32_le:
    case pugi::encoding_utf32_be:
        return 4;
    default:
        return 1;
    }
}

bool bigEndian(pugi::xml_encoding encoding)
{
    return encoding == pugi::encoding_utf16_be || encoding == pugi::encoding_utf32_be;
}

// An ASCII text as it appears in the file's encoding, to look for it in the raw bytes.
std::string asciiInEncoding(std::string_view ascii, pugi::xml_encoding encoding)
{
    const std::size_t width = unitSize(encoding);
    std::string out;
    for (char c : ascii) {
        std::string unit(width, '\0');
        unit[bigEndian(encoding) ? width - 1 : 0] = c;
        out += unit;
    }
    return out;
}

void appendUnit(std::string& out, std::uint32_t value, std::size_t width, bool big)
{
    for (std::size_t i = 0; i < width; ++i) {
        const std::size_t shift = 8 * (big ? width - 1 - i : i);
        out += static_cast<char>((value >> shift) & 0xFF);
    }
}

// UTF-8 text in the file's encoding. pugixml hands every document over as
// UTF-8, so these are the only conversions back that can be needed.
std::string encode(const std::string& utf8, pugi::xml_encoding encoding)
{
    std::string out;
    switch (encoding) {
    case pugi::encoding_utf16_le:
    case pugi::encoding_utf16_be:
        for (char16_t unit : utf8ToUtf16(utf8))
            appendUnit(out, unit, 2, bigEndian(encoding));
        return out;
    case pugi::encoding_utf32_le:
    case pugi::encoding_utf32_be:
        for (char32_t cp : toCodePoints(utf8))
            appendUnit(out, cp, 4, bigEndian(encoding));
        return out;
    case pugi::encoding_latin1:
        for (char32_t cp : toCodePoints(utf8))
            out += cp <= 0xFF ? static_cast<char>(cp) : '?';
        return out;
    default:
        // UTF-8, also bytes that were never valid UTF-8: pugixml passes them through.
        return utf8;
    }
}

} // namespace

std::optional<AccountXml> AccountXml::load(const std::filesystem::path& file)
{
    const auto bytes = readWholeFile(file);
    if (!bytes)
        return std::nullopt;
    return parse(*bytes, file);
}

std::optional<AccountXml> AccountXml::parse(std::string_view bytes, const std::filesystem::path& file)
{
    AccountXml xml;
    xml.m_file = file;
    xml.m_doc = std::make_unique<pugi::xml_document>();
    const pugi::xml_parse_result result =
        xml.m_doc->load_buffer(bytes.data(), bytes.size(), kParseFlags, pugi::encoding_auto);
    if (!result)
        return std::nullopt;

    // The fragment mode accepts anything between elements; a document has one
    // root element and nothing but markup and whitespace around it.
    int elements = 0;
    for (pugi::xml_node node : xml.m_doc->children()) {
        if (node.type() == pugi::node_element) {
            xml.m_root = node;
            ++elements;
        } else if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) {
            const std::string_view text = node.value();
            if (text.find_first_not_of(" \t\r\n") != std::string_view::npos)
                return std::nullopt;
        }
    }
    if (elements != 1)
        return std::nullopt;

    xml.m_encoding = result.encoding;
    const std::string_view bom = byteOrderMark(result.encoding);
    xml.m_bom = !bom.empty() && bytes.starts_with(bom);
    xml.m_crlf = bytes.find(asciiInEncoding("\r\n", result.encoding)) != std::string_view::npos;
    xml.m_selfClosingTags = bytes.find(asciiInEncoding("/>", result.encoding)) != std::string_view::npos;
    return xml;
}

pugi::xml_node AccountXml::setting(const char* name) const
{
    return m_root.child(name);
}

std::string AccountXml::text(pugi::xml_node element)
{
    return element.text().get();
}

void AccountXml::setText(pugi::xml_node element, std::string_view value)
{
    element.text().set(std::string(value).c_str());
    m_changed = true;
}

pugi::xml_node AccountXml::appendSetting(const char* name, const char* typeName)
{
    // Before the whitespace that puts the root's end tag on its own line, so
    // that the end tag keeps its place.
    pugi::xml_node last = m_root.last_child();
    const bool trailingSpace =
        last.type() == pugi::node_pcdata &&
        std::string_view(last.value()).find_first_not_of(" \t\r\n") == std::string_view::npos;
    pugi::xml_node indent = trailingSpace ? m_root.insert_child_before(pugi::node_pcdata, last)
                                          : m_root.append_child(pugi::node_pcdata);
    const char* const eol = m_crlf ? "\r\n" : "\n";
    indent.set_value((std::string(eol) + "    ").c_str());
    pugi::xml_node element = m_root.insert_child_after(pugi::node_element, indent);
    element.set_name(name);
    element.append_attribute("type").set_value(typeName);
    if (!trailingSpace)
        m_root.append_child(pugi::node_pcdata).set_value(eol);
    m_changed = true;
    return element;
}

std::string AccountXml::serialize() const
{
    unsigned flags = pugi::format_raw | pugi::format_no_declaration;
    if (!m_selfClosingTags)
        flags |= pugi::format_no_empty_element_tags;
    StringWriter writer;
    m_doc->save(writer, "", flags, pugi::encoding_utf8);

    std::string bytes = m_bom ? std::string(byteOrderMark(m_encoding)) : std::string();
    bytes += encode(writer.out, m_encoding);
    return bytes;
}

void AccountXml::save() const
{
    replaceFile(m_file, serialize());
}

} // namespace quillex
