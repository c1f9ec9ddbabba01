#pragma once

#include "net/update_check.h"

#include <QObject>
#include <QPointer>
#include <QProgressDialog>
#include <memory>
#include <optional>
#include <thread>

class QWidget;

namespace quillex {
class MessagePresenter;
class RegistrySettings;
} // namespace quillex

namespace quillex::ui {

// "Online-Update...": runs the update check on a thread of its own, so the
// window stays responsive, then records LastUpdate (when the check got an
// answer) and shows what it found through the presenter. A check that takes
// longer than a moment shows a progress box whose "Abbrechen" ends it
// without a message.
class OnlineUpdate : public QObject {
    Q_OBJECT
public:
    // Settings and presenter must outlive this object; progressParent may be null.
    OnlineUpdate(RegistrySettings& settings, MessagePresenter& presenter, QWidget* progressParent = nullptr,
                 QObject* parent = nullptr);
    // Ends a check in flight at once and waits for its thread.
    ~OnlineUpdate() override;

    // Starts a check; while one runs, a second request only shows the progress box.
    void start();
    bool running() const { return m_thread.joinable(); }
    // The outcome of the last finished check.
    const std::optional<UpdateOutcome>& lastOutcome() const { return m_lastOutcome; }

    // After this long the progress box appears.
    static constexpr int progressDelayMs = 800;

signals:
    // After the message was shown (or the check was cancelled).
    void finished();

private:
    void done(const UpdateOutcome& outcome);
    void cancel();

    RegistrySettings& m_settings;
    MessagePresenter& m_presenter;
    QPointer<QWidget> m_progressParent;
    std::unique_ptr<UpdateCheck> m_check;
    std::thread m_thread;
    QPointer<QProgressDialog> m_progress;
    std::optional<UpdateOutcome> m_lastOutcome;
};

} // namespace quillex::ui
