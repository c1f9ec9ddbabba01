/*
 * Tests the settings dialog the way a user meets it: its four pages, labels and ranges, the
 * enabling rules of the proxy and SOCKS controls, number entry, tab order, help requests, the ways
 * to close it, and the hand-off to the upload wizard. Each test starts from sampleChoices, loaded
 * by setChoices into a shown dialog, and reads the results back through choices. Controls are
 * found by object name. showPage and click act through the tab bar and the buttons as a user
 * would. installWizard replaces the wizard with a lambda that records its input and returns a
 * fixed result. The recording presenter captures every question and also supplies the answers to
 * them.
 */
#include "dialog_input.h"
#include "grid_input.h"
#include "support/recording_presenter.h"
#include "ui/account_grid.h"
#include "ui/settings_dialog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>

namespace quillex {
namespace {

using test::child;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ui::SettingsDialog;

// The exact question text compared when a wizard run would be thrown away, including the \r\n
// pairs.
const std::string kDiscardQuestion =
    "Die Script-Konfiguration wurde geändert, zur Übernahme der Daten müssen Sie hier in dem Dialog auf "
    "\"OK\" klicken.\r\n\r\nMöchten Sie die Änderungen wirklich verwerfen?";

// Fills every group with values that are not defaults, so a control that fails to load or return a
// field shows up as a mismatch. The manual proxy and the SOCKS login leave every proxy and SOCKS
// field usable, which TabOrderFollowsTheFields relies on.
SettingsChoices sampleChoices()
{
    SettingsChoices c;
    c.script.scriptURL = "https://web.example/quillex/";
    c.script.scriptPassword = "sicher123";
    c.script.smtpServerUseSMTP = true;
    c.script.fileUploadSettings.ftpServer = "ftp.web.example";
    c.autoStart = true;
    c.pop3ServerPort = 1110;
    c.smtpServerPort = 2525;
    c.maxLogFileSize = 5;
    c.proxySettings = {ProxySetting::Manual, "proxy.example", 3128, "ida", "geheim"};
    c.socksSettings = {"socks.example", 1081, "otto", "s3cret", 2, 1};
    return c;
}

class SettingsDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Loads the sample before showing, then waits until the window is exposed so that clicks
        // and key presses reach it.
        dialog.setChoices(sampleChoices());
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    }

    // Looks up a child of the dialog by its object name and type.
    template <class T> T& find(const char* name) { return child<T>(dialog, name); }
    void click(const char* name)
    {
        QAbstractButton& button = find<QAbstractButton>(name);
        // Push buttons take a plain mouse click; every other button goes through
        // test::clickGlyphOf.
        if (qobject_cast<QPushButton*>(&button))
            QTest::mouseClick(&button, Qt::LeftButton);
        else
            test::clickGlyphOf(button);
    }
    void showPage(int page)
    {
        // Clicks the centre of the tab itself rather than setting currentIndex, so the page change
        // goes through the tab bar as a user's click would.
        QTabBar* bar = find<QTabWidget>("PC").tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(page).center());
    }

    // Simulates the upload wizard behind the button: records what it was
    // started with and reports a successful run, or Cancel.
    void installWizard(std::optional<UploadWizardResult> result)
    {
        // Result is captured by value, so every call returns the same outcome.
        dialog.setUploadWizard([this, result](QWidget* parent, const UploadWizardInput& input) {
            // The wizard must be opened with the dialog as its parent.
            EXPECT_EQ(parent, &dialog);
            wizardInputs.push_back(input);
            return result;
        });
    }
    // A successful manual-path run that drops the FTP data. manualDomain and domain differ, so a
    // test can tell which one the dialog takes as the script URL.
    static UploadWizardResult manualRun()
    {
        UploadWizardResult r;
        r.saveFileUploadSettings = false;
        r.manualUpload = true;
        r.manualDomain = "https://manual.example/";
        r.domain = "https://ftp-path.example/";
        r.scriptPassword = "neues-passwort";
        r.smtpServerUseSMTP = false;
        return r;
    }

    test::RecordingPresenter presenter;
    SettingsDialog dialog{presenter};
    std::vector<UploadWizardInput> wizardInputs;
};

TEST_F(SettingsDialogTest, PagesControlsAndTexts)
{
    EXPECT_EQ(dialog.windowTitle(), "Einstellungen");
    QTabWidget& pages = find<QTabWidget>("PC");
    ASSERT_EQ(pages.count(), 4);
    EXPECT_EQ(pages.tabText(0), "Allgemein");
    EXPECT_EQ(pages.tabText(1), "Script-Upload");
    EXPECT_EQ(pages.tabText(2), "E-Mail-Programm");
    EXPECT_EQ(pages.tabText(3), "Proxy-Server/Socks-Server");
    EXPECT_EQ(pages.currentIndex(), 0);

    EXPECT_EQ(find<QCheckBox>("AutostartChkBox").text(), "Quillex bei jeder Anmeldung am Desktop ausführen");
    struct Range {
        const char* name;
        int minimum, maximum;
        const char* label;
    };
    // Each spin box is checked for its range and for the label bound to it, found through labelOf.
    for (const Range& r : {Range{"POP3PortEdit", 1, 65535, "Port des POP3-Servers (Standard 110):"},
                           Range{"SMTPPortEdit", 1, 65535, "Port des SMTP-Servers (Standard 25):"},
                           Range{"MaxLogFileSizeEdit", 1, 1048575, "Maximale Größe der Log-Datei:"},
                           Range{"ProxyPort", 1, 65535, "Port:"}, Range{"SocksPort", 1, 65535, "Port:"}}) {
        QSpinBox& edit = find<QSpinBox>(r.name);
        EXPECT_EQ(edit.minimum(), r.minimum) << r.name;
        EXPECT_EQ(edit.maximum(), r.maximum) << r.name;
        ASSERT_NE(test::labelOf(dialog, edit), nullptr) << r.name;
        EXPECT_EQ(test::labelOf(dialog, edit)->text(), r.label);
    }
    for (const auto& [name, label] : std::vector<std::pair<const char*, const char*>>{
             {"ProxyServer", "Proxy-Server:"},
             {"ProxyUserName", "Proxy-Benutzername:"},
             {"ProxyPassword", "Proxy-Passwort:"},
             {"SocksVersionCB", "Socks-Server-Version:"},
             {"SocksHostnameEdit", "Socks-Server:"},
             {"SocksUserNameEdit", "Benutzername:"},
             {"SocksPasswordEdit", "Passwort:"},
             {"POP3ServerInst", "Quillex automatisch einrichten für:"}}) {
        QWidget& control = find<QWidget>(name);
        ASSERT_NE(test::labelOf(dialog, control), nullptr) << name;
        EXPECT_EQ(test::labelOf(dialog, control)->text(), label);
    }
    // These labels are checked only by their text, wherever they sit in the dialog.
    const QStringList labels = test::labelTexts(dialog);
    for (const char* text :
         {"Hinweis: Nach Änderung der Ports müssen Sie Quillex beenden und neu starten.", "MByte",
          "Mit Hilfe des Assistenten können die notwendigen PHP-Scripte eingerichtet und auf Ihre Webseite "
          "übertragen werden.",
          "Ein Proxy-Server könnte für den Zugriff auf das Internet, besonders in Firmennetzwerken, "
          "notwendig "
          "sein."})
        EXPECT_TRUE(labels.contains(QString::fromUtf8(text))) << text;
    // The note holds an HTML link whose text is Hilfe; HelpButtonAndLinkAskForTheirTopics
    // exercises what it does.
    EXPECT_THAT(find<QLabel>("AccountNote").text().toStdString(), ::testing::HasSubstr(">Hilfe</a>"));

    EXPECT_EQ(find<QPushButton>("ScriptUploadWizardBtn").text(), "Script-Upload Assistenten öffnen...");
    EXPECT_EQ(find<QRadioButton>("NoProxyRB").text(), "Keinen Proxy-Server verwenden");
    EXPECT_EQ(find<QRadioButton>("UseWinInetRB").text(), "Einstellungen des Systems übernehmen");
    EXPECT_EQ(find<QRadioButton>("ManProxyRB").text(), "Einstellungen manuell angeben:");
    EXPECT_EQ(find<QRadioButton>("SocksNoAuthenticationRB").text(), "keine Authentifizierung");
    EXPECT_EQ(find<QRadioButton>("SocksAuthenticationRB").text(), "Authentifizierung notwendig:");
    QComboBox& versions = find<QComboBox>("SocksVersionCB");
    ASSERT_EQ(versions.count(), 4);
    EXPECT_EQ(versions.itemText(0), "keinen verwenden");
    EXPECT_EQ(versions.itemText(1), "Socks 4");
    EXPECT_EQ(versions.itemText(2), "Socks 4A");
    EXPECT_EQ(versions.itemText(3), "Socks 5");
    // Not editable, so only the four listed versions can be chosen.
    EXPECT_FALSE(versions.isEditable());
    EXPECT_EQ(find<QLineEdit>("ProxyPassword").echoMode(), QLineEdit::Password);
    EXPECT_EQ(find<QLineEdit>("SocksPasswordEdit").echoMode(), QLineEdit::Password);
    EXPECT_EQ(find<QPushButton>("OKBtn").text(), "OK");
    EXPECT_TRUE(find<QPushButton>("OKBtn").isDefault());
    EXPECT_EQ(find<QPushButton>("CancelBtn").text(), "Abbrechen");
    EXPECT_EQ(find<QPushButton>("HelpBtn").text(), "Hilfe");
    // Counts every group box in the dialog, on all pages.
    EXPECT_EQ(dialog.findChildren<QGroupBox*>().size(), 2);
}

TEST_F(SettingsDialogTest, GivesBackWhatItWasFilledWith)
{
    const SettingsChoices in = sampleChoices();
    const SettingsChoices out = dialog.choices();
    EXPECT_EQ(out.script, in.script);
    EXPECT_EQ(out.autoStart, in.autoStart);
    EXPECT_EQ(out.pop3ServerPort, in.pop3ServerPort);
    EXPECT_EQ(out.smtpServerPort, in.smtpServerPort);
    EXPECT_EQ(out.maxLogFileSize, in.maxLogFileSize);
    EXPECT_EQ(out.proxySettings, in.proxySettings);
    EXPECT_EQ(out.socksSettings, in.socksSettings);
    EXPECT_EQ(find<QSpinBox>("POP3PortEdit").text(), "1110");
    EXPECT_EQ(find<QLineEdit>("ProxyServer").text(), "proxy.example");
}

TEST_F(SettingsDialogTest, ASocksVersionOutsideTheListOpensAsNone)
{
    // The values lie below, just past and far past the last index, 3. Each must open as the first
    // entry and come back as version 0.
    for (const int stored : {-1, 4, 99}) {
        SettingsChoices in = sampleChoices();
        in.socksSettings.version = stored;
        dialog.setChoices(in);
        EXPECT_EQ(find<QComboBox>("SocksVersionCB").currentText(), "keinen verwenden") << stored;
        // The fallback also changes what choices returns, so the out-of-range value is not written
        // back.
        EXPECT_EQ(dialog.choices().socksSettings.version, 0);
    }
}

// The proxy fields are usable exactly when "manual" is chosen: as stored
// when the dialog opens, and after each click.
TEST_F(SettingsDialogTest, ProxyRule)
{
    // Collects the four manual-proxy fields plus the port's label in a fixed order, so one vector
    // comparison checks all five.
    auto manualFieldsEnabled = [&] {
        std::vector<bool> enabled;
        for (const char* name : {"ProxyServer", "ProxyPort", "ProxyUserName", "ProxyPassword"})
            enabled.push_back(find<QWidget>(name).isEnabled());
        enabled.push_back(test::labelOf(dialog, find<QWidget>("ProxyPort"))->isEnabled());
        return enabled;
    };
    const std::vector<bool> on(5, true), off(5, false);
    struct Stored {
        ProxySetting setting;
        const char* checked;
        bool enabled;
    };
    // Each stored setting must check its own radio button and set the enabling to match, with no
    // click involved.
    for (const Stored& s : {Stored{ProxySetting::NoProxy, "NoProxyRB", false},
                            Stored{ProxySetting::WinINet, "UseWinInetRB", false},
                            Stored{ProxySetting::Manual, "ManProxyRB", true}}) {
        SettingsChoices in = sampleChoices();
        in.proxySettings.proxySetting = s.setting;
        dialog.setChoices(in);
        EXPECT_TRUE(find<QRadioButton>(s.checked).isChecked());
        EXPECT_EQ(manualFieldsEnabled(), s.enabled ? on : off) << s.checked;
    }
    // Page 3 holds the proxy and SOCKS controls.
    showPage(3);
    click("NoProxyRB");
    EXPECT_EQ(manualFieldsEnabled(), off);
    EXPECT_EQ(dialog.choices().proxySettings.proxySetting, ProxySetting::NoProxy);
    click("ManProxyRB");
    EXPECT_EQ(manualFieldsEnabled(), on);
    click("UseWinInetRB");
    EXPECT_EQ(manualFieldsEnabled(), off);
    EXPECT_EQ(dialog.choices().proxySettings.proxySetting, ProxySetting::WinINet);
}

TEST_F(SettingsDialogTest, SocksRule)
{
    auto credentialsEnabled = [&] {
        return find<QWidget>("SocksUserNameEdit").isEnabled() &&
               find<QWidget>("SocksPasswordEdit").isEnabled();
    };
    // Both checks are needed, because one field enabled and the other disabled satisfies neither.
    auto credentialsDisabled = [&] {
        return !find<QWidget>("SocksUserNameEdit").isEnabled() &&
               !find<QWidget>("SocksPasswordEdit").isEnabled();
    };
    // The sample stores a SOCKS login, so both fields start usable.
    EXPECT_TRUE(credentialsEnabled());
    SettingsChoices in = sampleChoices();
    in.socksSettings.authentication = 0;
    dialog.setChoices(in);
    EXPECT_TRUE(find<QRadioButton>("SocksNoAuthenticationRB").isChecked());
    EXPECT_TRUE(credentialsDisabled());
    showPage(3);
    click("SocksAuthenticationRB");
    EXPECT_TRUE(credentialsEnabled());
    EXPECT_EQ(dialog.choices().socksSettings.authentication, 1);
    click("SocksNoAuthenticationRB");
    EXPECT_TRUE(credentialsDisabled());
    EXPECT_EQ(dialog.choices().socksSettings.authentication, 0);
}

// Leaving the proxy server field trims it; "manual" without a server goes
// out as no proxy, to the settings and to the upload wizard alike.
TEST_F(SettingsDialogTest, ProxyServerTrimmedAndManualWithoutServerMeansNone)
{
    showPage(3);
    QLineEdit& server = find<QLineEdit>("ProxyServer");
    // Tab moves focus out of the field, and leaving it is what trims the text.
    test::typeOver(server, "  proxy.other.example  ");
    QTest::keyClick(&server, Qt::Key_Tab);
    EXPECT_EQ(server.text(), "proxy.other.example");
    EXPECT_EQ(dialog.choices().proxySettings.proxyServer, "proxy.other.example");

    // Only spaces, which trim to an empty server.
    test::typeOver(server, "   ");
    // OK by the Enter key, without leaving the field first.
    EXPECT_EQ(dialog.choices().proxySettings.proxySetting, ProxySetting::NoProxy);
    EXPECT_EQ(dialog.choices().proxySettings.proxyServer, "");
    // A cancelled wizard is enough here, since only its input is checked.
    installWizard(std::nullopt);
    click("ScriptUploadWizardBtn");
    ASSERT_EQ(wizardInputs.size(), 1u);
    EXPECT_EQ(wizardInputs[0].proxySettings.proxySetting, ProxySetting::NoProxy);
}

// The number fields take digits only and nothing beyond their range; a field
// left with something that is no valid number keeps its last value.
TEST_F(SettingsDialogTest, NumberFieldsStayInTheirRanges)
{
    struct Typed {
        const char* field;
        const char* keys;
        int value;
    };
    // Each expected value follows from the field's limits. 99999 stops at 9999 because the fifth
    // digit would pass 65535. 0 is below the minimum of 1, so the sample's 1110 stays. The minus
    // sign and the letters are dropped, leaving 25 and 26. An empty field keeps 2525. 1048576
    // stops at 104857. 0080 reads as 80.
    const Typed cases[] = {
        {"POP3PortEdit", "99999", 9999},
        {"POP3PortEdit", "65535", 65535},
        {"POP3PortEdit", "0", 1110},
        {"SMTPPortEdit", "-25", 25},
        {"SMTPPortEdit", "x2y6", 26},
        {"SMTPPortEdit", "", 2525},
        {"MaxLogFileSizeEdit", "1048576", 104857},
        {"MaxLogFileSizeEdit", "1048575", 1048575},
        {"ProxyPort", "123456", 12345},
        {"SocksPort", "0080", 80},
    };
    for (const Typed& t : cases) {
        // Reloads the sample each time, so every case starts from the stored value it may fall
        // back to.
        dialog.setChoices(sampleChoices());
        QSpinBox& edit = find<QSpinBox>(t.field);
        // Proxy and SOCKS fields sit on page 3, the rest on page 0.
        const int page = QString(t.field).startsWith("Proxy") || QString(t.field).startsWith("Socks") ? 3 : 0;
        find<QTabWidget>("PC").setCurrentIndex(page);
        test::typeOver(edit, QString::fromLatin1(t.keys));
        // Tab leaves the field, which is when an invalid entry falls back to the last value.
        QTest::keyClick(&edit, Qt::Key_Tab);
        const SettingsChoices out = dialog.choices();
        // Picks the field of choices that belongs to the edited control.
        const int value = QString(t.field) == "POP3PortEdit"         ? out.pop3ServerPort
                          : QString(t.field) == "SMTPPortEdit"       ? out.smtpServerPort
                          : QString(t.field) == "MaxLogFileSizeEdit" ? out.maxLogFileSize
                          : QString(t.field) == "ProxyPort"          ? out.proxySettings.proxyPort
                                                                     : out.socksSettings.port;
        EXPECT_EQ(value, t.value) << t.field << " typed " << t.keys;
    }
}

TEST_F(SettingsDialogTest, TabOrderFollowsTheFields)
{
    // Focuses first, then presses Tab steps times, collecting the focused widget's name after each
    // press. The list therefore holds steps + 1 names.
    auto order = [&](const char* first, int steps) {
        find<QWidget>(first).setFocus();
        QStringList names = {test::focusedName()};
        for (int i = 0; i < steps; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            names << test::focusedName();
        }
        return names;
    };
    // On the first page, Tab goes from the last field on to the dialog's buttons.
    EXPECT_EQ(order("AutostartChkBox", 6),
              (QStringList{"AutostartChkBox", "POP3PortEdit", "SMTPPortEdit", "MaxLogFileSizeEdit", "OKBtn",
                           "CancelBtn", "HelpBtn"}));

    showPage(3);
    SettingsChoices in = sampleChoices(); // manual proxy, SOCKS with a login: every field usable
    dialog.setChoices(in);
    EXPECT_EQ(order("ManProxyRB", 10),
              (QStringList{"ManProxyRB", "ProxyServer", "ProxyPort", "ProxyUserName", "ProxyPassword",
                           "SocksVersionCB", "SocksHostnameEdit", "SocksPort", "SocksNoAuthenticationRB",
                           "SocksUserNameEdit", "SocksPasswordEdit"}))
        << "Tab enters a group of radio buttons once; the arrow keys choose within it";

    // Disabled fields are passed over.
    click("NoProxyRB");
    // With no proxy the manual fields are disabled, so the next stop after NoProxyRB is the SOCKS
    // version box.
    EXPECT_EQ(order("NoProxyRB", 1), (QStringList{"NoProxyRB", "SocksVersionCB"}));

    showPage(2);
    test::child<ui::AccountGrid>(dialog, "POP3ServerInst").setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // The grid takes one Tab stop, and the next press reaches the OK button.
    EXPECT_EQ(test::focusedName(), "OKBtn") << "Tab leaves the grid instead of walking its cells";
}

TEST_F(SettingsDialogTest, HelpButtonAndLinkAskForTheirTopics)
{
    // Records each helpRequested emission, with the topic number as its first argument.
    QSignalSpy help(&dialog, &SettingsDialog::helpRequested);
    click("HelpBtn");
    showPage(2);
    // Emits the link signal directly; the number after help: is the topic the dialog passes on,
    // here 60.
    emit find<QLabel>("AccountNote").linkActivated("help:60");
    ASSERT_EQ(help.count(), 2);
    // The Help button asks for topic 95.
    EXPECT_EQ(help.at(0).at(0).toInt(), 95);
    EXPECT_EQ(help.at(1).at(0).toInt(), 60);
    // Asking for help leaves the dialog open.
    EXPECT_TRUE(dialog.isVisible());
}

// Each showing opens on the first page with every program row on "Nichts".
TEST_F(SettingsDialogTest, ShowingOpensOnTheFirstPageWithNothingChosen)
{
    showPage(2);
    auto& grid = test::child<ui::AccountGrid>(dialog, "POP3ServerInst");
    // Clicks column 1 of row 3, which choices reports as Install for mozilla.
    test::clickGlyph(grid, 1, 3);
    EXPECT_EQ(dialog.choices().mailPrograms.mozilla, MailProgramChoice::Install);
    // Cancel hides the dialog; the grid choice must not carry over to the next showing.
    click("CancelBtn");
    EXPECT_FALSE(dialog.isVisible());

    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(find<QTabWidget>("PC").currentIndex(), 0);
    const MailProgramChoices choices = dialog.choices().mailPrograms;
    for (MailProgramChoice c : {choices.outlookExpress, choices.outlook, choices.mozilla, choices.windowsMail,
                                choices.windowsLiveMail})
        EXPECT_EQ(c, MailProgramChoice::Nothing);
    // In each of the five rows only column 3, the Nothing column, is checked.
    for (int row = 1; row <= 5; ++row) {
        EXPECT_TRUE(grid.cellChecked(3, row));
        EXPECT_FALSE(grid.cellChecked(1, row));
        EXPECT_FALSE(grid.cellChecked(2, row));
    }
}

TEST_F(SettingsDialogTest, OkCancelEscapeAndCloseButton)
{
    struct Way {
        const char* name;
        std::function<void()> close;
        int result;
    };
    const Way ways[] = {
        {"OK", [&] { click("OKBtn"); }, QDialog::Accepted},
        {"Enter", [&] { QTest::keyClick(&find<QWidget>("AutostartChkBox"), Qt::Key_Return); },
         QDialog::Accepted},
        {"Cancel", [&] { click("CancelBtn"); }, QDialog::Rejected},
        {"Escape", [&] { QTest::keyClick(&find<QWidget>("AutostartChkBox"), Qt::Key_Escape); },
         QDialog::Rejected},
        {"close button", [&] { dialog.close(); }, QDialog::Rejected},
    };
    for (const Way& way : ways) {
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        // With focus on the check box, Return reaches the default OK button and Escape rejects the
        // dialog.
        find<QWidget>("AutostartChkBox").setFocus();
        way.close();
        EXPECT_FALSE(dialog.isVisible()) << way.name;
        EXPECT_EQ(dialog.result(), way.result) << way.name;
    }
    // No way of closing asks anything while no wizard has run.
    EXPECT_THAT(presenter.shown(), IsEmpty());
}

TEST_F(SettingsDialogTest, WizardButtonNeedsAWizard)
{
    // The button is disabled until a wizard is installed, and installing one enables it.
    EXPECT_FALSE(find<QPushButton>("ScriptUploadWizardBtn").isEnabled());
    installWizard(std::nullopt);
    EXPECT_TRUE(find<QPushButton>("ScriptUploadWizardBtn").isEnabled());
}

// The wizard starts with the script set-up held by the dialog and with the
// proxy and SOCKS controls as they stand, not as they were stored.
TEST_F(SettingsDialogTest, TheWizardStartsFromTheControls)
{
    installWizard(std::nullopt);
    showPage(3);
    test::typeOver(find<QLineEdit>("SocksHostnameEdit"), "socks.other.example");
    // Index 3 is Socks 5, which the wizard must see as version 3.
    find<QComboBox>("SocksVersionCB").setCurrentIndex(3);
    click("SocksNoAuthenticationRB");
    showPage(1);
    click("ScriptUploadWizardBtn");
    ASSERT_EQ(wizardInputs.size(), 1u);
    const UploadWizardInput& input = wizardInputs[0];
    // The proxy controls were not touched, so they match the stored sample, while the SOCKS fields
    // carry the unsaved edits.
    EXPECT_EQ(input.script, sampleChoices().script);
    EXPECT_EQ(input.proxySettings, sampleChoices().proxySettings);
    EXPECT_EQ(input.socksSettings.host, "socks.other.example");
    EXPECT_EQ(input.socksSettings.version, 3);
    EXPECT_EQ(input.socksSettings.authentication, 0);
    // A cancelled wizard leaves everything as it was, and closing asks nothing.
    EXPECT_FALSE(dialog.scriptUploadSettingsChanged());
    click("CancelBtn");
    EXPECT_THAT(presenter.shown(), IsEmpty());
}

// After a successful wizard run, closing without OK asks whether to throw
// the results away; No keeps the dialog open.
TEST_F(SettingsDialogTest, ClosingAfterAWizardRunAsks)
{
    struct Way {
        const char* name;
        std::function<void()> close;
    };
    const Way ways[] = {
        {"Cancel", [&] { click("CancelBtn"); }},
        {"Escape", [&] { QTest::keyClick(&find<QWidget>("PC"), Qt::Key_Escape); }},
        {"close button", [&] { dialog.close(); }},
    };
    // Every run reports success, so scriptUploadSettingsChanged is true before each close.
    installWizard(manualRun());
    for (const Way& way : ways) {
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        showPage(1);
        click("ScriptUploadWizardBtn");
        ASSERT_TRUE(dialog.scriptUploadSettingsChanged());
        // Counts the messages already shown, so the next check sees exactly one new question.
        const auto asked = presenter.shown().size();

        // The answer is queued before the close that asks the question.
        presenter.answerNext(MsgResult::No);
        way.close();
        ASSERT_EQ(presenter.shown().size(), asked + 1) << way.name;
        const auto question = presenter.shown().back();
        EXPECT_EQ(question.text, kDiscardQuestion);
        EXPECT_EQ(question.caption, "Quillex");
        EXPECT_EQ(question.kind, MsgKind::Confirmation);
        EXPECT_EQ(question.buttons, MsgButtons::YesNo);
        EXPECT_TRUE(dialog.isVisible()) << way.name << ": No keeps the dialog open";

        // Yes throws the wizard's results away, and the dialog closes as rejected.
        presenter.answerNext(MsgResult::Yes);
        way.close();
        EXPECT_FALSE(dialog.isVisible()) << way.name;
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
    }
}

// OK after a wizard run asks nothing and hands the wizard's results on: the
// manual path's address, and no FTP data since the user did not keep them.
TEST_F(SettingsDialogTest, OkAfterAWizardRunTakesItsResults)
{
    installWizard(manualRun());
    showPage(1);
    click("ScriptUploadWizardBtn");
    click("OKBtn");
    EXPECT_THAT(presenter.shown(), IsEmpty());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // OK takes the results over, so nothing is left pending.
    EXPECT_FALSE(dialog.scriptUploadSettingsChanged());
    const ScriptSetup script = dialog.choices().script;
    // The manual path's domain wins over the FTP-path domain.
    EXPECT_EQ(script.scriptURL, "https://manual.example/");
    EXPECT_EQ(script.scriptPassword, "neues-passwort");
    EXPECT_FALSE(script.smtpServerUseSMTP);
    // saveFileUploadSettings was false, so the sample's FTP server gives way to the empty upload
    // settings.
    EXPECT_EQ(script.fileUploadSettings, emptyFileUploadSettings());
}

} // namespace
} // namespace quillex
