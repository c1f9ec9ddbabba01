#pragma once

#include "platform/whole_file.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quillex {

// Replaces the file's content in one step (writeFileAtomically: the old file
// or the new one, never half of one; links kept). The file keeps its
// permissions, or takes mode when one is given. Throws std::runtime_error
// naming the file when the content cannot be stored.
void replaceFile(const std::filesystem::path& file, std::string_view bytes,
                 std::optional<unsigned> mode = std::nullopt);

} // namespace quillex
