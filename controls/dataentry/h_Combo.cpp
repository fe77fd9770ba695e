#include "h_Combo.h"

#include <QFocusEvent>
#include <QLineEdit>
#include <QResizeEvent>

namespace veldar {

h_Combo::h_Combo(bool editable, QWidget* parent) : InputControl(parent), cboList(this)
{
    cboList.setEditable(editable);
    // Typed text selects an entry; it never becomes one.
    cboList.setInsertPolicy(QComboBox::NoInsert);
    setFocusProxy(&cboList);
    cboList.installEventFilter(this);
    connect(&cboList, &QComboBox::currentIndexChanged, this, [this] { CheckSelection(); });
    // The height is the combo box's own; only the width is the control's.
    setFixedHeight(cboList.sizeHint().height());
    SetDesignSize(cboList.sizeHint());
}

void h_Combo::resizeEvent(QResizeEvent* event)
{
    cboList.setGeometry(0, 0, event->size().width(), event->size().height());
    InputControl::resizeEvent(event);
}

int h_Combo::FindValue(const QString& value) const { return cboList.findData(value, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive); }

void h_Combo::AddItem(const QString& strDisplay, const std::optional<QString>& strWaarde)
{
    const QString value = strWaarde.value_or(strDisplay);
    cboList.addItem(strDisplay, value);
    const int added = cboList.count() - 1;
    if (!bAnyAdded) {
        bAnyAdded = true;
        // QComboBox selects its first entry itself; the check has already run then.
        if (cboList.currentIndex() != 0) cboList.setCurrentIndex(0);
    }
    if (value == strValue) cboList.setCurrentIndex(added);
}

QString h_Combo::Value() const
{
    if (cboList.count() == 0) return strValue;
    const int i = cboList.currentIndex();
    return i < 0 ? QString() : cboList.itemData(i).toString();
}

void h_Combo::setValue(const QString& value)
{
    strValue = value;
    const int i = FindValue(value);
    if (i >= 0) cboList.setCurrentIndex(i);
}

void h_Combo::CheckSelection()
{
    const int now = cboList.currentIndex();
    if (now == iRemembered) return;
    if (ConfirmChange([&] { emit WaardeVeranderd(Value()); })) {
        iRemembered = now;
    } else if (iRemembered >= 0 && iRemembered < cboList.count()) {
        cboList.setCurrentIndex(iRemembered);
    }
}

void h_Combo::ExitFocus() { CheckSelection(); }

bool h_Combo::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &cboList && event->type() == QEvent::FocusIn && cboList.lineEdit()) {
        // The line edit selects its text itself when the focus comes by Tab; focus that the
        // program gives must do the same, or typing would add to the shown entry. A click
        // places the caret instead.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::MouseFocusReason && reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
            cboList.lineEdit()->selectAll();
    }
    return InputControl::eventFilter(watched, event);
}

void h_Combo::ReadProperties(const PropertyBag& bag)
{
    setEnabled(bag.ReadProperty(QStringLiteral("Enabled"), true));
    ReadColours(bag);
    setValue(bag.ReadProperty(QStringLiteral("Value"), QStringLiteral("geen")));
}

void h_Combo::WriteProperties(PropertyBag& bag) const
{
    bag.WriteProperty(QStringLiteral("Enabled"), Enabled(), true);
    WriteColours(bag);
    bag.WriteProperty(QStringLiteral("Value"), Value(), QStringLiteral("geen"));
}

} // namespace veldar
