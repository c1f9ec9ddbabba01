// Stand-ins until the file stores arrive: they find no accounts.
#include "mailclients/file_store_operations.h"

namespace quillex {

void installMozillaFilter(MailClientContext&) {}
void deinstallMozillaFilter(MailClientContext&, bool) {}
void installWMFilter(MailClientContext&) {}
void deinstallWMFilter(MailClientContext&) {}
void installWLMFilter(MailClientContext&) {}
void deinstallWLMFilter(MailClientContext&) {}

} // namespace quillex
