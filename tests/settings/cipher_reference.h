#pragma once

#include "support/process.h"
#include "util/bytes.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

// The stored cipher form as cipher_reference.py computes it independently, and
// the hex helpers that carry bytes to and from that script.
namespace quillex::test {

inline std::string toHex(const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (const unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 0x0F];
    }
    return out;
}

inline std::string toHex(const Bytes& bytes)
{
    return toHex(std::string(bytes.begin(), bytes.end()));
}

inline Bytes fromHex(const std::string& hex)
{
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

struct CipherCase {
    std::string form; // "utf16" or "ansi": how the key text is hashed
    std::string key;  // UTF-8
    Bytes plain;
};

// Check block plus enciphered bytes, one entry per case, in the cases' order.
inline std::vector<Bytes> referenceCiphertexts(const std::vector<CipherCase>& cases)
{
    std::string input;
    for (const auto& c : cases)
        input += c.form + " " + (c.key.empty() ? "-" : toHex(c.key)) + " " +
                 (c.plain.empty() ? "-" : toHex(c.plain)) + "\n";
    const auto result = runCommand(
        {"/usr/bin/python3", std::string(QUILLEX_TEST_DIR) + "/settings/cipher_reference.py"}, input);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::vector<Bytes> out;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);)
        out.push_back(fromHex(line));
    return out;
}

} // namespace quillex::test
