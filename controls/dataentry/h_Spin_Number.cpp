#include "h_Spin_Number.h"

#include "PlainDecimal.h"
#include "ReplaceMode.h"
#include "SpinButtonStyle.h"
#include "StringUtil.h"

#include <QKeyEvent>
#include <QResizeEvent>

#include <utility>

namespace veldar {

namespace {

constexpr int kSpinWidthTwips = 252;
constexpr int kMinWidthTwips = 500;

} // namespace

h_Spin_Number::h_Spin_Number(QWidget* parent)
    : InputControl(parent), spinStyle(std::make_unique<SpinButtonStyle>()), txtNumber(this), vsbSpin(Qt::Vertical, this)
{
    vsbSpin.setStyle(spinStyle.get());
    txtNumber.setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    txtNumber.setText(QStringLiteral("0"));
    vsbSpin.setRange(-1, 1);
    vsbSpin.setValue(0);
    vsbSpin.setSingleStep(1);
    vsbSpin.setPageStep(1);
    // A click on the spin button gives the control the focus, so its change is checked on leaving.
    vsbSpin.setFocusPolicy(Qt::ClickFocus);
    setFocusProxy(&txtNumber);
    setMinimumWidth(TwipsX(kMinWidthTwips));

    txtNumber.installEventFilter(this);
    vsbSpin.installEventFilter(this);
    connect(&txtNumber, &QLineEdit::textChanged, this, [this] { ApplyTextRule(); });
    connect(&vsbSpin, &QScrollBar::valueChanged, this, &h_Spin_Number::OnSpin);
    SetDesignSize({TwipsX(1200), txtNumber.sizeHint().height()});
}

h_Spin_Number::~h_Spin_Number() = default;

void h_Spin_Number::resizeEvent(QResizeEvent* event)
{
    const int w = event->size().width();
    const int h = event->size().height();
    const int spin = TwipsX(kSpinWidthTwips);
    txtNumber.setGeometry(0, 0, w - spin, h);
    vsbSpin.setGeometry(w - spin, 0, spin, h);
    InputControl::resizeEvent(event);
}

double h_Spin_Number::Value() const { return Val(txtNumber.text().toStdString()); }

void h_Spin_Number::setValue(double value) { txtNumber.setText(PlainDecimal(value).trimmed()); }

void h_Spin_Number::ApplyTextRule()
{
    if (bInTextRule) return;
    const QString trimmed = txtNumber.text().trimmed();
    if (trimmed.isEmpty() || trimmed == u"-") return;
    double n = Val(trimmed.toStdString());
    if (n < Minimum) n = Minimum;
    if (n > Maximum) n = Maximum;
    const QString text = PlainDecimal(n);
    if (text == txtNumber.text()) return;
    bInTextRule = true;
    txtNumber.setText(text);
    bInTextRule = false;
}

void h_Spin_Number::StepBy(double delta) { setValue(Value() + delta); }

void h_Spin_Number::OnSpin(int position)
{
    if (position == 0) return;
    // The upper arrow lowers a vertical scroll bar's position and means "more".
    StepBy(position < 0 ? Step : -Step);
    const QSignalBlocker quiet(vsbSpin);
    vsbSpin.setValue(0);
}

bool h_Spin_Number::FilterKey(QEvent* event, bool append)
{
    auto* key = static_cast<QKeyEvent*>(event);
    const QString typed = key->text();
    if (typed.isEmpty()) return false; // arrows, Home, Delete: the box handles them
    const bool replace = std::exchange(bReplace, false);
    // Backspace, Enter and shortcuts such as Ctrl+C pass; the text rule cleans up after a paste.
    if (!ReplaceMode::IsTypedCharacter(event)) return false;
    if (replace) txtNumber.clear();

    if (typed == u"-") {
        txtNumber.setText(typed);
        return true;
    }
    const QChar c = typed.at(0);
    const QString digit = (c >= u'0' && c <= u'9') ? QString(c) : QStringLiteral("0");
    if (append)
        txtNumber.setText(txtNumber.text() + digit);
    else
        txtNumber.insert(digit);
    return true;
}

bool h_Spin_Number::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &txtNumber) {
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)
            bReplace = false;
        if (event->type() == QEvent::KeyPress) {
            const int k = static_cast<QKeyEvent*>(event)->key();
            if (k == Qt::Key_Up || k == Qt::Key_Down) {
                StepBy(k == Qt::Key_Up ? Step : -Step);
                return true;
            }
            if (FilterKey(event, false)) return true;
        }
    } else if (watched == &vsbSpin) {
        // Working the spin button with the mouse is no keyboard entry either.
        if (event->type() == QEvent::MouseButtonPress) bReplace = false;
        if (event->type() == QEvent::KeyPress && FilterKey(event, true)) return true;
    }
    return InputControl::eventFilter(watched, event);
}

void h_Spin_Number::EnterFocus()
{
    dRemembered = Value();
    bReplace = true;
    ShowFocusColours(&txtNumber);
}

void h_Spin_Number::ExitFocus()
{
    bReplace = false;
    RestoreColours();
    const QString trimmed = txtNumber.text().trimmed();
    if (trimmed.isEmpty() || trimmed == u"-") txtNumber.setText(QStringLiteral("0"));
    const double now = Value();
    if (now == dRemembered) return;
    if (!ConfirmChange([&] { emit WaardeVeranderd(now); })) setValue(dRemembered);
}

void h_Spin_Number::ReadProperties(const PropertyBag& bag)
{
    setEnabled(bag.ReadProperty(QStringLiteral("Enabled"), true));
    SelForeColor = bag.ReadColor(QStringLiteral("SelForeColor"), kSystemHighlightText);
    SelBackColor = bag.ReadColor(QStringLiteral("SelBackColor"), kSystemHighlight);
    Maximum = bag.ReadProperty(QStringLiteral("Maximum"), std::int32_t{100});
    Minimum = bag.ReadProperty(QStringLiteral("Minimum"), std::int32_t{0});
    Step = bag.ReadProperty(QStringLiteral("Step"), 1.0);
    Decimalen = static_cast<std::int16_t>(bag.ReadProperty(QStringLiteral("Decimalen"), std::int32_t{0}));
    setValue(bag.ReadProperty(QStringLiteral("Value"), 0.0));
}

void h_Spin_Number::WriteProperties(PropertyBag& bag) const
{
    bag.WriteProperty(QStringLiteral("Enabled"), Enabled(), true);
    WriteColours(bag);
    bag.WriteProperty(QStringLiteral("Maximum"), Maximum, std::int32_t{100});
    bag.WriteProperty(QStringLiteral("Minimum"), Minimum, std::int32_t{0});
    bag.WriteProperty(QStringLiteral("Step"), Step, 1.0);
    bag.WriteProperty(QStringLiteral("Decimalen"), std::int32_t{Decimalen}, std::int32_t{0});
    bag.WriteProperty(QStringLiteral("Value"), Value(), 0.0);
}

} // namespace veldar
