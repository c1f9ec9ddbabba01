#pragma once

#include "deployment/script_package.h"
#include "settings/cipher_reference.h"
#include "settings/stream_cipher.h"
#include "support/process.h"
#include "support/recording_presenter.h"
#include "support/sandbox.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Packages for the tests: one built by an independent script, and raw
// directories written byte by byte for the damaged cases.
namespace quillex::test {

inline Bytes bytesOf(std::string_view s)
{
    return Bytes(s.begin(), s.end());
}

inline Bytes utf16le(std::u16string_view s)
{
    Bytes out;
    for (const char16_t u : s) {
        out.push_back(static_cast<std::uint8_t>(u & 0xFF));
        out.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    return out;
}

struct ReferenceEntry {
    std::string form; // "utf16", "ansi" or "foreign" (the check block of another key)
    std::string name; // stored bytes
    Bytes content;
};

// Builds the package with package_reference.py; layout "forward" or "scattered".
// count replaces the stored entry count when it is not negative.
inline void referencePackage(const std::filesystem::path& file, const std::vector<ReferenceEntry>& entries,
                             const std::string& layout = "forward", long long count = -1)
{
    std::string input;
    if (count >= 0)
        input += "COUNT " + std::to_string(count) + "\n";
    for (const auto& e : entries)
        input += e.form + " " + toHex(e.name) + " " + (e.content.empty() ? "-" : toHex(e.content)) + "\n";
    const auto result =
        runCommand({"/usr/bin/python3", std::string(QUILLEX_TEST_DIR) + "/deployment/package_reference.py",
                    file.string(), layout},
                   input);
    ASSERT_EQ(result.exitCode, 0) << result.err;
}

struct RawRecord {
    std::string name;
    std::int64_t size = 0;
    std::int64_t position = 0;
};

inline void appendLe(std::string& out, std::uint64_t v, int n)
{
    for (int i = 0; i < n; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A directory as given, followed by tail; nothing is checked.
inline std::string rawPackage(std::uint32_t count, const std::vector<RawRecord>& records,
                              const std::string& tail = {})
{
    std::string out;
    appendLe(out, count, 4);
    for (const auto& r : records) {
        out += static_cast<char>(r.name.size());
        out += r.name;
        out += std::string(255 - r.name.size(), '\0');
        appendLe(out, static_cast<std::uint64_t>(r.size), 8);
        appendLe(out, static_cast<std::uint64_t>(r.position), 8);
    }
    return out + tail;
}

// Check block and enciphered bytes of content under the package key, 8-bit form.
inline std::string packageData(const Bytes& content)
{
    MemoryStream plain(content);
    MemoryStream out;
    encryptStreamAnsiKey(plain, out, std::string(kScriptPackageKey));
    return std::string(out.data.begin(), out.data.end());
}

struct Loaded {
    bool found = false;
    Bytes bytes;
    std::vector<RecordingPresenter::Shown> shown;
};

inline Loaded load(const std::string& name, const std::filesystem::path& package, bool textMode = true)
{
    RecordingPresenter presenter;
    MemoryStream stream(bytesOf("left over"));
    Loaded r;
    r.found = loadScriptFromPackage(name, stream, textMode, presenter, package.string());
    EXPECT_EQ(stream.position, 0u);
    r.bytes = stream.data;
    r.shown = presenter.shown();
    return r;
}

} // namespace quillex::test
