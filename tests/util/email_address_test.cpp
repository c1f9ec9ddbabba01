#include "util/email_address.h"
#include "util/utf8.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace quillex {
namespace {

// Reads the bracket expressions of the stored pattern the way a regular
// expression engine would, so the hand-written matcher is checked against the
// pattern text itself.
std::vector<std::set<char32_t>> bracketSets(std::u32string_view pattern)
{
    std::vector<std::set<char32_t>> sets;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == U'\\') {
            ++i; // escaped character outside brackets
            continue;
        }
        if (pattern[i] != U'[')
            continue;
        std::vector<char32_t> items; // literal characters in order
        std::vector<bool> escaped;
        for (++i; pattern[i] != U']'; ++i) {
            const bool esc = pattern[i] == U'\\';
            if (esc)
                ++i;
            items.push_back(pattern[i]);
            escaped.push_back(esc);
        }
        std::set<char32_t> set;
        for (std::size_t k = 0; k < items.size(); ++k) {
            const bool range = k + 2 < items.size() && items[k + 1] == U'-' && !escaped[k + 1];
            if (range) {
                for (char32_t c = items[k]; c <= items[k + 2]; ++c)
                    set.insert(c);
                k += 2;
            } else {
                set.insert(items[k]);
            }
        }
        sets.push_back(set);
    }
    return sets;
}

TEST(EMailAddress, PatternIsTheStoredText)
{
    EXPECT_EQ(toCodePoints(kEMailAddressPattern).size(), 115u);
}

TEST(EMailAddress, CharacterSetsAreThoseOfThePattern)
{
    const auto sets = bracketSets(toCodePoints(kEMailAddressPattern));
    ASSERT_EQ(sets.size(), 3u);
    const EMailAddressPart parts[] = {EMailAddressPart::LocalPart, EMailAddressPart::FirstDomainLabel,
                                      EMailAddressPart::DomainRest};
    for (int p = 0; p < 3; ++p) {
        for (char32_t cp = 0; cp < 0x3000; ++cp)
            EXPECT_EQ(isEMailAddressChar(parts[p], cp), sets[p].count(cp) == 1)
                << "set " << p << " code point " << static_cast<unsigned>(cp);
    }
    // Sanity of the reading itself: the sets the comments in the code describe.
    EXPECT_EQ(sets[0], sets[2]);
    EXPECT_TRUE(sets[0].count(U'\\') && sets[0].count(U'\'') && sets[0].count(U'.') && sets[0].count(U'-'));
    EXPECT_FALSE(sets[1].count(U'.'));
    EXPECT_EQ(sets[1].size(), sets[0].size() - 1 + 6);
}

TEST(EMailAddress, AcceptsAndRefuses)
{
    struct Row {
        const char* address;
        bool valid;
    };
    const Row rows[] = {
        {"user@example.com", true},
        {"first.last@mail.example.co.uk", true},
        {"a@b.c", true},
        {"o'hara+tag@example.org", true},
        {"{weird}|~`^@ex-ample.museum", true},
        {"back\\slash@host.de", true},
        {"m@müller.de", true}, // umlaut in the first domain label
        {"M@ÄÖÜ.de", true},
        {"m@www.müller.de", false}, // but not after the first dot
        {"mü@host.de", false},      // nor in the local part
        {"m@straße.de", false},     // ß is not one of the six
        {"user@localhost", false},
        {"user@example.com.", false},
        {"user@.example.com", false},
        {"user@example..com", true}, // the remainder may hold dots anywhere but at its end
        {"@example.com", false},
        {"user@", false},
        {"user@example.", false},
        {"user @example.com", false},
        {"user@example.com ", false},
        {" user@example.com", false},
        {"user@@example.com", false},
        {"a@b@c.de", false},
        {"user@example.com\n", false},
        {"\"quoted\"@example.com", false},
        {"user@[127.0.0.1]", false},
        {"user@exa mple.com", false},
        {"", false},
        {"user@host\xFF.de", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(isValidEMailAddress(row.address), row.valid) << row.address;
}

} // namespace
} // namespace quillex
