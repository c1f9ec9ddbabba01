/*
 * Returns the version string of the Qt library loaded at run time as a std::string.
 */
#include "ui/ui_version.h"

#include <QtGlobal>

namespace quillex::ui {

std::string qtVersion()
{
    return qVersion();
}

} // namespace quillex::ui
