/*
 * Scans kHelpTopics in order for a context number's page, the first match winning; unmatched
 * numbers get the first entry.
 */
#include "ui/help_contexts.h"

namespace quillex::ui {

std::string_view helpPageFor(int context)
{
    for (const HelpTopic& topic : kHelpTopics) {
        if (topic.context == context)
            return topic.file;
    }
    return kHelpTopics[0].file;
}

} // namespace quillex::ui
