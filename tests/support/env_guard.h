#pragma once

#include <locale.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillex::test {

// Sets environment variables for one test and restores them afterwards.
class EnvGuard {
public:
    EnvGuard() = default;
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;

    // A null value unsets the variable.
    void set(const char* name, const char* value)
    {
        const char* old = std::getenv(name);
        m_saved.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
        tzset();
    }
    ~EnvGuard()
    {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->second)
                setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                unsetenv(it->first.c_str());
        }
        tzset();
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// True when the system has the locale (scripts/install-deps.sh generates de_DE.UTF-8).
inline bool haveLocale(const char* name)
{
    locale_t loc = newlocale(LC_ALL_MASK, name, nullptr);
    if (loc)
        freelocale(loc);
    return loc != nullptr;
}

} // namespace quillex::test
