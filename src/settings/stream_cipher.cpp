#include "settings/stream_cipher.h"

#include "platform/codepage.h"

#include <openssl/blowfish.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>

namespace quillex {
namespace {

constexpr std::size_t kBlock = 8;
using Block = std::array<std::uint8_t, kBlock>;

// A keyed Blowfish with the chaining of the stored form. BF_ecb_encrypt reads
// and writes the 32-bit halves big-endian, as the cipher's published test
// vectors do; BF_encrypt on raw memory would depend on the host's byte order.
class ChainedBlowfish {
public:
    explicit ChainedBlowfish(const std::array<std::uint8_t, 32>& key)
    {
        BF_set_key(&m_key, static_cast<int>(key.size()), key.data());
        Block ones;
        ones.fill(0xFF);
        m_iv = encipherBlock(ones);
        m_chain = m_iv;
    }
    ~ChainedBlowfish()
    {
        OPENSSL_cleanse(&m_key, sizeof m_key);
        OPENSSL_cleanse(m_chain.data(), m_chain.size());
        OPENSSL_cleanse(m_iv.data(), m_iv.size());
    }
    ChainedBlowfish(const ChainedBlowfish&) = delete;
    ChainedBlowfish& operator=(const ChainedBlowfish&) = delete;

    void restart() { m_chain = m_iv; }

    void encipher(std::uint8_t* data, std::size_t size)
    {
        std::size_t i = 0;
        for (; i + kBlock <= size; i += kBlock) {
            Block block;
            for (std::size_t j = 0; j < kBlock; ++j)
                block[j] = data[i + j] ^ m_chain[j];
            m_chain = encipherBlock(block);
            std::copy(m_chain.begin(), m_chain.end(), data + i);
        }
        xorTail(data + i, size - i);
    }

    void decipher(std::uint8_t* data, std::size_t size)
    {
        std::size_t i = 0;
        for (; i + kBlock <= size; i += kBlock) {
            Block cipher;
            std::copy(data + i, data + i + kBlock, cipher.begin());
            const Block plain = decipherBlock(cipher);
            for (std::size_t j = 0; j < kBlock; ++j)
                data[i + j] = plain[j] ^ m_chain[j];
            m_chain = cipher;
        }
        xorTail(data + i, size - i);
    }

private:
    // A tail shorter than a block is XORed with the enciphered chaining value;
    // the chaining value stays, so the same bytes undo it on deciphering.
    void xorTail(std::uint8_t* data, std::size_t n)
    {
        if (n == 0)
            return;
        const Block pad = encipherBlock(m_chain);
        for (std::size_t j = 0; j < n; ++j)
            data[j] ^= pad[j];
    }

    Block encipherBlock(const Block& in) const
    {
        Block out;
        BF_ecb_encrypt(in.data(), out.data(), &m_key, BF_ENCRYPT);
        return out;
    }
    Block decipherBlock(const Block& in) const
    {
        Block out;
        BF_ecb_encrypt(in.data(), out.data(), &m_key, BF_DECRYPT);
        return out;
    }

    BF_KEY m_key{};
    Block m_iv{};
    Block m_chain{};
};

// K: the SHA-1 digest of the key bytes padded with 0xFF to 32 bytes.
std::array<std::uint8_t, 32> deriveKey(const Bytes& keyBytes)
{
    std::array<std::uint8_t, 32> key;
    key.fill(0xFF);
    unsigned int length = 0;
    if (EVP_Digest(keyBytes.data(), keyBytes.size(), key.data(), &length, EVP_sha1(), nullptr) != 1 ||
        length != 20)
        throw std::runtime_error("SHA-1 is not available from the OpenSSL library");
    return key;
}

// The check block: K enciphered from the initial chaining value.
std::array<std::uint8_t, 32> checkBlock(ChainedBlowfish& cipher, std::array<std::uint8_t, 32> key)
{
    cipher.restart();
    cipher.encipher(key.data(), key.size());
    cipher.restart();
    return key;
}

// The key bytes of the 8-bit form: the Windows-1252 bytes of the key text.
Bytes ansiKeyBytes(const std::string& keyText)
{
    const std::string ansi = utf8ToCp1252Lossy(keyText);
    return Bytes(ansi.begin(), ansi.end());
}

void encryptWithKeyBytes(MemoryStream& source, MemoryStream& dest, const Bytes& keyBytes)
{
    source.position = 0;
    const auto key = deriveKey(keyBytes);
    ChainedBlowfish cipher(key);
    const auto check = checkBlock(cipher, key);
    dest.write(check.data(), check.size());
    cipher.encipher(source.data.data(), source.size());
    dest.write(source.data);
    source.position = source.size();
}

bool decryptWithKeyBytes(MemoryStream& stream, const Bytes& keyBytes)
{
    stream.position = 0;
    const auto key = deriveKey(keyBytes);
    ChainedBlowfish cipher(key);
    const auto expected = checkBlock(cipher, key);
    if (stream.size() < kCipherCheckBlockSize ||
        !std::equal(expected.begin(), expected.end(), stream.data.begin()))
        return false;
    cipher.decipher(stream.data.data() + kCipherCheckBlockSize, stream.size() - kCipherCheckBlockSize);
    stream.position = kCipherCheckBlockSize;
    return true;
}

} // namespace

bool encryptStream(MemoryStream& source, MemoryStream& dest, const std::string& keyText)
{
    encryptWithKeyBytes(source, dest, utf16leBytes(keyText));
    return true;
}

bool encryptStreamAnsiKey(MemoryStream& source, MemoryStream& dest, const std::string& keyText)
{
    encryptWithKeyBytes(source, dest, ansiKeyBytes(keyText));
    return true;
}

bool decryptStream(MemoryStream& stream, const std::string& keyText)
{
    return decryptWithKeyBytes(stream, utf16leBytes(keyText));
}

bool decryptStreamAnsiKey(MemoryStream& stream, const std::string& keyText)
{
    return decryptWithKeyBytes(stream, ansiKeyBytes(keyText));
}

} // namespace quillex
