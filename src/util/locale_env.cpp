/*
 * Finds the user's locale name in the environment and hands out shared locale_t objects, cached
 * per category mask and name behind a mutex.
 */
#include "util/locale_env.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <utility>

namespace quillex {

std::string environmentLocaleName(const char* categoryVariable)
{
    for (const char* var : {"LC_ALL", categoryVariable, "LANG"}) {
        const char* value = std::getenv(var);
        // A variable that is set but empty is skipped.
        if (value && *value)
            return value;
    }
    return "C";
}

locale_t cachedLocale(int categoryMask, const std::string& name)
{
    static std::mutex mutex;
    // Never destroyed: see the header.
    static auto* cache = new std::map<std::pair<int, std::string>, locale_t>;
    std::lock_guard lock(mutex);
    const auto key = std::pair(categoryMask, name);
    if (const auto it = cache->find(key); it != cache->end())
        return it->second;
    locale_t loc = newlocale(categoryMask, name.c_str(), nullptr);
    // An unknown name falls back to C and is cached under that unknown name, so newlocale is not
    // tried again for it.
    if (!loc)
        loc = newlocale(categoryMask, "C", nullptr);
    cache->emplace(key, loc);
    return loc;
}

} // namespace quillex
