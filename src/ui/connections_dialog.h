#pragma once

#include "gateway/connection_rows.h"

#include <QDialog>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

class QPushButton;
class QTreeWidget;

namespace quillex {
class ServerLifecycle;
}

namespace quillex::ui {

// "Bestehende Verbindungen mit Quillex": the open connections of both servers,
// refreshed every second while the dialog is shown. The rows follow
// ConnectionRows, so a connection keeps its row (and the selection) while it
// lasts.
class ConnectionsDialog : public QDialog {
    Q_OBJECT
public:
    // Fills the list with the current connection lines.
    using Source = std::function<void(std::vector<std::string>&)>;

    explicit ConnectionsDialog(Source source, QWidget* parent = nullptr);
    // The lines of both servers, POP3 first. The servers must outlive the dialog.
    explicit ConnectionsDialog(const ServerLifecycle& servers, QWidget* parent = nullptr);

    static constexpr int refreshMs = 1000;

    // One tick: fetch the lines, update the rows. The timer is off meanwhile
    // and runs again afterwards while the dialog is shown, also after a failure.
    void refresh();

    QTreeWidget* list() const { return m_list; }
    QPushButton* closeButton() const { return m_close; }
    bool refreshing() const { return m_timer.isActive(); }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void applyRows(const ConnectionRows::Changes& changes);

    Source m_source;
    ConnectionRows m_rows;
    QTimer m_timer;
    QTreeWidget* m_list;
    QPushButton* m_close;
    bool m_placed = false;
};

} // namespace quillex::ui
