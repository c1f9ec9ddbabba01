#pragma once

#include <string>

// Every message of the program goes through messageBox(); the core never shows
// anything itself. The desktop program presents with Qt, the gateway writes to
// standard error and the log, tests record and answer.
namespace quillex {

enum class MsgKind { Error, Information, Question, Warning, Confirmation };
enum class MsgButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel, AbortRetryIgnore };
enum class MsgResult { Ok, Cancel, Yes, No, Retry, Abort, Ignore };

class MessagePresenter {
public:
    virtual ~MessagePresenter() = default;
    // Shows the box and returns the button pressed. The caption is never empty here.
    virtual MsgResult present(const std::string& text, const std::string& caption, MsgKind kind,
                              MsgButtons buttons) = 0;
};

// The caption used when a message is shown without one: "Fehler", "Information", …
std::string defaultCaption(MsgKind kind);

// Shows text through the presenter; an empty caption takes the kind's default.
MsgResult messageBox(MessagePresenter& presenter, const std::string& text, const std::string& caption = {},
                     MsgKind kind = MsgKind::Information, MsgButtons buttons = MsgButtons::Ok);

} // namespace quillex
