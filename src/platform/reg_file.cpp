/*
 * Converts registry trees to and from the text of registration files. Export walks the tree with
 * walkRegTree and writes each key as a bracketed header, then its value lines from formatRegValue,
 * then a blank line, all ending in CR LF. Import takes two steps. parseRegFile turns the decoded
 * text into a flat list of RegFileEntry records, each tagged with its key and starting line,
 * without touching the hive. importRegEntries then applies that list in order inside one hive
 * transaction, so a file with a syntax error changes nothing.
 */
#include "platform/reg_file.h"

#include "platform/codepage.h"
#include "platform/reg_tree_walk.h"
#include "util/ascii.h"

#include <cstdio>
#include <optional>

namespace quillex {
namespace {

// Either header is accepted on import; export always writes this one.
constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
constexpr std::string_view kHeader4 = "REGEDIT4";
// The registry editor ends a hex line once it has passed this column.
constexpr std::size_t kWrapColumn = 76;

// Strips only blanks and tabs. A line made of nothing else yields an empty view, which callers
// treat as a blank line.
std::string_view trimView(std::string_view s)
{
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// Only backslash and double quote get a backslash, which is exactly what readQuoted undoes. Line
// breaks pass through raw: exportRegText rejects names that hold them, and quotableText refuses
// text that holds them.
std::string escapeQuoted(std::string_view s)
{
    std::string out;
    out.reserve(s.size() + 2);
    for (char c : s) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out;
}

// A REG_SZ goes into quotes only when reading the quotes back gives the very
// same bytes: one terminating NUL, no NUL or line break inside, whole
// surrogate pairs. Anything else is written as hex(1) and survives unchanged.
std::optional<std::string> quotableText(const RegValue& v)
{
    // An odd size cannot be whole UTF-16 units, and fewer than two bytes cannot hold the
    // terminator. Example: "ab" stored as 61 00 62 00 00 00 is six bytes, gives units [0x61, 0x62,
    // 0], and the loop checks units 0 and 1 only.
    if (v.type != RegType::Sz || v.data.size() < 2 || v.data.size() % 2)
        return std::nullopt;
    const std::u16string units = utf16leUnits(v.data);
    if (units.back() != 0)
        return std::nullopt;
    // The loop stops before the last unit, which is the terminator. A high surrogate needs a low
    // one that is not that terminator, hence the test i + 2 >= size.
    for (std::size_t i = 0; i + 1 < units.size(); ++i) {
        const char16_t u = units[i];
        if (u == 0 || u == '\r' || u == '\n')
            return std::nullopt;
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 2 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF)
                return std::nullopt;
            // Skips the low half that was just checked.
            ++i;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return std::nullopt;
        }
    }
    // Drops the terminator before converting, so the quoted text carries no NUL.
    return utf16ToUtf8(std::u16string_view(units).substr(0, units.size() - 1));
}

bool hasLineBreak(std::string_view s)
{
    return s.find_first_of("\r\n") != std::string_view::npos;
}

// CR LF, a lone LF and a lone CR all end a line. A final line end adds no empty line, empty input
// gives no lines, and "a\n\nb" gives "a", "", "b".
std::vector<std::string_view> splitLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        // CR LF counts as one break, so files with Windows line ends do not gain blank lines
        // between records.
        start = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
    }
    return lines;
}

// Reads a quoted text starting at s[pos] == '"'; pos ends after the closing quote.
std::optional<std::string> readQuoted(std::string_view s, std::size_t& pos)
{
    std::string out;
    for (++pos; pos < s.size(); ++pos) {
        const char c = s[pos];
        if (c == '"') {
            ++pos;
            return out;
        }
        if (c == '\\' && pos + 1 < s.size() && (s[pos + 1] == '\\' || s[pos + 1] == '"'))
            ++pos;
        out += s[pos];
    }
    return std::nullopt;
}

// Lets blanks and a ';' comment follow quoted data, as in "x" ; note.
bool onlyCommentFollows(std::string_view rest)
{
    rest = trimView(rest);
    return rest.empty() || rest.front() == ';';
}

} // namespace

// Trailing backslashes are dropped, so "HKCU\a\" and "HKCU\a" name the same key, and "HKLM\" is
// the root key itself. A text without a backslash yields an empty path.
bool parseRootedKey(std::string_view text, RegRoot& root, std::string& path)
{
    const std::size_t sep = text.find('\\');
    const std::string_view head = text.substr(0, sep);
    if (equalsIgnoreAsciiCase(head, "HKCU") || equalsIgnoreAsciiCase(head, "HKEY_CURRENT_USER"))
        root = RegRoot::CurrentUser;
    else if (equalsIgnoreAsciiCase(head, "HKLM") || equalsIgnoreAsciiCase(head, "HKEY_LOCAL_MACHINE"))
        root = RegRoot::LocalMachine;
    else
        return false;
    path = sep == std::string_view::npos ? std::string() : std::string(text.substr(sep + 1));
    while (!path.empty() && path.back() == '\\')
        path.pop_back();
    return true;
}

std::string rootedKeyName(RegRoot root, std::string_view path)
{
    return path.empty() ? regRootName(root) : regRootName(root) + "\\" + std::string(path);
}

// FF FE is the UTF-16LE byte order mark, written before the converted body.
std::string encodeUtf16Le(std::string_view utf8)
{
    const Bytes body = utf16leBytes(utf8);
    std::string out = "\xFF\xFE";
    out.append(body.begin(), body.end());
    return out;
}

// Picks the first form that reads back to the same bytes. That is quoted text for a qualifying
// REG_SZ, dword: for a four-byte DWORD, otherwise a hex list, written as hex(n) unless the type is
// Binary. An empty name is the default value, written as @.
std::string formatRegValue(const RegValue& value)
{
    std::string line = value.name.empty() ? std::string("@=") : "\"" + escapeQuoted(value.name) + "\"=";
    if (const auto text = quotableText(value))
        return line + "\"" + escapeQuoted(*text) + "\"\r\n";
    // The four bytes are read little-endian. The top byte is widened to uint32 before its shift
    // into bit 31, so the promoted int never overflows. Example: 78 56 34 12 gives dword:12345678.
    if (value.type == RegType::Dword && value.data.size() == 4) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "dword:%08x",
                      value.data[0] | (value.data[1] << 8) | (value.data[2] << 16) |
                          (static_cast<std::uint32_t>(value.data[3]) << 24));
        return line + buf + "\r\n";
    }
    char prefix[24];
    if (value.type == RegType::Binary)
        std::snprintf(prefix, sizeof prefix, "hex:");
    else
        std::snprintf(prefix, sizeof prefix, "hex(%x):", static_cast<unsigned>(value.type));
    line += prefix;
    // The column counts UTF-16 units, as the editor counts characters.
    std::size_t column = utf8ToUtf16(line).size();
    std::string out = std::move(line);
    out.reserve(out.size() + value.data.size() * 3 + value.data.size() / 8);
    static constexpr char kDigits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < value.data.size(); ++i) {
        out += kDigits[value.data[i] >> 4];
        out += kDigits[value.data[i] & 0xF];
        column += 2;
        // The last byte gets no comma and never triggers a wrap, so the value never ends in a
        // dangling backslash.
        if (i + 1 == value.data.size())
            break;
        out += ',';
        ++column;
        // The wrap test runs after the comma, so a wrapped line ends in ",\" and the next starts
        // at column 2 after its indent. Example: "v"=hex: is 8 units, and each byte adds 3. After
        // n bytes the column is 8 + 3n, which first passes 76 at n = 23, so the first line holds
        // 23 bytes.
        if (column > kWrapColumn) {
            out += "\\\r\n  ";
            column = 2;
        }
    }
    return out + "\r\n";
}

// The text is built in a local string and handed to text only on success, so a failed walk leaves
// text unchanged.
RegStatus exportRegText(RegistryHive& hive, RegRoot root, std::string_view path, std::string& text,
                        std::string& error)
{
    std::string out = std::string(kHeader) + "\r\n\r\n";
    const RegStatus s =
        walkRegTree(hive, root, path, [&](const std::string& current, const std::vector<RegValue>& values) {
            // A line break in a key or value name would end the header or value line early and
            // could not be read back. Returning InvalidParameter from the visitor ends walkRegTree
            // with that status.
            if (hasLineBreak(current)) {
                error = "Der Schlüssel \"" + current +
                        "\" enthält einen Zeilenumbruch im Namen und lässt sich nicht "
                        "exportieren.";
                return RegStatus::InvalidParameter;
            }
            out += "[" + rootedKeyName(root, current) + "]\r\n";
            for (const auto& v : values) {
                if (hasLineBreak(v.name)) {
                    error = "Der Wert \"" + v.name + "\" in \"" + current +
                            "\" enthält einen Zeilenumbruch im Namen und lässt sich nicht exportieren.";
                    return RegStatus::InvalidParameter;
                }
                out += formatRegValue(v);
            }
            out += "\r\n";
            return RegStatus::Ok;
        });
    if (s == RegStatus::Ok)
        text = std::move(out);
    return s;
}

// Every error names a 1-based line of the file. fail also empties entries, so a caller never sees
// a partial list.
bool parseRegFile(std::string_view bytes, std::vector<RegFileEntry>& entries, std::string& error)
{
    entries.clear();
    const std::string text = decodeTextFile(bytes);
    const std::vector<std::string_view> lines = splitLines(text);
    const auto fail = [&](std::size_t index, const std::string& what) {
        error = "Zeile " + std::to_string(index + 1) + ": " + what;
        entries.clear();
        return false;
    };

    std::size_t i = 0;
    // Blank lines before the header are skipped.
    while (i < lines.size() && trimView(lines[i]).empty())
        ++i;
    if (i == lines.size() || (trimView(lines[i]) != kHeader && trimView(lines[i]) != kHeader4))
        return fail(i == lines.size() ? 0 : i, "keine Registrierungsdatei (die erste Zeile muss \"" +
                                                   std::string(kHeader) + "\" lauten)");

    // The key that value lines apply to; none before the first key and after a deletion.
    std::optional<std::pair<RegRoot, std::string>> current;
    for (++i; i < lines.size(); ++i) {
        const std::string_view line = trimView(lines[i]);
        if (line.empty() || line.front() == ';')
            continue;
        // Taken before any hex continuation advances i, so the entry keeps the line where it
        // starts.
        const int lineNo = static_cast<int>(i + 1);

        if (line.front() == '[') {
            if (line.back() != ']')
                return fail(i, "die Zeile mit dem Schlüssel endet nicht mit \"]\"");
            // Strips the brackets; a leading '-', as in [-HKCU\a], turns the entry into a
            // DeleteKey.
            std::string_view name = line.substr(1, line.size() - 2);
            const bool remove = name.starts_with('-');
            if (remove)
                name.remove_prefix(1);
            RegFileEntry e;
            e.kind = remove ? RegFileEntry::Kind::DeleteKey : RegFileEntry::Kind::Key;
            e.line = lineNo;
            if (!parseRootedKey(name, e.root, e.path))
                return fail(i, "unbekannter Schlüssel \"" + std::string(name) +
                                   "\" (erlaubt sind HKEY_CURRENT_USER und HKEY_LOCAL_MACHINE)");
            if (remove && e.path.empty())
                return fail(i, "ein Stammschlüssel kann nicht gelöscht werden");
            // After a deletion header no key is current, so value lines fail until the next key
            // header.
            current = remove ? std::nullopt : std::optional(std::pair(e.root, e.path));
            entries.push_back(std::move(e));
            continue;
        }

        // Only a quoted name or @ (the default value, name left empty) can start a value line.
        if (line.front() != '"' && line.front() != '@')
            return fail(i, "unerwarteter Inhalt \"" + std::string(line.substr(0, 40)) + "\"");
        if (!current)
            return fail(i, "Wert ohne vorangehenden Schlüssel");
        RegFileEntry e;
        e.kind = RegFileEntry::Kind::Value;
        e.root = current->first;
        e.path = current->second;
        e.line = lineNo;
        std::size_t pos = 0;
        if (line.front() == '@') {
            pos = 1;
        } else {
            const auto name = readQuoted(line, pos);
            if (!name)
                return fail(i, "der Name des Werts endet nicht mit einem Anführungszeichen");
            e.value.name = *name;
        }
        std::string_view rest = trimView(line.substr(pos));
        if (!rest.starts_with('='))
            return fail(i, "nach dem Namen des Werts fehlt \"=\"");
        rest = trimView(rest.substr(1));

        // "=-" deletes the value; the entry carries only its name.
        if (rest == "-") {
            e.kind = RegFileEntry::Kind::DeleteValue;
        } else if (rest.starts_with('"')) {
            std::size_t p = 0;
            const auto data = readQuoted(rest, p);
            if (!data)
                return fail(i, "der Text des Werts endet nicht mit einem Anführungszeichen");
            if (!onlyCommentFollows(rest.substr(p)))
                return fail(i, "nach dem Text des Werts folgt noch etwas");
            e.value.type = RegType::Sz;
            e.value.data = utf16leBytes(*data, true);
        } else if (startsWithIgnoreAsciiCase(rest, "dword:")) {
            // Up to eight hex digits; the result is stored as four little-endian bytes, so
            // dword:12345678 becomes 78 56 34 12.
            const auto v = parseHexNumber(trimView(rest.substr(6)), 8);
            if (!v)
                return fail(i, "ungültige DWORD-Daten (erwartet: dword: und bis zu acht Hexadezimalziffern)");
            e.value.type = RegType::Dword;
            e.value.data = {static_cast<std::uint8_t>(*v), static_cast<std::uint8_t>(*v >> 8),
                            static_cast<std::uint8_t>(*v >> 16), static_cast<std::uint8_t>(*v >> 24)};
        } else if (startsWithIgnoreAsciiCase(rest, "hex")) {
            std::string_view after = rest.substr(3);
            // A plain hex: is Binary. hex(n) takes n as a hex type number, so hex(2) is type 2 and
            // hex(b) is type 11.
            e.value.type = RegType::Binary;
            if (after.starts_with('(')) {
                const auto close = after.find(')');
                const auto type = close == std::string_view::npos
                                      ? std::nullopt
                                      : parseHexNumber(after.substr(1, close - 1), 8);
                if (!type)
                    return fail(i, "ungültiger Typ in hex(…)");
                e.value.type = static_cast<RegType>(*type);
                after = after.substr(close + 1);
            }
            if (!after.starts_with(':'))
                return fail(i, "nach hex fehlt \":\"");
            // Gather the continuation lines: each but the last ends with "\".
            std::string list(trimView(after.substr(1)));
            // Drops the trailing backslash and appends the next line trimmed, so the indent
            // vanishes. i moves past consumed lines, so the outer loop does not read them again.
            while (!list.empty() && list.back() == '\\') {
                list.pop_back();
                // A backslash on the last line leaves nothing to continue with; the error names
                // that last line.
                if (++i == lines.size())
                    return fail(i - 1, "die Hex-Daten brechen am Dateiende ab");
                list += trimView(lines[i]);
            }
            std::string_view items = list;
            // A ';' comment is cut off only after all lines are joined, so it can sit only at the
            // end of the last line.
            if (const auto semi = items.find(';'); semi != std::string_view::npos)
                items = items.substr(0, semi);
            items = trimView(items);
            std::size_t start = 0;
            // Splits on commas and parses each item as at most two hex digits: "00,ff,0a" gives
            // bytes 00 ff 0a, and an empty list gives empty data.
            while (start < items.size()) {
                const std::size_t comma = std::min(items.find(',', start), items.size());
                const std::string_view item = trimView(items.substr(start, comma - start));
                const auto byte = parseHexNumber(item, 2);
                // One trailing comma is tolerated; an empty item elsewhere is not.
                if (!byte && !(item.empty() && comma + 1 >= items.size()))
                    return fail(e.line - 1, "ungültiges Byte \"" + std::string(item) + "\" in den Hex-Daten");
                if (byte)
                    e.value.data.push_back(static_cast<std::uint8_t>(*byte));
                start = comma + 1;
            }
        } else {
            return fail(i, "ungültige Daten \"" + std::string(rest.substr(0, 40)) + "\"");
        }
        entries.push_back(std::move(e));
    }
    error.clear();
    return true;
}

// All work runs inside one Transaction. An early return without commit lets its destructor roll
// everything back, so a failing entry leaves the hive as it was. key caches the last opened key so
// that consecutive entries for one key reuse it.
RegStatus importRegEntries(RegistryHive& hive, const std::vector<RegFileEntry>& entries, std::string& error)
{
    RegistryHive::Transaction transaction(hive);
    if (transaction.status() != RegStatus::Ok) {
        error = hive.error();
        return transaction.status();
    }
    std::optional<RegKey> key;
    for (const RegFileEntry& e : entries) {
        RegStatus s = RegStatus::Ok;
        // Compares roots and folded paths, so entries that differ only in case still reuse the
        // cached key.
        const bool sameKey = key && key->root() == e.root && regFoldName(key->path()) == regFoldName(e.path);
        switch (e.kind) {
        case RegFileEntry::Kind::Key:
        case RegFileEntry::Kind::Value:
            if (!sameKey) {
                key.emplace();
                // Creates missing keys on the way with an empty class. A key header with no values
                // still creates its key.
                s = hive.createKey(e.root, e.path, "", *key);
            }
            if (s == RegStatus::Ok && e.kind == RegFileEntry::Kind::Value)
                s = hive.setValue(*key, e.value.name, e.value.type, e.value.data);
            break;
        case RegFileEntry::Kind::DeleteKey:
            // The cached key may lie inside the deleted tree, so it is dropped before deleting.
            key.reset();
            s = hive.deleteTree(e.root, e.path);
            if (s == RegStatus::NotFound)
                s = RegStatus::Ok;
            break;
        case RegFileEntry::Kind::DeleteValue:
            if (!sameKey) {
                key.emplace();
                // Deleting a value opens its key without creating it.
                s = hive.openKey(e.root, e.path, *key);
            }
            if (s == RegStatus::Ok)
                s = hive.deleteValue(*key, e.value.name);
            // A missing key or value is not a failure. The cache is dropped because after a
            // NotFound from openKey, key holds a default-constructed RegKey that a later entry
            // could mistake for an opened one.
            if (s == RegStatus::NotFound) {
                s = RegStatus::Ok;
                key.reset();
            }
            break;
        }
        if (s != RegStatus::Ok) {
            // The message names the line where the failing entry started.
            error = "Zeile " + std::to_string(e.line) + ": " + regStatusText(s);
            return s;
        }
    }
    // Only here do the changes become visible; a failed commit takes its message from the hive.
    const RegStatus s = transaction.commit();
    if (s != RegStatus::Ok)
        error = hive.error();
    return s;
}

} // namespace quillex
