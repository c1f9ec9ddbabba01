/*
 * Builds the help window: a topic list filled from kHelpTopics in table order and a QTextBrowser
 * rooted at the help folder, with a toolbar for back, forward and contents. Each list item carries
 * its file name in Qt::UserRole, and that name is the key between the list, showPage() and
 * currentPage(). Clicking a topic, the contents button or showContext() goes through showPage(),
 * which loads the file or shows a missing-file notice. The browser's sourceChanged signal then
 * runs pageChanged(), which selects the matching topic and updates the title, whether the page
 * came from the list, a link or the history.
 */
#include "ui/help_window.h"

#include "platform/folders.h"
#include "ui/bring_to_front.h"
#include "ui/help_contexts.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QRegularExpression>
#include <QSplitter>
#include <QStyle>
#include <QTextBrowser>
#include <QToolBar>
#include <QVBoxLayout>

namespace quillex::ui {
namespace {

// A page's title for the list of topics: its <title>, else its file name.
QString pageTitle(const QString& path)
{
    // Only the first 4096 bytes are read, as UTF-8; a <title> beyond them, or a file that cannot
    // be opened, gives the file name instead, while an empty <title></title> gives an empty
    // caption.
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        // Static, so the expression is built once and reused for every page.
        static const QRegularExpression title(QStringLiteral("<title>([^<]*)</title>"),
                                              QRegularExpression::CaseInsensitiveOption);
        const auto match = title.match(QString::fromUtf8(file.read(4096)));
        if (match.hasMatch())
            return match.captured(1).trimmed();
    }
    return QFileInfo(path).fileName();
}

// Takes the icon of the desktop theme when it has the name, else the style's standard pixmap.
QIcon themed(const char* name, QStyle::StandardPixmap fallback, const QWidget& widget)
{
    return QIcon::fromTheme(QString::fromLatin1(name), widget.style()->standardIcon(fallback));
}

} // namespace

// m_folder is set before the pages are listed, since both the titles and the browser's search path
// depend on it.
HelpWindow::HelpWindow(const QString& folder, QWidget* parent)
    : QWidget(parent, Qt::Window), m_folder(folder.isEmpty() ? defaultFolder() : folder),
      m_topics(new QListWidget(this)), m_browser(new QTextBrowser(this))
{
    setWindowTitle(QStringLiteral("Quillex - Hilfe"));
    resize(900, 620);

    // Lets relative links and images inside a page resolve within the help folder.
    m_browser->setSearchPaths({m_folder});
    // Web links go to the desktop's browser instead of replacing the help page.
    m_browser->setOpenExternalLinks(true);
    m_browser->document()->setDocumentMargin(12);
    // Titles are read from disk once, here; a page added or edited later keeps the caption it had
    // at construction.
    for (const HelpTopic& topic : kHelpTopics) {
        const QString file = QString::fromLatin1(topic.file.data(), static_cast<int>(topic.file.size()));
        auto* item = new QListWidgetItem(pageTitle(QDir(m_folder).filePath(file)), m_topics);
        item->setData(Qt::UserRole, file);
    }
    // itemActivated covers Enter and double-click; the itemClicked connection below adds a single
    // click.
    connect(m_topics, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { showPage(item->data(Qt::UserRole).toString()); });
    connect(m_topics, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { showPage(item->data(Qt::UserRole).toString()); });
    // Fires for every navigation, including links and back/forward, so the list and title follow
    // whatever the browser shows.
    connect(m_browser, &QTextBrowser::sourceChanged, this, &HelpWindow::pageChanged);

    auto* tools = new QToolBar(this);
    tools->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    QAction* back =
        tools->addAction(themed("go-previous", QStyle::SP_ArrowBack, *this), QStringLiteral("Zurück"));
    QAction* forward =
        tools->addAction(themed("go-next", QStyle::SP_ArrowForward, *this), QStringLiteral("Vorwärts"));
    QAction* home =
        tools->addAction(themed("go-home", QStyle::SP_DirHomeIcon, *this), QStringLiteral("Inhalt"));
    // Both start disabled and then follow the browser's history through backwardAvailable and
    // forwardAvailable.
    back->setEnabled(false);
    forward->setEnabled(false);
    connect(back, &QAction::triggered, m_browser, &QTextBrowser::backward);
    connect(forward, &QAction::triggered, m_browser, &QTextBrowser::forward);
    // Unlike showContents(), this only changes the page and does not raise the window.
    connect(home, &QAction::triggered, this,
            [this] { showPage(QString::fromLatin1(helpPageFor(kHelpContents).data())); });
    connect(m_browser, &QTextBrowser::backwardAvailable, back, &QAction::setEnabled);
    connect(m_browser, &QTextBrowser::forwardAvailable, forward, &QAction::setEnabled);

    auto* splitter = new QSplitter(this);
    splitter->addWidget(m_topics);
    splitter->addWidget(m_browser);
    // Extra width on resizing goes to the browser, not the topic list.
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({260, 640});
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(tools);
    layout->addWidget(splitter);
}

QString HelpWindow::defaultFolder()
{
    return QString::fromStdString(besideProgram("help"));
}

void HelpWindow::showContents()
{
    showContext(kHelpContents);
}

void HelpWindow::showContext(int context)
{
    const std::string_view page = helpPageFor(context);
    showPage(QString::fromLatin1(page.data(), static_cast<int>(page.size())));
    // Raised after the page is set, so the window comes forward already showing the requested
    // page.
    bringFormToFront(*this);
}

QString HelpWindow::currentPage() const
{
    // The source stays empty until the first setSource(), which gives "" here; otherwise only the
    // file name is returned, without folder or fragment.
    return m_browser->source().isEmpty() ? QString() : QFileInfo(m_browser->source().path()).fileName();
}

void HelpWindow::showPage(const QString& file)
{
    const QString path = QDir(m_folder).filePath(file);
    // A missing file is checked here because setSource() on it would leave an empty view.
    if (!QFileInfo::exists(path)) {
        // A broken installation says so instead of showing an empty page.
        m_browser->setHtml(
            QStringLiteral("<h2>Hilfeseite nicht gefunden</h2><p>Die Datei <code>%1</code> fehlt. "
                           "Bitte installieren Sie Quillex neu.</p>")
                .arg(path.toHtmlEscaped()));
        return;
    }
    // A file URL, so sourceChanged reports a path from which pageChanged() takes the file name.
    m_browser->setSource(QUrl::fromLocalFile(path));
}

void HelpWindow::pageChanged(const QUrl& source)
{
    // Only the file name counts, so a link to ports.html#anchor still selects the ports.html
    // topic.
    const QString page = QFileInfo(source.path()).fileName();
    for (int i = 0; i < m_topics->count(); ++i) {
        QListWidgetItem* item = m_topics->item(i);
        if (item->data(Qt::UserRole).toString() == page) {
            m_topics->setCurrentItem(item);
            setWindowTitle(QStringLiteral("Quillex - Hilfe - %1").arg(item->text()));
            return;
        }
    }
    // A page that no topic has clears the selection; the window title keeps the name of the last
    // listed page.
    m_topics->setCurrentItem(nullptr);
}

} // namespace quillex::ui
