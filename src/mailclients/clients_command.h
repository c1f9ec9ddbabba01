#pragma once

#include "mailclients/mail_program.h"
#include "platform/message_box.h"

#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

// "quillexctl clients": redirects the chosen mail programs to the local
// servers, or gives them their servers back, on the hive file given.
namespace quillex {

// args are the words after "clients":
//   install PROGRAM…, deinstall PROGRAM…  (outlook-express, outlook, mozilla,
//                                          windows-mail, windows-live-mail)
//   deinstall-all
// Notices go through the presenter. Returns 0 when done, 1 when the hive
// cannot be used or an operation failed (message on err), 2 for a call it
// does not understand (usage on err), 3 when a mail program still ran after
// the request to end it, so that its accounts were left as they were (the
// presenter said so; the other programs were worked on).
int runClientsCommand(const std::vector<std::string>& args, const std::filesystem::path& hiveFile,
                      MessagePresenter& presenter, std::ostream& out, std::ostream& err,
                      RunningCheck isRunning = isMailProgramRunning);

} // namespace quillex
