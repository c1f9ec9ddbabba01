#pragma once

#include "gateway/mail_header.h"

#include <string>
#include <vector>

namespace quillex {

// The web host's mail function takes its recipients from the To list it is
// given and the Cc and Bcc lines of the header. So: recipients named in Cc or
// Bcc leave the envelope (the header carries them), recipients named nowhere
// become a Bcc line, and the To line leaves the header (the envelope, which
// becomes the function's To list, carries its recipients).
// rcpts are lower-case envelope recipients; header was parsed from message.
void rewriteForPhpMail(std::string& message, std::vector<std::string>& rcpts, const MailHeaderInfo& header);

} // namespace quillex
