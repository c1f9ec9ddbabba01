/*
 * Draws a QMenu with a captioned bar down its left edge. The left contents margin reserves the
 * bar's width so the items start to its right, and paintEvent() paints the gradient and the upward
 * caption over that strip after the menu itself.
 */
#include "ui/side_bar_menu.h"

#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>

namespace quillex::ui {
namespace {

constexpr int kBarWidthAt96Dpi = 24;

} // namespace

SideBarMenu::SideBarMenu(const QString& caption, QWidget* parent) : QMenu(parent), m_caption(caption)
{
    setObjectName(QStringLiteral("TrayMenu"));
    setContentsMargins(sideBarWidth(), 0, 0, 0);
}

int SideBarMenu::sideBarWidth() const
{
    // Scales 24 pixels at 96 DPI; at 144 DPI the bar is 24*144/96 = 36 pixels. Integer division
    // rounds down.
    return kBarWidthAt96Dpi * logicalDpiX() / 96;
}

void SideBarMenu::showEvent(QShowEvent* event)
{
    // The screen, and with it the pixels per inch, is known only now.
    setContentsMargins(sideBarWidth(), 0, 0, 0);
    QMenu::showEvent(event);
}

void SideBarMenu::paintEvent(QPaintEvent* event)
{
    QMenu::paintEvent(event);
    QPainter painter(this);
    const QRect bar(0, 0, sideBarWidth(), height());
    QLinearGradient fill(bar.topLeft(), bar.bottomLeft());
    fill.setColorAt(0, QColor(0x2f, 0x6f, 0xb3));
    fill.setColorAt(1, QColor(0x17, 0x3d, 0x6b));
    painter.fillRect(bar, fill);
    QFont font = painter.font();
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    // With the origin at the bar's bottom-left and the view turned by -90 degrees, x runs upward
    // and y to the right. The text rect is therefore the bar's height long and its width tall,
    // inset 6 pixels at each end.
    painter.translate(bar.left(), bar.bottom());
    painter.rotate(-90);
    painter.drawText(QRect(6, 0, bar.height() - 12, bar.width()), Qt::AlignLeft | Qt::AlignVCenter,
                     m_caption);
}

} // namespace quillex::ui
