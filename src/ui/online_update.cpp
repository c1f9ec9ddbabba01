/*
 * Runs one update check at a time: start() creates the UpdateCheck, a delayed progress dialog and
 * a worker thread that calls run() and queues the outcome back to done() on this object's thread.
 * done() joins the thread, drops the check and the dialog, records the outcome and shows its text
 * through the presenter. Cancelling only aborts the check; the thread still ends through done().
 */
#include "ui/online_update.h"

#include "platform/date_time.h"
#include "platform/message_box.h"
#include "settings/registry_settings.h"

#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

namespace quillex::ui {

OnlineUpdate::OnlineUpdate(RegistrySettings& settings, MessagePresenter& presenter, QWidget* progressParent,
                           QObject* parent)
    : QObject(parent), m_settings(settings), m_presenter(presenter), m_progressParent(progressParent)
{}

OnlineUpdate::~OnlineUpdate()
{
    // The check is aborted and the thread joined before members go, since the thread uses this
    // object and the check; the queued done() is then dropped with the object.
    if (m_thread.joinable()) {
        m_check->abort();
        m_thread.join();
    }
    delete m_progress;
}

void OnlineUpdate::start()
{
    // running() stays true from start() until done() joins the thread.
    if (running()) {
        if (m_progress) {
            m_progress->show();
            m_progress->raise();
        }
        return;
    }
    m_check = std::make_unique<UpdateCheck>(updateRequestFrom(m_settings));

    m_progress = new QProgressDialog(QStringLiteral("Suche nach Updates für Quillex..."),
                                     QStringLiteral("Abbrechen"), 0, 0, m_progressParent);
    m_progress->setWindowTitle(
        QString::fromUtf8(kUpdateCaption.data(), static_cast<int>(kUpdateCaption.size())));
    m_progress->setMinimumDuration(progressDelayMs);
    m_progress->setAutoClose(false);
    m_progress->setAutoReset(false);
    m_progress->setMinimumWidth(340);
    connect(m_progress, &QProgressDialog::canceled, this, &OnlineUpdate::cancel);
    // Shown only when the check takes a while, so a quick answer does not flash a box.
    QTimer::singleShot(progressDelayMs, m_progress, [progress = m_progress] {
        progress->show();
        progress->raise();
    });

    UpdateCheck* check = m_check.get();
    // The thread keeps a raw pointer; m_check stays alive until done() has joined it.
    m_thread = std::thread([this, check] {
        UpdateOutcome outcome = check->run();
        // Back on the owner's thread; dropped with the object if it is gone by then.
        QMetaObject::invokeMethod(
            this, [this, outcome] { done(outcome); }, Qt::QueuedConnection);
    });
}

void OnlineUpdate::cancel()
{
    if (m_check)
        m_check->abort();
}

void OnlineUpdate::done(const UpdateOutcome& outcome)
{
    if (m_thread.joinable())
        m_thread.join();
    m_check.reset();
    if (m_progress) {
        // Disconnected first so no canceled signal reaches cancel() while the dialog is torn down.
        m_progress->disconnect(this);
        m_progress->hide();
        m_progress->deleteLater();
        m_progress = nullptr;
    }
    m_lastOutcome = outcome;
    recordUpdateOutcome(m_settings, outcome, now());
    // Every outcome is recorded and stored; only a cancelled check shows no message.
    if (outcome.kind != UpdateOutcome::Kind::Cancelled)
        messageBox(m_presenter, outcome.text, std::string(kUpdateCaption), outcome.msgKind);
    emit finished();
}

} // namespace quillex::ui
