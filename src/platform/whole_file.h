#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quillex {

// The whole content of a regular file; nullopt when it cannot be opened or read
// or is no regular file (a FIFO would block, a folder has no content).
std::optional<std::string> readWholeFile(const std::filesystem::path& file);

// Writes bytes to a new file beside path, syncs it and renames it over path,
// so that readers, a failure and a crash find the old file or the new one,
// never half of one; a failed write leaves no temporary file behind.
// mode: the new file's permissions; without one it takes those of the file it
// replaces, or 0644 when there is none. A symbolic link stays a link and its
// target gets the content. Returns "" on success, else the cause.
std::string writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                                std::optional<unsigned> mode = std::nullopt);

} // namespace quillex
