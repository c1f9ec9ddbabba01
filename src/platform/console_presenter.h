#pragma once

#include "platform/message_box.h"

#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <utility>

namespace quillex {

// Message boxes of a program without windows: the text goes to standard error
// and to the log. Nobody can answer, so a question gets its cautious answer
// (No, Cancel); a plain message counts as acknowledged.
class ConsolePresenter final : public MessagePresenter {
public:
    using LogSink = std::function<void(const std::string&)>; // may be empty: no log

    explicit ConsolePresenter(std::ostream& err, LogSink log = {}) : m_err(err), m_log(std::move(log)) {}

    MsgResult present(const std::string& text, const std::string& caption, MsgKind kind,
                      MsgButtons buttons) override;

private:
    std::mutex m_mutex;
    std::ostream& m_err;
    LogSink m_log;
};

} // namespace quillex
