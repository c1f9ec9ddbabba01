#pragma once

#include "platform/dispatcher.h"

#include <chrono>
#include <cstdint>

namespace quillex {

using TimePoint = std::chrono::system_clock::time_point;

// The owner of the servers (main window, gateway) as the connection threads
// see it. Its methods run on the owner's thread only.
class StatisticsReceiver {
public:
    virtual ~StatisticsReceiver() = default;
    // A connection ended: its start becomes the last access, its counts are added.
    virtual void incPop3Statistic(TimePoint lastAccess, std::int64_t mailCount, std::int64_t byteCount) = 0;
    virtual void incSmtpStatistic(TimePoint lastAccess, std::int64_t mailCount, std::int64_t byteCount) = 0;
    // Something changed that the display should show; the totals are unchanged.
    virtual void updateStatistics() = 0;
};

// Hands counters from connection threads to the owner's thread. Each hand-off
// is its own queued task carrying its own values, so connections never see
// each other's counts and never wait for the owner (which may be waiting for
// the servers to stop).
class MainSynchronizer {
public:
    MainSynchronizer(Dispatcher& dispatcher, StatisticsReceiver& receiver)
        : m_dispatcher(dispatcher), m_receiver(receiver)
    {}

    void incPop3Statistic(TimePoint lastAccess, std::int64_t mailCount, std::int64_t byteCount)
    {
        m_dispatcher.post([&r = m_receiver, lastAccess, mailCount, byteCount] {
            r.incPop3Statistic(lastAccess, mailCount, byteCount);
        });
    }
    void incSmtpStatistic(TimePoint lastAccess, std::int64_t mailCount, std::int64_t byteCount)
    {
        m_dispatcher.post([&r = m_receiver, lastAccess, mailCount, byteCount] {
            r.incSmtpStatistic(lastAccess, mailCount, byteCount);
        });
    }
    void updateStatistics()
    {
        m_dispatcher.post([&r = m_receiver] { r.updateStatistics(); });
    }

private:
    Dispatcher& m_dispatcher;
    StatisticsReceiver& m_receiver;
};

} // namespace quillex
