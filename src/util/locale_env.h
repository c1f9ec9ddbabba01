#pragma once

#include <locale.h>

#include <string>

// The user's locale as the environment selects it, per category, without
// touching the process-wide locale: nothing in the program calls setlocale(),
// and a library that did would change every thread's output at once.
namespace quillex {

// The name setlocale(category, "") would pick: LC_ALL, then the category's own
// variable (categoryVariable, e.g. "LC_NUMERIC"), then LANG; "C" when none is set.
std::string environmentLocaleName(const char* categoryVariable);

// A locale object for the categories in categoryMask (LC_TIME_MASK, …). It is
// made once per mask and name and kept for the life of the process, so a thread
// still formatting during exit never finds it freed. A name the system does not
// know gives the C locale.
locale_t cachedLocale(int categoryMask, const std::string& name);

} // namespace quillex
