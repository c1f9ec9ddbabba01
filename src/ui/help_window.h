#pragma once

#include <QWidget>

class QListWidget;
class QTextBrowser;

namespace quillex::ui {

// The program's help: the HTML pages of the help folder in a browser with a
// list of topics beside it. The owner keeps one window; each call to
// showContents() or showContext() shows it and brings it to the front.
// Links to web addresses open in the desktop's browser.
class HelpWindow : public QWidget {
    Q_OBJECT
public:
    // The folder with the pages; defaultFolder() when empty.
    explicit HelpWindow(const QString& folder = {}, QWidget* parent = nullptr);

    // help/ beside the program (a build tree) or share/quillex/help (installed).
    static QString defaultFolder();

    void showContents();
    // The page of a context number (40, 60, 61, 95); the contents for others.
    void showContext(int context);

    QTextBrowser* browser() const { return m_browser; }
    QListWidget* topics() const { return m_topics; }
    // The file name of the page shown, "" before the first.
    QString currentPage() const;

private:
    void showPage(const QString& file);
    void pageChanged(const QUrl& source);

    QString m_folder;
    QListWidget* m_topics;
    QTextBrowser* m_browser;
};

} // namespace quillex::ui
