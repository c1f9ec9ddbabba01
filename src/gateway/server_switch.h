#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace quillex {

// Whether a local server should run, and the restart its listeners need
// when a port changes while it runs. The module keeps the ports; the owner
// calls everything on its own thread.
class ServerSwitch {
public:
    ServerSwitch(std::function<void()> start, std::function<void()> stop)
        : m_start(std::move(start)), m_stop(std::move(stop))
    {}

    // Sets one of the module's ports (or other listening settings),
    // restarting the listeners when enabled.
    template <typename T> void setPort(T& port, const T& value)
    {
        if (value == port)
            return;
        if (!m_enabled) {
            port = value;
            return;
        }
        m_stop();
        port = value;
        m_start();
    }

    void setEnabled(bool enabled)
    {
        if (enabled == m_enabled)
            return;
        m_enabled = enabled;
        if (enabled)
            m_start();
        else
            m_stop();
    }
    bool enabled() const { return m_enabled; }

private:
    std::function<void()> m_start, m_stop;
    bool m_enabled = false;
};

// A configured port as a listener takes it; throws for one outside 1 to
// 65535 instead of wrapping it round to some other port.
inline std::uint16_t listenerPort(int port)
{
    if (port < 1 || port > 65535)
        throw std::runtime_error("Invalid port " + std::to_string(port) + " (1 to 65535)");
    return static_cast<std::uint16_t>(port);
}

} // namespace quillex
