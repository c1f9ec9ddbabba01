#include "settings/cipher_reference.h"
#include "settings/stream_cipher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillex {
namespace {

const std::string kKeyA = "pX7mQe2LrT9vWc4NzB6hJk1SdF8gYu3AoI5xVn0KbM2qRt7LwE9sPz4CyH6jUd1G";

using test::toHex;

// Plain bytes that use every byte value, so a sign or masking slip shows.
Bytes plainOfLength(std::size_t n)
{
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<std::uint8_t>((i * 37 + 11) & 0xFF);
    return out;
}

using Case = test::CipherCase;
using test::referenceCiphertexts;

std::vector<Case> referenceCases()
{
    const std::vector<std::string> keys = {"abc", kKeyA, "Grüße € Schlüssel"};
    const std::vector<std::size_t> lengths = {0, 7, 8, 13, 64, 1000};
    std::vector<Case> cases;
    for (const char* form : {"utf16", "ansi"})
        for (const auto& key : keys)
            for (const auto n : lengths)
                cases.push_back({form, key, plainOfLength(n)});
    // Outside Windows-1252, only the UTF-16 form can carry the key text.
    for (const auto n : {std::size_t{0}, std::size_t{13}})
        cases.push_back({"utf16", "\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x94\x91", plainOfLength(n)});
    return cases;
}

TEST(StreamCipher, MatchesAnIndependentComputation)
{
    const auto cases = referenceCases();
    const auto expected = referenceCiphertexts(cases);
    ASSERT_EQ(expected.size(), cases.size());

    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.form + " key \"" + c.key + "\" length " + std::to_string(c.plain.size()));
        ASSERT_EQ(expected[i].size(), kCipherCheckBlockSize + c.plain.size());

        {
            MemoryStream source(c.plain);
            MemoryStream dest;
            EXPECT_TRUE(c.form == "utf16" ? encryptStream(source, dest, c.key)
                                          : encryptStreamAnsiKey(source, dest, c.key));
            EXPECT_EQ(toHex(dest.data), toHex(expected[i]));
            // The source keeps the enciphered bytes, without the check block.
            EXPECT_EQ(toHex(source.data), toHex(Bytes(expected[i].begin() + 32, expected[i].end())));
        }

        // Deciphering bytes that this code did not produce, with the matching variant.
        MemoryStream stored(expected[i]);
        const bool ok =
            c.form == "utf16" ? decryptStream(stored, c.key) : decryptStreamAnsiKey(stored, c.key);
        ASSERT_TRUE(ok);
        EXPECT_EQ(stored.position, kCipherCheckBlockSize);
        EXPECT_EQ(toHex(stored.readToEnd()), toHex(c.plain));

        // The other key form of the same text never matches.
        MemoryStream other(expected[i]);
        EXPECT_FALSE(c.form == "utf16" ? decryptStreamAnsiKey(other, c.key) : decryptStream(other, c.key));
        EXPECT_EQ(other.data, expected[i]);
    }
}

TEST(StreamCipher, KnownBytesOfAnEmptyText)
{
    // Computed once with the reference script; pins the stored form even
    // where that script cannot run.
    MemoryStream source;
    MemoryStream dest;
    encryptStream(source, dest, "abc");
    EXPECT_EQ(toHex(dest.data), "94a4098df5c73066d26c85fd28eee7cdb8470cdb13f67b273428ad34b2df2729");
    EXPECT_TRUE(source.data.empty());

    MemoryStream back(dest.data);
    EXPECT_TRUE(decryptStream(back, "abc"));
    EXPECT_EQ(back.position, 32u);
    EXPECT_EQ(back.remaining(), 0u);
}

TEST(StreamCipher, ForeignStreamsAreRejectedAndLeftAlone)
{
    MemoryStream source(plainOfLength(13));
    MemoryStream enciphered;
    encryptStream(source, enciphered, kKeyA);
    ASSERT_EQ(enciphered.size(), 45u);

    Bytes flipped = enciphered.data;
    flipped[31] ^= 0x01; // last byte of the check block
    const struct {
        const char* what;
        Bytes bytes;
        std::string key;
    } rows[] = {
        {"another key text", enciphered.data, kKeyA + "x"},
        {"key text differing in case", enciphered.data,
         "PX7mQe2LrT9vWc4NzB6hJk1SdF8gYu3AoI5xVn0KbM2qRt7LwE9sPz4CyH6jUd1G"},
        {"damaged check block", flipped, kKeyA},
        {"shorter than the check block", Bytes(enciphered.data.begin(), enciphered.data.begin() + 31), kKeyA},
        {"nothing at all", Bytes{}, kKeyA},
    };
    for (const auto& row : rows) {
        MemoryStream stream(row.bytes);
        stream.position = 5;
        EXPECT_FALSE(decryptStream(stream, row.key)) << row.what;
        EXPECT_EQ(stream.data, row.bytes) << row.what;
        EXPECT_EQ(stream.position, 0u) << row.what;
    }
}

TEST(StreamCipher, PartialTailLeavesTheChainAlone)
{
    // The tail is XORed with key bytes and feeds no chaining: a damaged tail
    // byte spoils only itself, never the block before it.
    Bytes plain = plainOfLength(13);
    MemoryStream source(plain);
    MemoryStream dest;
    encryptStream(source, dest, kKeyA);

    Bytes damaged = dest.data;
    ASSERT_EQ(damaged.size(), 32u + 13u);
    damaged[damaged.size() - 1] ^= 0x40;
    MemoryStream stream(damaged);
    ASSERT_TRUE(decryptStream(stream, kKeyA));
    Bytes got = stream.readToEnd();
    ASSERT_EQ(got.size(), 13u);
    for (std::size_t i = 0; i < 12; ++i)
        EXPECT_EQ(got[i], plain[i]) << i;
    EXPECT_EQ(got[12], plain[12] ^ 0x40);
}

TEST(StreamCipher, EncipheringWritesAtTheDestinationsPosition)
{
    MemoryStream source(plainOfLength(8));
    MemoryStream dest(Bytes{0xAA, 0xBB});
    dest.position = 2;
    encryptStream(source, dest, "k");
    ASSERT_EQ(dest.size(), 2u + 32u + 8u);
    EXPECT_EQ(dest.data[0], 0xAA);
    EXPECT_EQ(dest.position, dest.size());

    MemoryStream back(Bytes(dest.data.begin() + 2, dest.data.end()));
    ASSERT_TRUE(decryptStream(back, "k"));
    EXPECT_EQ(back.readToEnd(), plainOfLength(8));
}

} // namespace
} // namespace quillex
