#pragma once

#include "platform/whole_file.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace quillex {

// Replaces the file's content in one step (writeFileAtomically: the old file
// or the new one, never half of one; permissions and links kept). Throws
// std::runtime_error naming the file when the content cannot be stored.
void replaceFile(const std::filesystem::path& file, std::string_view bytes);

} // namespace quillex
