/*
 * Builds the shots of the main window, the tray menu, four message boxes and the credentials
 * prompt. Each is a factory that the screenshot tool calls one at a time. The action sets are
 * created on the heap and then parented to the widget built from them, so they are freed along
 * with the returned widget. The message boxes are made by ui::makeMessageBox.
 */
#include "shots/shot.h"
#include "ui/app_actions.h"
#include "ui/app_core.h"
#include "ui/credentials_dialog.h"
#include "ui/main_window.h"
#include "ui/message_box_presenter.h"
#include "ui/startup.h"
#include "ui/tray_icon.h"

#include <QAction>
#include <QMessageBox>

namespace quillex::test {
namespace {

std::unique_ptr<QWidget> mainWindow()
{
    auto* actions = new ui::AppActions;
    auto window = std::make_unique<ui::MainWindow>(*actions);
    // The window takes ownership of the actions only after it has been built from them, so they
    // live exactly as long as the window.
    actions->setParent(window.get());
    window->showStatus({{"Bereit", "12.03.2026 08:41:17", "37", "2,4 MB"},
                        {"Bereit", "12.03.2026 09:02:55", "12", "318,6 KB"}});
    return window;
}

std::unique_ptr<QWidget> trayMenu()
{
    auto* actions = new ui::AppActions;
    std::unique_ptr<ui::SideBarMenu> menu = ui::makeTrayMenu(*actions);
    // As with the main window, the menu becomes the parent of the actions once it exists.
    actions->setParent(menu.get());
    // As while the window is hidden: "Anzeigen" on, "Minimieren" off.
    menu->findChild<QAction*>(QStringLiteral("HideItem"))->setEnabled(false);
    return menu;
}

Shot box(const char* file, const std::string& text, const std::string& caption, MsgKind kind,
         MsgButtons buttons)
{
    // Captures by value because the lambda runs later, after box has returned. An empty caption
    // falls back to defaultCaption for the kind, as in the quit and start-error boxes.
    return {file, [=] {
                return std::unique_ptr<QWidget>(ui::makeMessageBox(
                    text, caption.empty() ? defaultCaption(kind) : caption, kind, buttons, nullptr));
            }};
}

} // namespace

std::vector<Shot> coreShots()
{
    return {
        {"main_window.png", mainWindow},
        {"tray_menu.png", trayMenu},
        box("second_instance.png", ui::kAlreadyRunningText, "Quillex", MsgKind::Error, MsgButtons::Ok),
        box("update_reminder.png", ui::kUpdateReminderText, "Quillex", MsgKind::Confirmation,
            MsgButtons::YesNo),
        box("quit_while_connected.png", ui::kMailProgramConnectedText, {}, MsgKind::Confirmation,
            MsgButtons::YesNo),
        box("pop3_start_error.png",
            "Konnte POP3-Server nicht starten, Meldung: \"Address already in use\"\r\r"
            "Stellen Sie in der Konfiguration einen anderen Port ein.",
            {}, MsgKind::Error, MsgButtons::Ok),
        {"credentials_prompt.png",
         [] {
             // Built with a sample script address only; nothing is entered in it.
             return std::make_unique<ui::CredentialsDialog>(
                 QStringLiteral("https://www.example.org/mail/quillex.php"));
         }},
    };
}

} // namespace quillex::test
