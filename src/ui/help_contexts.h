#pragma once

#include "gateway/help_context.h"

#include <string_view>

namespace quillex::ui {

// The help's pages, in the order of its table of contents, and the context
// number (gateway/help_context.h) by which dialogs open one of them.
struct HelpTopic {
    std::string_view file;
    int context; // 0: reached from the contents only
};

inline constexpr HelpTopic kHelpTopics[] = {
    {"index.html", kHelpContents},
    {"ueberblick.html", 0},
    {"erste-schritte.html", kHelpAfterWelcome},
    {"scripte.html", kHelpScriptUpload},
    {"mailprogramme.html", kHelpMailPrograms},
    {"einstellungen.html", kHelpSettings},
    {"proxy-socks.html", 0},
    {"ports.html", 0},
    {"programmfenster.html", 0},
    {"logdatei.html", 0},
    {"fehlersuche.html", 0},
};

// The page of a context number; the contents for a number no page has.
std::string_view helpPageFor(int context);

} // namespace quillex::ui
