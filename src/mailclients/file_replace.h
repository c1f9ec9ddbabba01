#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quillex {

// The whole content of a regular file; nullopt when it cannot be opened or read
// or is no regular file (a FIFO would block, a folder has no content).
std::optional<std::string> readWholeFile(const std::filesystem::path& file);

// Replaces the file's content in one step: the bytes go to a new file in the
// same folder, which is then renamed over the old one, so a failure at any
// point leaves the old file as it was and no half-written file behind. The new
// file keeps the old one's permission bits (0644 when there was none). Throws
// std::runtime_error naming the file when the content cannot be stored.
void replaceFile(const std::filesystem::path& file, std::string_view bytes);

} // namespace quillex
