/*
 * Polls m_source once a second while the dialog is visible and passes the lines to ConnectionRows,
 * which reports how many rows were appended and which positions were removed. applyRows mirrors
 * those changes into the tree and then rewrites each row's two texts. showEvent centres the dialog
 * on its first showing and runs the first tick at once; hideEvent stops the timer, and refresh
 * restarts it only while the dialog is visible.
 */
#include "ui/connections_dialog.h"

#include "gateway/server_lifecycle.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <exception>

namespace quillex::ui {

ConnectionsDialog::ConnectionsDialog(Source source, QWidget* parent)
    : QDialog(parent), m_source(std::move(source)), m_list(new QTreeWidget(this)),
      m_close(new QPushButton(QStringLiteral("Schließen"), this))
{
    setWindowTitle(QStringLiteral("Bestehende Verbindungen mit %1").arg(QStringLiteral("Quillex")));
    setModal(true);
    // Fixed size, so the dialog cannot be resized.
    setFixedSize(508, 258);

    m_list->setColumnCount(2);
    m_list->setHeaderLabels({QStringLiteral("IP-Adresse"), QStringLiteral("Status")});
    m_list->setRootIsDecorated(false);
    m_list->setItemsExpandable(false);
    m_list->setSortingEnabled(false);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->header()->setSectionsClickable(false);
    m_list->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_list->header()->setStretchLastSection(true);

    // Escape closes the dialog as the button does.
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list);
    layout->addLayout(buttons);

    m_timer.setInterval(refreshMs);
    // Each tick stops the timer first and restarts it afterwards, so ticks never overlap and a
    // full interval separates them.
    connect(&m_timer, &QTimer::timeout, this, &ConnectionsDialog::refresh);
}

ConnectionsDialog::ConnectionsDialog(const ServerLifecycle& servers, QWidget* parent)
    : ConnectionsDialog(
          [&servers](std::vector<std::string>& lines) { servers.getCurrentOpenConnections(lines); }, parent)
{}

void ConnectionsDialog::refresh()
{
    m_timer.stop();
    try {
        std::vector<std::string> lines;
        // With no source, an empty list of lines is passed on.
        if (m_source)
            m_source(lines);
        applyRows(m_rows.refresh(lines));
    } catch (const std::exception&) {
        // A failed tick shows the rows of the last one; the next tick tries again.
    }
    if (isVisible())
        m_timer.start();
}

void ConnectionsDialog::applyRows(const ConnectionRows::Changes& changes)
{
    m_list->setUpdatesEnabled(false);
    // Items are appended first and removed afterwards; each removal position is used against the
    // list as it stands after the previous removal, in the order ConnectionRows gives.
    for (std::size_t i = 0; i < changes.appended; ++i)
        m_list->addTopLevelItem(new QTreeWidgetItem);
    for (const std::size_t position : changes.removed)
        delete m_list->takeTopLevelItem(static_cast<int>(position));
    const auto& rows = m_rows.rows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Relies on the appends and removals having brought the item count to rows.size();
        // topLevelItem returns null past the end.
        QTreeWidgetItem* item = m_list->topLevelItem(static_cast<int>(i));
        item->setText(0, QString::fromStdString(rows[i].caption));
        item->setText(1, QString::fromStdString(rows[i].status));
    }
    m_list->setUpdatesEnabled(true);
}

void ConnectionsDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Centred only on the first showing with a screen; later showings keep the position the user
    // left it at.
    if (!m_placed && screen()) {
        m_placed = true;
        const QRect available = screen()->availableGeometry();
        move(available.center() - rect().center());
    }
    // Fetches at once, so the list does not stay empty for the first second, and starts the timer.
    refresh();
}

void ConnectionsDialog::hideEvent(QHideEvent* event)
{
    m_timer.stop();
    QDialog::hideEvent(event);
}

} // namespace quillex::ui
