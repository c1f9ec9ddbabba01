/*
 * Builds a shot of each settings tab and each welcome-wizard step, all using one shared Backing
 * created on first use. Each factory constructs its widget with sample data and queues a
 * zero-delay timer. The timer switches to the wanted page once the event loop runs, which is after
 * the tool has shown the widget. Because the widget is the timer's context object, the timer does
 * not fire once the widget is gone.
 */
#include "gateway/first_start_setup.h"
#include "platform/registry_hive.h"
#include "settings/registry_settings.h"
#include "shots/shot.h"
#include "support/recording_presenter.h"
#include "ui/account_grid.h"
#include "ui/settings_dialog.h"
#include "ui/welcome_wizard.h"

#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>

namespace quillex::test {
namespace {

// What the dialogs work on, made once in the tool's scratch home.
struct Backing {
    // Declaration order matters: settings and mailClients take the hive and presenter above them,
    // and setup takes both of those, so each member must follow what it uses.
    RegistryHive hive{RegistryHive::defaultPath()};
    RecordingPresenter presenter;
    RegistrySettings settings{hive, &presenter};
    // The predicate answers false for every family.
    MailClientContext mailClients{hive, presenter, [](MailProgramFamily) { return false; }};
    FirstStartSetup setup{settings, mailClients, [](int) {}};
};

Backing& backing()
{
    static Backing instance;
    return instance;
}

SettingsChoices sampleChoices()
{
    // Autostart is on with ports 110 and 25, a manual proxy with sample credentials, and an empty
    // SOCKS server on 1080.
    SettingsChoices c;
    c.autoStart = true;
    c.pop3ServerPort = 110;
    c.smtpServerPort = 25;
    c.maxLogFileSize = 1;
    c.proxySettings = {ProxySetting::Manual, "proxy.firma.example", 3128, "mmuster", "geheim"};
    c.socksSettings = {"", 1080, "", "", 0, 0};
    return c;
}

// Showing opens the first page; the page of the picture is chosen once shown.
Shot settingsPage(const char* file, int page)
{
    return {file, [page] {
                auto dialog = std::make_unique<ui::SettingsDialog>(backing().presenter);
                dialog->setChoices(sampleChoices());
                ui::SettingsDialog* shown = dialog.get();
                QTimer::singleShot(0, shown, [shown, page] {
                    shown->findChild<QTabWidget*>(QStringLiteral("PC"))->setCurrentIndex(page);
                    // On the mail-programs tab, cell (1, 3) is ticked so the grid shows one
                    // choice.
                    if (page == 2)
                        shown->accountGrid().setCellChecked(1, 3, true);
                });
                return std::unique_ptr<QWidget>(std::move(dialog));
            }};
}

Shot welcomePage(const char* file, int page)
{
    return {file, [page] {
                auto wizard = std::make_unique<ui::WelcomeWizard>(backing().setup);
                ui::WelcomeWizard* shown = wizard.get();
                QTimer::singleShot(0, shown, [shown, page] {
                    // next() is called page times, so step 3 is reached by passing through steps 1
                    // and 2.
                    for (int i = 0; i < page; ++i)
                        shown->next();
                });
                return std::unique_ptr<QWidget>(std::move(wizard));
            }};
}

} // namespace

std::vector<Shot> settingsShots()
{
    return {
        settingsPage("settings_general.png", 0),       settingsPage("settings_script_upload.png", 1),
        settingsPage("settings_mail_programs.png", 2), settingsPage("settings_proxy.png", 3),
        welcomePage("welcome_1_start.png", 0),         welcomePage("welcome_2_script_upload.png", 1),
        welcomePage("welcome_3_mail_programs.png", 2), welcomePage("welcome_4_done.png", 3),
    };
}

} // namespace quillex::test
