#include "MessageBoxTitle.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QScreen>
#include <QSpacerItem>
#include <QStyle>

#include <algorithm>

namespace veldar {

int TitleBarWidth(const QWidget& window, const QString& title)
{
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    const int bar = window.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &window);
    return QFontMetrics(font).horizontalAdvance(title) + 4 * std::max(bar, QFontMetrics(font).height());
}

void MakeRoomForTitle(QMessageBox& box)
{
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid || box.windowTitle().isEmpty()) return;
    // The box takes its layout's minimum width; a row of nothing but width sets it. Never more
    // than half the screen, where the box's own limits start.
    int width = TitleBarWidth(box, box.windowTitle());
    if (const QScreen* screen = box.screen()) width = std::min(width, screen->availableGeometry().width() / 2);
    // The layout owns the spacer.
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Fixed, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                  grid->columnCount());
}

} // namespace veldar
