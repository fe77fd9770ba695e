#pragma once
// A combo box whose entries each carry a display text and a stored value; Value is the stored
// value of the selected entry. Every change of the selection is checked with the form at once.
// h_DropDownCombo is the same control with a list that cannot be typed into.

#include "InputControl.h"

#include <QComboBox>

#include <optional>

namespace veldar {

class h_Combo : public InputControl {
    Q_OBJECT
    Q_PROPERTY(QString Value READ Value WRITE setValue)

public:
    explicit h_Combo(QWidget* parent = nullptr) : h_Combo(true, parent) {}

    // Appends an entry; its value is the display text when none is given. The first entry
    // ever added is selected at once; so is an entry whose value is the stored Value.
    void AddItem(const QString& strDisplay, const std::optional<QString>& strWaarde = std::nullopt);

    QString Value() const;
    // Stores the text and selects the first entry with exactly that value.
    void setValue(const QString& value);

    void ReadProperties(const PropertyBag& bag) override;
    void WriteProperties(PropertyBag& bag) const override;

    QComboBox& ComboBox() { return cboList; }

signals:
    void WaardeVeranderd(const QString& strValue);

protected:
    h_Combo(bool editable, QWidget* parent);
    void resizeEvent(QResizeEvent* event) override;
    // What is remembered is the last accepted selection, whatever the focus did.
    void ExitFocus() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CheckSelection();
    int FindValue(const QString& value) const;

    QComboBox cboList;
    QString strValue = QStringLiteral("geen");
    int iRemembered = -1;
    bool bAnyAdded = false;
};

class h_DropDownCombo : public h_Combo {
    Q_OBJECT

public:
    explicit h_DropDownCombo(QWidget* parent = nullptr) : h_Combo(false, parent) {}
};

} // namespace veldar
