#pragma once

#include <pugixml.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quillex {

// One account file of Windows Mail or Windows Live Mail: an XML document whose
// root element holds one child element per setting, each with a "type"
// attribute and the value as its text.
//
// The mail program must read a saved file as before, and the user may compare
// it with the old one, so a save keeps what the edits did not touch: the XML
// declaration, comments, the whitespace between elements, the encoding (UTF-8
// or UTF-16 as found), the presence of a byte order mark and every line end as
// it was (CRLF, LF or both). What the parser does not keep: entity spellings
// (&quot; in element text comes back as '"') and raw tabs or line breaks
// inside attribute values, which come back as character references.
class AccountXml {
public:
    // nullopt when the file cannot be read, is no well-formed XML or has not
    // exactly one root element.
    static std::optional<AccountXml> load(const std::filesystem::path& file);
    // The same from bytes already read (the file name is kept for save()).
    static std::optional<AccountXml> parse(std::string_view bytes, const std::filesystem::path& file);

    const std::filesystem::path& file() const { return m_file; }

    // The root element's first child element of that name; empty when missing.
    pugi::xml_node setting(const char* name) const;
    static std::string text(pugi::xml_node element);
    void setText(pugi::xml_node element, std::string_view value);
    // Adds a setting as the root element's last child, on a line of its own
    // indented with four spaces, with the attribute type = typeName and no text.
    pugi::xml_node appendSetting(const char* name, const char* typeName);

    bool changed() const { return m_changed; }

    // The document as the file's bytes: same encoding, BOM and line ends.
    std::string serialize() const;
    // Stores serialize() in the file in one step (see replaceFile); throws
    // std::runtime_error when that fails, leaving the old file as it was.
    void save() const;

private:
    AccountXml() = default;

    std::filesystem::path m_file;
    std::unique_ptr<pugi::xml_document> m_doc;
    pugi::xml_node m_root;
    pugi::xml_encoding m_encoding = pugi::encoding_utf8;
    bool m_bom = false;
    bool m_crlf = false;
    bool m_selfClosingTags = false;
    bool m_changed = false;
};

} // namespace quillex
