#pragma once

#include <QMenu>

namespace quillex::ui {

// A menu with a coloured bar along its left edge that carries a caption,
// written upwards. The bar's width follows the screen's pixels per inch.
class SideBarMenu final : public QMenu {
    Q_OBJECT
public:
    explicit SideBarMenu(const QString& caption, QWidget* parent = nullptr);

    QString caption() const { return m_caption; }
    int sideBarWidth() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QString m_caption;
};

} // namespace quillex::ui
