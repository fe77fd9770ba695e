#pragma once
// A number box: a right-aligned text box that takes digits and a leading minus only, keeps its
// number between Minimum and Maximum, and steps by Step with the arrow keys or its spin button.

#include "InputControl.h"

#include <QLineEdit>
#include <QScrollBar>

#include <cstdint>
#include <memory>

namespace veldar {

class SpinButtonStyle;

class h_Spin_Number : public InputControl {
    Q_OBJECT
    Q_PROPERTY(double Value READ Value WRITE setValue)

public:
    explicit h_Spin_Number(QWidget* parent = nullptr);
    ~h_Spin_Number() override;

    double Step = 1;
    std::int32_t Minimum = 0;
    std::int32_t Maximum = 100;
    // Kept and stored for the form; the control itself shows whole steps as they come.
    std::int16_t Decimalen = 0;

    // The number the text starts with.
    double Value() const;
    void setValue(double value);

    void ReadProperties(const PropertyBag& bag) override;
    void WriteProperties(PropertyBag& bag) const override;

    QLineEdit& TextBox() { return txtNumber; }
    QScrollBar& SpinButton() { return vsbSpin; }

signals:
    void WaardeVeranderd(double dValue);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void EnterFocus() override;
    void ExitFocus() override;

private:
    void ApplyTextRule();
    void StepBy(double delta);
    void OnSpin(int position);
    // True when the key was taken (turned into a digit or "-"); false lets it pass.
    bool FilterKey(QEvent* event, bool append);

    // The spin button's look outlives the spin button.
    std::unique_ptr<SpinButtonStyle> spinStyle;
    QLineEdit txtNumber;
    QScrollBar vsbSpin;
    double dRemembered = 0;
    bool bReplace = false;
    bool bInTextRule = false;
};

} // namespace veldar
