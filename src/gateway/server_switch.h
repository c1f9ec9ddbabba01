#pragma once

#include <functional>

namespace quillex {

// Whether a local server should run, and the restart its listeners need
// when a port changes while it runs. The module keeps the ports; the owner
// calls everything on its own thread.
class ServerSwitch {
public:
    ServerSwitch(std::function<void()> start, std::function<void()> stop)
        : m_start(std::move(start)), m_stop(std::move(stop))
    {}

    // Sets one of the module's ports, restarting the listeners when enabled.
    void setPort(int& port, int value)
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

} // namespace quillex
