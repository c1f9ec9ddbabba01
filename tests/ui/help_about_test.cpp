/*
 * Tests the help window and the about dialog against the help pages in the source tree. Context
 * numbers must open their pages, unknown ones the contents, and a missing folder must show a
 * notice. Every page on disk must be listed with a title, and every local link and anchor must
 * resolve. The about facts must name the version, the library versions, both file paths and the
 * licence, and the dialog must show them all.
 */
#include "ui/about_dialog.h"
#include "ui/help_contexts.h"
#include "ui/help_window.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTextBrowser>
#include <filesystem>

namespace quillex::ui {
namespace {

// The help pages are read straight from the source tree, so the test sees the files that ship.
const QString kHelpFolder = QStringLiteral(QUILLEX_SOURCE_DIR "/help");

// Reads the whole page as UTF-8; a file that cannot be opened fails the test and yields empty
// text.
QString pageText(const QString& file)
{
    QFile page(QDir(kHelpFolder).filePath(file));
    EXPECT_TRUE(page.open(QIODevice::ReadOnly)) << file.toStdString();
    return QString::fromUtf8(page.readAll());
}

TEST(Help, ContextNumbersOpenTheirPages)
{
    HelpWindow help(kHelpFolder);
    // 12345 has no page and must fall back to index.html.
    const struct {
        int context;
        const char* page;
    } rows[] = {
        {kHelpContents, "index.html"}, {40, "erste-schritte.html"}, {60, "mailprogramme.html"},
        {61, "scripte.html"},          {95, "einstellungen.html"},  {12345, "index.html"},
    };
    for (const auto& row : rows) {
        help.showContext(row.context);
        EXPECT_TRUE(help.isVisible());
        EXPECT_EQ(help.currentPage().toStdString(), row.page) << row.context;
        ASSERT_NE(help.topics()->currentItem(), nullptr) << row.context;
        // The selected topic stores its file name under Qt::UserRole, and it must match the page
        // shown.
        EXPECT_EQ(help.topics()->currentItem()->data(Qt::UserRole).toString().toStdString(), row.page);
        EXPECT_TRUE(help.windowTitle().startsWith(QStringLiteral("Quillex - Hilfe - ")));
    }
    help.showContents();
    EXPECT_EQ(help.currentPage().toStdString(), "index.html");
}

TEST(Help, AMissingPageSaysSo)
{
    // With a folder that does not exist, the browser shows a notice instead of staying blank.
    HelpWindow help(QStringLiteral("/nonexistent/help"));
    help.showContext(40);
    EXPECT_TRUE(help.browser()->toPlainText().contains(QStringLiteral("Hilfeseite nicht gefunden")));
}

// Every page is listed, has a title, and every link to another page or to an
// anchor leads somewhere.
TEST(Help, PagesAreCompleteAndTheirLinksResolve)
{
    QStringList listed;
    for (const HelpTopic& topic : kHelpTopics)
        listed << QString::fromLatin1(topic.file.data(), static_cast<int>(topic.file.size()));
    const QStringList onDisk = QDir(kHelpFolder).entryList({QStringLiteral("*.html")}, QDir::Files);
    // Every HTML file on disk must be listed; a listed file that is missing fails later, when
    // pageText tries to open it.
    for (const QString& file : onDisk)
        EXPECT_TRUE(listed.contains(file)) << file.toStdString() << " is not in the contents";

    // Captures the value of each href; static, so each pattern is compiled only once.
    static const QRegularExpression link(QStringLiteral("href=\"([^\"]*)\""));
    static const QRegularExpression title(QStringLiteral("<title>[^<]+</title>"));
    for (const QString& file : listed) {
        const QString text = pageText(file);
        EXPECT_TRUE(title.match(text).hasMatch()) << file.toStdString();
        for (auto it = link.globalMatch(text); it.hasNext();) {
            const QString target = it.next().captured(1);
            // Only links inside the help are checked; web and mail links are skipped.
            if (target.startsWith(QStringLiteral("http://")) ||
                target.startsWith(QStringLiteral("https://")) || target.startsWith(QStringLiteral("mailto:")))
                continue;
            // "a.html#x" splits into page "a.html" and anchor "x"; "#x" gives an empty page, which
            // means the same file.
            const QString page = target.section(QLatin1Char('#'), 0, 0);
            const QString anchor = target.section(QLatin1Char('#'), 1);
            const QString linked = page.isEmpty() ? file : page;
            // Style sheets need only exist; they have no title or anchors.
            if (linked.endsWith(QStringLiteral(".css"))) {
                EXPECT_TRUE(QFile::exists(QDir(kHelpFolder).filePath(linked))) << linked.toStdString();
                continue;
            }
            EXPECT_TRUE(listed.contains(linked))
                << file.toStdString() << " links to " << target.toStdString();
            // The anchor is looked up only in a listed page, so a missing page is not reported
            // twice.
            if (!anchor.isEmpty() && listed.contains(linked)) {
                EXPECT_TRUE(pageText(linked).contains(QStringLiteral("id=\"%1\"").arg(anchor)))
                    << file.toStdString() << " links to " << target.toStdString();
            }
        }
    }
}

TEST(About, NamesVersionLibrariesFilesAndLicence)
{
    const AboutFacts facts =
        aboutFacts("/home/u/.local/share/Quillex/quillex.log", "/home/u/.config/quillex/registry.db");
    EXPECT_EQ(facts.version, QUILLEX_VERSION);
    // rfind(prefix, 0) == 0 tests whether the text starts with the prefix, so "6.x" passes and
    // "5.x" fails.
    EXPECT_EQ(facts.qt.rfind("6.", 0), 0u);
    EXPECT_EQ(facts.openssl.rfind("3.", 0), 0u) << facts.openssl;
    EXPECT_FALSE(facts.curl.empty());
    EXPECT_EQ(facts.sqlite.rfind("3.", 0), 0u) << facts.sqlite;

    AboutDialog about(facts);
    QStringList texts;
    for (const QLabel* label : about.findChildren<QLabel*>())
        texts << label->text();
    const QString all = texts.join(QLatin1Char('\n'));
    // Each fact must appear in the text of at least one label.
    for (const std::string& fact : {facts.qt, facts.openssl, facts.curl, facts.sqlite, facts.logFile,
                                    facts.settingsFile, "Version " + facts.version})
        EXPECT_TRUE(all.contains(QString::fromStdString(fact))) << fact;
    EXPECT_TRUE(all.contains(QStringLiteral("MIT-Lizenz")));
    EXPECT_TRUE(AboutDialog::licenceText().startsWith(QStringLiteral("MIT License")));
    EXPECT_EQ(about.licenceView()->toPlainText(), AboutDialog::licenceText());
}

} // namespace
} // namespace quillex::ui
