/*
 * Wraps writeFileAtomically, turning the reason text it returns into an exception that names the
 * file; an empty reason means success.
 */
#include "mailclients/file_replace.h"

#include <stdexcept>

namespace quillex {

void replaceFile(const std::filesystem::path& file, std::string_view bytes, std::optional<unsigned> mode)
{
    if (const std::string why = writeFileAtomically(file, bytes, mode); !why.empty())
        throw std::runtime_error("Die Datei \"" + file.string() + "\" kann nicht gespeichert werden: " + why);
}

} // namespace quillex
