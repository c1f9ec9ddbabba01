#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quillex {

// Message data of SMTP DATA ends with a line holding a single ".". Returns the
// length of the message before that line (its last CR LF included), looking
// for the end from about searchFrom on, so a growing buffer is scanned once.
std::optional<std::size_t> findDataEnd(std::string_view data, std::size_t searchFrom = 0);

// Removes the "." that the sender put before every line starting with ".".
// Works in place; only CR LF ends a line.
void dotUnstuff(std::string& message);

} // namespace quillex
