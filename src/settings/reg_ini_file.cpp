/*
 * Keeps typed settings as values of a registry hive, under a key whose path is the area followed
 * by the public section. Numbers, flags and texts are stored as UTF-16LE strings, while DWORD and
 * binary values keep their raw bytes. Each entry point clears m_error and refuses with a message
 * when the area, or for most calls the section, is empty. It then reaches the key through withKey,
 * which reuses one cached key per root, path and mode and reopens it once if it was deleted. Reads
 * answer the caller's default on failure, with code 1 for missing, 2 for a bad integer and 6 for a
 * bad float; writes use 5, value deletes 3 and section deletes 4.
 */
#include "settings/reg_ini_file.h"

#include "platform/codepage.h"
#include "platform/folders.h"
#include "platform/message_box.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <system_error>

namespace quillex {
namespace {

// New keys carry the program's file as class, so that a look at the hive shows
// who made them.
const std::string& keyClass()
{
    // The static local calls programFile() only once, on first use.
    static const std::string path = programFile();
    return path;
}

// A decimal integer with an optional sign and nothing else.
template <class Int> std::optional<Int> parseInteger(const std::string& text)
{
    // from_chars accepts no '+', so one is stripped by hand. Leading blanks, trailing text, an
    // empty string and values out of Int's range all give nullopt: "+12" gives 12, while "12a" and
    // " 7" give nullopt.
    std::string_view s = text;
    const bool plus = s.starts_with('+');
    if (plus)
        s.remove_prefix(1);
    // Without this test, "+-5" would read as -5 once the '+' was gone.
    if (s.empty() || (plus && s.front() == '-'))
        return std::nullopt;
    Int value{};
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    return value;
}

// A number with "." as decimal separator: [sign] digits [. digits] [e [sign] digits],
// digits on at least one side of the point. Never depends on the locale.
std::optional<double> parseFloat(const std::string& text)
{
    // The grammar is checked by hand first because from_chars would also take forms such as "inf"
    // or "nan". ".5" and "5." pass, while ".", "1e" and "1e+" are refused.
    std::size_t i = 0;
    const auto digits = [&] {
        const std::size_t start = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i;
        return i - start;
    };
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    std::size_t mantissa = digits();
    if (i < text.size() && text[i] == '.') {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0)
        return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        if (digits() == 0)
            return std::nullopt;
    }
    if (i != text.size())
        return std::nullopt;
    // text is never empty here, since at least one mantissa digit was found.
    const std::size_t skip = text[0] == '+' ? 1 : 0;
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data() + skip, text.data() + text.size(), value);
    // A value beyond the double range, such as "1e999", gives result_out_of_range and so nullopt.
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::string formatFloat(double value)
{
    char buf[400];
    // Fixed notation with five decimals, so 2.5 becomes "2.50000". The 400-byte buffer holds the
    // widest double in fixed form; a failed conversion gives "".
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 5);
    std::string text(buf, ec == std::errc() ? end : buf);
    // A value that rounds to zero is written without its sign.
    if (text.starts_with('-') && text.find_first_not_of("0.", 1) == std::string::npos)
        text.erase(0, 1);
    return text;
}

} // namespace

RegIniFile::RegIniFile(RegistryHive& hive, MessagePresenter* presenter) : m_hive(hive), m_presenter(presenter)
{}

std::string RegIniFile::keyPath() const
{
    // A leading backslash is dropped and a trailing one added, so area "\Software\X" with section
    // "Main" gives "Software\X\Main".
    std::string path = m_area;
    if (path.starts_with('\\'))
        path.erase(0, 1);
    if (!path.empty() && !path.ends_with('\\'))
        path += '\\';
    return path + section;
}

void RegIniFile::refuse()
{
    if (m_presenter)
        messageBox(*m_presenter, "Bitte Area und Section angeben.", {}, MsgKind::Information, MsgButtons::Ok);
}

bool RegIniFile::areaAndSectionGiven()
{
    if (!m_area.empty() && !section.empty())
        return true;
    refuse();
    return false;
}

bool RegIniFile::areaGiven()
{
    if (!m_area.empty())
        return true;
    refuse();
    return false;
}

bool RegIniFile::openKey(Mode mode)
{
    const std::string path = keyPath();
    // The mode only selects the cache entry; the hive's openKey does not receive it.
    if (m_key && m_keyRoot == m_root && m_keyPath == path && m_keyMode == mode)
        return true;
    closeKey();
    RegKey key;
    // A failed open leads to a create, whose status is ignored; the second open decides. So even a
    // read creates a missing section key.
    if (m_hive.openKey(m_root, path, key) != RegStatus::Ok) {
        m_hive.createKey(m_root, path, keyClass(), key);
        if (m_hive.openKey(m_root, path, key) != RegStatus::Ok)
            return false;
    }
    m_key = key;
    m_keyRoot = m_root;
    m_keyPath = path;
    m_keyMode = mode;
    return true;
}

// Runs op on the section key. When another store deleted the key behind the
// cached one, the key is opened (and so created) afresh and op runs once more,
// rather than failing every later call of this object.
template <class Op> RegStatus RegIniFile::withKey(Mode mode, Op&& op)
{
    // NotFound stands for a key that could be neither opened nor created, and callers treat it
    // like a missing value.
    if (!openKey(mode))
        return RegStatus::NotFound;
    RegStatus status = op(*m_key);
    if (status == RegStatus::KeyDeleted) {
        closeKey();
        if (!openKey(mode))
            return RegStatus::NotFound;
        status = op(*m_key);
    }
    return status;
}

void RegIniFile::createKey(RegRoot root, const std::string& path)
{
    // This opens its own key and leaves the cached one untouched.
    m_error = 0;
    RegKey key;
    if (m_hive.createKey(root, path, keyClass(), key) != RegStatus::Ok)
        m_error = 5;
}

bool RegIniFile::readString(const std::string& name, std::string& text)
{
    RegValue value;
    if (withKey(Mode::Read, [&](const RegKey& key) { return m_hive.queryValue(key, name, value); }) !=
        RegStatus::Ok) {
        m_error = 1;
        return false;
    }
    text = fromUtf16leBytes(value.data, true); // whatever the value's type
    return true;
}

RegStatus RegIniFile::writeValue(const std::string& name, RegType type, const Bytes& data)
{
    const RegStatus status =
        withKey(Mode::Write, [&](const RegKey& key) { return m_hive.setValue(key, name, type, data); });
    if (status != RegStatus::Ok)
        m_error = 5;
    return status;
}

void RegIniFile::writeString(const std::string& name, const std::string& text)
{
    writeValue(name, RegType::Sz, utf16leBytes(text, true));
}

std::string RegIniFile::rStr(const std::string& name, const std::string& def)
{
    m_error = 0;
    std::string text;
    // An empty stored string is returned as it is, while rInt and the other numeric reads give the
    // default for it without an error code.
    if (!areaAndSectionGiven() || !readString(name, text))
        return def;
    return text;
}

void RegIniFile::wStr(const std::string& name, const std::string& value)
{
    m_error = 0;
    if (areaAndSectionGiven())
        writeString(name, value);
}

std::int32_t RegIniFile::rInt(const std::string& name, std::int32_t def)
{
    m_error = 0;
    std::string text;
    // An empty text gives def with code 0; text that is present but no integer gives def with code
    // 2.
    if (!areaAndSectionGiven() || !readString(name, text) || text.empty())
        return def;
    if (const auto v = parseInteger<std::int32_t>(text))
        return *v;
    m_error = 2;
    return def;
}

void RegIniFile::wInt(const std::string& name, std::int32_t value)
{
    m_error = 0;
    if (areaAndSectionGiven())
        writeString(name, std::to_string(value));
}

std::int64_t RegIniFile::rInt64(const std::string& name, std::int64_t def)
{
    m_error = 0;
    std::string text;
    if (!areaAndSectionGiven() || !readString(name, text) || text.empty())
        return def;
    if (const auto v = parseInteger<std::int64_t>(text))
        return *v;
    m_error = 2;
    return def;
}

void RegIniFile::wInt64(const std::string& name, std::int64_t value)
{
    m_error = 0;
    if (areaAndSectionGiven())
        writeString(name, std::to_string(value));
}

bool RegIniFile::rBool(const std::string& name, bool def)
{
    m_error = 0;
    std::string text;
    if (!areaAndSectionGiven() || !readString(name, text))
        return def;
    // Only integer texts count; "2" or "01" are integers but not true.
    if (!parseInteger<std::int64_t>(text))
        return def;
    return text == "1";
}

void RegIniFile::wBool(const std::string& name, bool value)
{
    m_error = 0;
    if (areaAndSectionGiven())
        writeString(name, value ? "1" : "0");
}

double RegIniFile::rFloat(const std::string& name, double def)
{
    m_error = 0;
    std::string text;
    if (!areaAndSectionGiven() || !readString(name, text) || text.empty())
        return def;
    if (const auto v = parseFloat(text))
        return *v;
    m_error = 6;
    return def;
}

void RegIniFile::wFloat(const std::string& name, double value)
{
    m_error = 0;
    if (areaAndSectionGiven())
        writeString(name, formatFloat(value));
}

std::uint32_t RegIniFile::rDWORD(const std::string& name, std::uint32_t def)
{
    m_error = 0;
    if (!areaAndSectionGiven())
        return def;
    RegValue value;
    // An empty name is refused without asking the hive, and data longer than four bytes count as
    // missing (code 1).
    if (name.empty() ||
        withKey(Mode::Read, [&](const RegKey& key) { return m_hive.queryValue(key, name, value); }) !=
            RegStatus::Ok ||
        value.data.size() > 4) {
        m_error = 1;
        return def;
    }
    // Little-endian, the registry's and the platform's order; shorter data fill the low bytes.
    std::uint32_t result = 0;
    // Bytes 34 12 give 0x1234; empty data give 0.
    for (std::size_t i = 0; i < value.data.size(); ++i)
        result |= static_cast<std::uint32_t>(value.data[i]) << (8 * i);
    return result;
}

void RegIniFile::wDWORD(const std::string& name, std::uint32_t value)
{
    m_error = 0;
    if (!areaAndSectionGiven())
        return;
    // 0x12345678 is stored as the bytes 78 56 34 12.
    const Bytes data{static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                     static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    writeValue(name, RegType::Dword, data);
}

void RegIniFile::rBin(const std::string& name, Bytes& stream, const std::string& defaultText)
{
    m_error = 0;
    // The default is put in place first, so every refusal or failure below leaves the caller with
    // it.
    stream = utf16leBytes(defaultText, false);
    if (!areaAndSectionGiven())
        return;
    RegValue value;
    if (name.empty() || withKey(Mode::Read, [&](const RegKey& key) {
                            return m_hive.queryValue(key, name, value);
                        }) != RegStatus::Ok) {
        m_error = 1;
        return;
    }
    stream = std::move(value.data);
}

void RegIniFile::wBin(const std::string& name, const Bytes& stream)
{
    m_error = 0;
    if (areaAndSectionGiven())
        writeValue(name, RegType::Binary, stream);
}

std::vector<std::string> RegIniFile::readSectionValues()
{
    m_error = 0;
    std::vector<std::string> names;
    if (!areaGiven())
        return names;
    std::vector<RegValue> values;
    if (withKey(Mode::Read, [&](const RegKey& key) { return m_hive.values(key, values); }) == RegStatus::Ok)
        for (auto& v : values)
            names.push_back(std::move(v.name));
    // Code 1 covers both a failed enumeration and a key that holds no values.
    if (names.empty())
        m_error = 1;
    return names;
}

std::vector<std::string> RegIniFile::readSectionKeys()
{
    m_error = 0;
    std::vector<std::string> names;
    if (!areaGiven())
        return names;
    // The status is ignored, and only an empty list sets code 1. EnumKeys is a mode of its own, so
    // it caches apart from reads.
    withKey(Mode::EnumKeys, [&](const RegKey& key) { return m_hive.subKeys(key, names); });
    if (names.empty())
        m_error = 1;
    return names;
}

void RegIniFile::eraseSection(bool deleteSectionKeySelf)
{
    m_error = 0;
    if (!areaAndSectionGiven())
        return;
    // Closing first keeps the cache from holding a key that is about to be deleted.
    closeKey();
    const std::string path = keyPath();
    // Collect every key below the section, breadth first, as full paths.
    std::vector<std::string> below;
    const auto collect = [&](const std::string& parent) {
        RegKey key;
        std::vector<std::string> names;
        if (m_hive.openKey(m_root, parent, key) == RegStatus::Ok &&
            m_hive.subKeys(key, names) == RegStatus::Ok)
            for (const auto& n : names)
                below.push_back(parent + "\\" + n);
    };
    collect(path);
    // below grows while it is walked by index, so each level of keys is collected in turn, down to
    // the deepest.
    for (std::size_t i = 0; i < below.size(); ++i)
        collect(below[i]);
    // Sorted, a key comes before the keys below it; deleting from the end removes
    // the deepest first.
    std::sort(below.begin(), below.end(),
              [](const std::string& a, const std::string& b) { return regFoldName(a) < regFoldName(b); });
    // Failures to delete keys below the section are ignored; only the section key itself sets code
    // 4.
    for (auto it = below.rbegin(); it != below.rend(); ++it)
        m_hive.deleteKey(m_root, *it);
    if (deleteSectionKeySelf && m_hive.deleteKey(m_root, path) != RegStatus::Ok)
        m_error = 4;
}

bool RegIniFile::deleteValue(const std::string& name)
{
    m_error = 0;
    // A refused call deleted nothing, so it does not answer true (the code stays 0).
    if (!areaAndSectionGiven())
        return false;
    if (withKey(Mode::Write, [&](const RegKey& key) { return m_hive.deleteValue(key, name); }) !=
        RegStatus::Ok)
        m_error = 3;
    else
        closeKey();
    return m_error == 0;
}

std::optional<RegType> RegIniFile::valueType(const std::string& name)
{
    m_error = 0;
    if (!areaAndSectionGiven())
        return std::nullopt;
    RegValue value;
    if (withKey(Mode::Read, [&](const RegKey& key) { return m_hive.queryValue(key, name, value); }) !=
        RegStatus::Ok) {
        // A value that cannot be read gives nullopt with code 1.
        m_error = 1;
        return std::nullopt;
    }
    return value.type;
}

} // namespace quillex
