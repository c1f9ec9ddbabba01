#pragma once

#include "gateway/socket_stream.h"

#include <algorithm>
#include <functional>
#include <list>
#include <mutex>

namespace quillex {

// The open connections of a server module, for the connection list, in the
// order they were accepted. Connection threads add and remove their records,
// the owner reads them; a record is freed only after its removal under the
// lock. Record has `sequence`, the stream's number in the order of acceptance.
template <typename Record> class ConnectionList {
public:
    // Keeps one connection's record listed while the session runs. A cut of
    // the stream calls abort (which ends a script request in progress); at
    // the end, however the session ends, onEnd runs and the record leaves
    // the list.
    class Registration {
    public:
        Registration(ConnectionList& list, SocketStream& stream, Record& record, std::function<void()> abort,
                     std::function<void(Record&)> onEnd)
            : m_list(list), m_stream(stream), m_record(record), m_onEnd(std::move(onEnd))
        {
            m_list.insert(m_record);
            m_stream.setCutHook(std::move(abort));
        }
        ~Registration()
        {
            // The hook reaches the record's script client: gone before the record.
            m_stream.setCutHook(nullptr);
            if (m_onEnd)
                m_onEnd(m_record);
            m_list.remove(m_record);
        }
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;

    private:
        ConnectionList& m_list;
        SocketStream& m_stream;
        Record& m_record;
        std::function<void(Record&)> m_onEnd;
    };

    // Threads start in any order; the place follows the acceptance number.
    void insert(Record& record)
    {
        std::lock_guard lock(m_mutex);
        const auto later = std::find_if(m_records.begin(), m_records.end(),
                                        [&](const Record* r) { return r->sequence > record.sequence; });
        m_records.insert(later, &record);
    }
    void remove(const Record& record)
    {
        std::lock_guard lock(m_mutex);
        m_records.remove(const_cast<Record*>(&record));
    }

    int size() const
    {
        std::lock_guard lock(m_mutex);
        return static_cast<int>(m_records.size());
    }
    // Calls f for every record, in acceptance order, under the lock.
    template <typename F> void forEach(F f) const
    {
        std::lock_guard lock(m_mutex);
        for (const Record* record : m_records)
            f(*record);
    }
    // Guards what records change while listed (the SMTP status text).
    std::mutex& mutex() const { return m_mutex; }

private:
    mutable std::mutex m_mutex;
    std::list<Record*> m_records;
};

} // namespace quillex
