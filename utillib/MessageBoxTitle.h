#pragma once
// Message boxes wide enough for their title. Qt sizes a box by its text and allows the title
// 50 pixels more than its letters, which a title bar with an icon and window buttons cuts
// short ("No Data" shows as "No…" above a two-word message).

#include <QString>

class QMessageBox;
class QWidget;

namespace veldar {

// The width a title bar needs to show `title` whole: the text in the title bar's font made bold,
// and the window's icon and three buttons, each as wide as the bar is high.
int TitleBarWidth(const QWidget& window, const QString& title);

// Makes the box at least TitleBarWidth wide. Call before the box is shown.
void MakeRoomForTitle(QMessageBox& box);

} // namespace veldar
