#pragma once

#include <locale.h>

#include <cstdlib>
#include <ctime>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillex::test {

// Sets (or with nullopt removes) environment variables for one scope and puts
// the old values back at its end. The time zone follows TZ at once.
class ScopedEnv {
public:
    ScopedEnv() = default;
    ScopedEnv(std::initializer_list<std::pair<const char*, std::optional<std::string>>> vars)
    {
        for (const auto& [name, value] : vars)
            set(name, value);
    }
    ~ScopedEnv()
    {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it)
            put(it->first.c_str(), it->second);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    // Another variable, or another value of one set before; null removes it.
    void set(const char* name, const char* value)
    {
        set(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    void set(const char* name, const std::optional<std::string>& value)
    {
        const char* old = std::getenv(name);
        m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        put(name, value);
    }

private:
    static void put(const char* name, const std::optional<std::string>& value)
    {
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
        ::tzset();
    }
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

// No proxy from the environment, whatever the machine has set: requests
// through the desktop's proxy configuration then go direct.
class NoSystemProxy : public ScopedEnv {
public:
    NoSystemProxy()
        : ScopedEnv{{"http_proxy", std::nullopt}, {"https_proxy", std::nullopt},
                    {"HTTP_PROXY", std::nullopt}, {"HTTPS_PROXY", std::nullopt},
                    {"no_proxy", std::nullopt},   {"NO_PROXY", std::nullopt},
                    {"all_proxy", std::nullopt},  {"ALL_PROXY", std::nullopt}}
    {}
};

} // namespace quillex::test
