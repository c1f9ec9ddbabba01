/*
 * Rewrites Thunderbird folder addresses when a POP3 account's user name or server changes. movedBy
 * tests one address against one AccountMove and builds the new address, and movedFolderUri tries
 * the moves in order. moveFolderPrefs and movedFilterRules scan the lines of prefs.js and of a
 * filter file, rewriting only the values that hold a folder address.
 */
#include "mailclients/folder_references.h"

#include "util/ascii.h"

#include <algorithm>
#include <array>

namespace quillex {
namespace {

constexpr std::string_view kScheme = "mailbox://";

// One character of an escaped user name: "%41" or a plain byte, and the byte it stands for.
struct Escaped {
    std::string_view text;
    char byte;
};

// A "%" followed by two hex digits becomes one entry of three characters; a "%" without them stays
// a plain byte. So "an%41" gives a, n and "%41" standing for 'A', while "a%4" gives three plain
// bytes.
std::vector<Escaped> escapedBytes(std::string_view escaped)
{
    std::vector<Escaped> out;
    for (std::size_t i = 0; i < escaped.size();) {
        if (escaped[i] == '%' && i + 2 < escaped.size() && hexDigitValue(escaped[i + 1]) >= 0 &&
            hexDigitValue(escaped[i + 2]) >= 0) {
            out.push_back({escaped.substr(i, 3), static_cast<char>(hexDigitValue(escaped[i + 1]) * 16 +
                                                                   hexDigitValue(escaped[i + 2]))});
            i += 3;
        } else {
            out.push_back({escaped.substr(i, 1), escaped[i]});
            ++i;
        }
    }
    return out;
}

// Letters, digits and the marks a URL's user part may hold as they are; "@",
// ":", "/", "%" and every other byte are escaped.
std::string escapeUserPart(std::string_view text)
{
    // Each byte outside the plain set becomes "%" plus two upper-case hex digits, so "a@b" becomes
    // "a%40b".
    static constexpr std::string_view kPlain = "-._~!$&'()*+,;=";
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        // Unsigned, so a byte above 127 still indexes kHex with nibbles 8 to F.
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
            kPlain.find(c) != std::string_view::npos) {
            out += c;
        } else {
            out += '%';
            out += kHex[u >> 4];
            out += kHex[u & 15];
        }
    }
    return out;
}

std::optional<std::string> movedBy(std::string_view uri, const AccountMove& move)
{
    if (!uri.starts_with(kScheme))
        return std::nullopt;
    const std::string_view rest = uri.substr(kScheme.size());
    const std::string_view address = rest.substr(0, rest.find('/'));
    const auto at = address.rfind('@');
    if (at == std::string_view::npos || !equalsIgnoreAsciiCase(address.substr(at + 1), move.fromHost))
        return std::nullopt;
    const std::vector<Escaped> user = escapedBytes(address.substr(0, at));
    // The unescaped user must equal fromUser in length and bytes, so both "anna" and "%61nna"
    // match fromUser "anna".
    if (user.size() != move.fromUser.size() ||
        !std::equal(user.begin(), user.end(), move.fromUser.begin(),
                    [](const Escaped& e, char c) { return e.byte == c; }))
        return std::nullopt;
    // Length of the common start of fromUser and toUser; those entries keep their original
    // spelling. Moving "%61nna" to "annab" gives shared 4 and the user part "%61nnab".
    const auto shared = static_cast<std::size_t>(
        std::mismatch(move.fromUser.begin(), move.fromUser.end(), move.toUser.begin(), move.toUser.end())
            .first -
        move.fromUser.begin());
    std::string out(kScheme);
    for (std::size_t i = 0; i < shared; ++i)
        out += user[i].text;
    out += escapeUserPart(std::string_view(move.toUser).substr(shared));
    out += '@';
    out += move.toHost;
    // The folder path after the address stays byte for byte; it is empty when the uri names only
    // the account.
    out += rest.substr(address.size());
    return out;
}

// The key of a preference line, user_pref("key", value); empty for any other line.
std::string_view prefKeyOfLine(std::string_view line)
{
    static constexpr std::string_view kStart = "user_pref(";
    const auto first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos || line.substr(first, kStart.size()) != kStart)
        return {};
    line.remove_prefix(first + kStart.size());
    // std::min keeps remove_prefix in range when only blanks follow, where find_first_not_of gives
    // npos.
    line.remove_prefix(std::min(line.size(), line.find_first_not_of(" \t")));
    if (!line.starts_with('"'))
        return {};
    const auto close = line.find('"', 1);
    return close == std::string_view::npos ? std::string_view() : line.substr(1, close - 1);
}

// prefix + one name without "." + "." + one of the names.
template <std::size_t N>
bool isKeyOf(std::string_view key, std::string_view prefix, const std::array<std::string_view, N>& names)
{
    if (!key.starts_with(prefix))
        return false;
    const std::string_view rest = key.substr(prefix.size());
    const auto dot = rest.find('.');
    // The middle name must be non-empty and end at the first dot after the prefix. So
    // "mail.identity.id1.fcc_folder" matches, while "mail.identity..fcc_folder" and
    // "mail.identity.a.b.fcc_folder" do not.
    return dot != 0 && dot != std::string_view::npos &&
           std::find(names.begin(), names.end(), rest.substr(dot + 1)) != names.end();
}

bool namesFolder(std::string_view key)
{
    static constexpr std::array<std::string_view, 4> kIdentityFolders = {
        "fcc_folder", "draft_folder", "archive_folder", "stationery_folder"};
    static constexpr std::array<std::string_view, 2> kServerFolders = {"spamActionTargetAccount",
                                                                       "spamActionTargetFolder"};
    return isKeyOf(key, "mail.identity.", kIdentityFolders) || isKeyOf(key, "mail.server.", kServerFolders);
}

} // namespace

std::optional<std::string> movedFolderUri(std::string_view uri, const std::vector<AccountMove>& moves)
{
    // The first move that fits wins; later moves are not tried on its result.
    for (const AccountMove& move : moves)
        if (auto moved = movedBy(uri, move))
            return moved;
    return std::nullopt;
}

bool moveFolderPrefs(PrefsLines& lines, const std::vector<AccountMove>& moves)
{
    bool changed = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines.line(i);
        if (!namesFolder(prefKeyOfLine(line)))
            continue;
        const std::string value = prefValueOfLine(line);
        // Only where the value is exactly what sits between the last two quotes.
        if (replacePrefValueOfLine(line, value) != line)
            continue;
        if (auto moved = movedFolderUri(value, moves)) {
            lines.setLine(i, replacePrefValueOfLine(line, *moved));
            changed = true;
        }
    }
    return changed;
}

std::optional<std::string> movedFilterRules(std::string_view bytes, const std::vector<AccountMove>& moves)
{
    static constexpr std::string_view kAction = "actionValue=\"";
    // The same list of lines that keep their own ends as prefs.js.
    PrefsLines lines(bytes);
    bool changed = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines.line(i);
        // The line must start with actionValue=" and end with a quote. A bare actionValue=" is
        // skipped because its only quote is the opening one.
        if (!line.starts_with(kAction) || line.size() <= kAction.size() || line.back() != '"')
            continue;
        const std::string_view value =
            std::string_view(line).substr(kAction.size(), line.size() - kAction.size() - 1);
        // A value with an escaped quote or backslash is no plain folder address.
        if (value.find_first_of("\"\\") != std::string_view::npos)
            continue;
        if (auto moved = movedFolderUri(value, moves)) {
            lines.setLine(i, std::string(kAction) + *moved + "\"");
            changed = true;
        }
    }
    // No change gives nullopt, not the unchanged bytes.
    if (!changed)
        return std::nullopt;
    return lines.bytes();
}

} // namespace quillex
