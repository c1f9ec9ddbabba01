/*
 * Checks the command line for the uninstall switch and handles a second start: show the message,
 * then ask the running instance to come forward.
 */
#include "ui/startup.h"

#include "platform/instance_channel.h"

#include <algorithm>

namespace quillex::ui {

bool hasDeinstallSwitch(const std::vector<std::string>& argv)
{
    // The search starts at begin()+1 to skip the program's name, and the size check keeps an empty
    // argv from producing an invalid iterator.
    return argv.size() > 1 && std::find(argv.begin() + 1, argv.end(), kDeinstallSwitch) != argv.end();
}

bool announceSecondStart(MessagePresenter& presenter, const std::string& socketPath)
{
    messageBox(presenter, kAlreadyRunningText, "Quillex", MsgKind::Error, MsgButtons::Ok);
    std::string error;
    // The error text is discarded; only Delivered counts as success.
    return sendInstanceRequest(socketPath, InstanceRequest::Show, error) == SendResult::Delivered;
}

} // namespace quillex::ui
