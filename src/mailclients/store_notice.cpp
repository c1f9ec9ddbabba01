#include "mailclients/store_notice.h"

namespace quillex {
namespace {

void showIfRunning(MailClientContext& ctx, const StoreNotice& notice, bool changed)
{
    if (changed && ctx.isRunning(notice.family))
        messageBox(ctx.presenter, notice.text, {}, notice.kind, MsgButtons::Ok);
}

} // namespace

void runWithStoreNotice(MailClientContext& ctx, const StoreNotice& notice,
                        const std::function<void(bool& changed)>& walk)
{
    bool changed = false;
    try {
        walk(changed);
    } catch (...) {
        showIfRunning(ctx, notice, changed);
        throw;
    }
    showIfRunning(ctx, notice, changed);
}

} // namespace quillex
