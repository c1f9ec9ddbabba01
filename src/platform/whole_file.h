#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quillex {

// The largest file read whole: far above any settings or account file, it
// keeps a damaged or foreign file from filling memory.
inline constexpr std::uintmax_t kWholeFileLimit = std::uintmax_t(256) << 20;

// The whole content of a regular file into content; 0, or the errno of the
// failure (EISDIR for a folder, EINVAL for any other file that is no regular
// one, EFBIG past kWholeFileLimit). Opening does not wait: a FIFO swapped in
// would block until a writer came.
int readWholeFile(const std::filesystem::path& file, std::string& content);
// The same, nullopt on any failure.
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
