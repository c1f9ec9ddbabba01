#pragma once

#include "ui/app_core.h"

#include <QWidget>

class QLabel;
class QMenu;
class QToolButton;

namespace quillex::ui {

class AppActions;

// The main window: a ribbon page "Start" with the groups "Konfiguration",
// "Ansicht" and "Hilfe", the round "Datei" button with the application menu,
// and the two group boxes with the servers' state and statistics. It decides
// nothing itself: the title bar's close and minimise buttons and each showing
// become signals for the controller.
class MainWindow final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 784;
    static constexpr int kClientHeight = 319;

    explicit MainWindow(AppActions& actions, QWidget* parent = nullptr);

    void showStatus(const StatusTexts& texts);
    // Set when the program ends: closing then really closes.
    void setQuitting(bool quitting) { m_quitting = quitting; }

    QMenu* applicationMenu() const { return m_appMenu; }
    QToolButton* fileButton() const { return m_fileButton; }

signals:
    void closeClicked();    // close button, Alt+F4: the window is not closed
    void minimizeClicked(); // the window went to the minimised state
    void shown();           // each time the window becomes visible

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* makeRibbon(AppActions& actions);
    QWidget* makeServerBox(const QString& caption, const QString& countCaption, const QString& prefix);

    QMenu* m_appMenu = nullptr;
    QToolButton* m_fileButton = nullptr;
    bool m_quitting = false;
};

} // namespace quillex::ui
