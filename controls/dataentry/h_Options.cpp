#include "h_Options.h"

#include "MessageBoxTitle.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QResizeEvent>

#include <algorithm>

namespace veldar {

namespace {

constexpr int kStartLeft = 100;
constexpr int kStartTop = 200;
constexpr int kRightMargin = 50;
constexpr int kBottomMargin = 30;

// An automatically exclusive button refuses to be unchecked directly.
void Uncheck(QRadioButton& button)
{
    button.setAutoExclusive(false);
    button.setChecked(false);
    button.setAutoExclusive(true);
}

} // namespace

h_Options::h_Options(QWidget* parent) : InputControl(parent), fraFrame(this)
{
    // A frame whose caption sits on its top edge, as the twips layout assumes; the usual Qt
    // group box puts the caption above the frame and leaves the options no room.
    fraFrame.setStyleSheet(QStringLiteral(
        "QGroupBox { border: 1px solid palette(mid); border-radius: 2px; margin-top: 0.5em; }"
        "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left; left: 5px; padding: 0 2px; }"));
    for (int i = 0; i < kMaxOptions; ++i) {
        Captions[static_cast<std::size_t>(i)] = DefaultCaption(i + 1);
        auto& button = optOption[static_cast<std::size_t>(i)];
        button = std::make_unique<QRadioButton>(&fraFrame);
        button->hide();
        button->installEventFilter(this);
        connect(button.get(), &QRadioButton::toggled, this, [this, i](bool on) {
            if (on) setValue(static_cast<std::int16_t>(i + 1));
        });
    }
    setAantalOpties(2);
}

void h_Options::resizeEvent(QResizeEvent* event)
{
    fraFrame.setGeometry(0, 0, event->size().width(), event->size().height());
    InputControl::resizeEvent(event);
}

void h_Options::focusInEvent(QFocusEvent* event)
{
    InputControl::focusInEvent(event);
    if (iCount > 0) Option(iValue > 0 ? iValue : 1).setFocus(event->reason());
}

void h_Options::setValue(std::int16_t value)
{
    if (value < 0 || value > iCount) return;
    iValue = value;
    for (int i = 0; i < kMaxOptions; ++i) {
        auto& button = *optOption[static_cast<std::size_t>(i)];
        const QSignalBlocker quiet(button);
        if (i + 1 == value)
            button.setChecked(true);
        else if (button.isChecked())
            Uncheck(button);
    }
    SetTabStop();
}

void h_Options::SetTabStop()
{
    // The options are one stop in the tab order, and Tab lands on the chosen one (the first
    // when none is chosen); the others are reached by the arrow keys or the mouse.
    const int stop = iValue > 0 ? iValue : 1;
    for (int i = 0; i < kMaxOptions; ++i)
        optOption[static_cast<std::size_t>(i)]->setFocusPolicy(i + 1 == stop ? Qt::StrongFocus : Qt::ClickFocus);
}

bool h_Options::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const int step = (key == Qt::Key_Right || key == Qt::Key_Down) ? 1 : (key == Qt::Key_Left || key == Qt::Key_Up) ? -1 : 0;
        for (int i = 0; step != 0 && i < iCount; ++i) {
            if (watched != optOption[static_cast<std::size_t>(i)].get()) continue;
            // Every arrow moves through the options in their order, round, whichever way they
            // stand, and chooses the option it lands on.
            for (int k = 1; k < iCount; ++k) {
                QRadioButton& next = *optOption[static_cast<std::size_t>((i + step * k + iCount) % iCount)];
                if (!next.isEnabled()) continue;
                next.setFocus(Qt::OtherFocusReason);
                next.click();
                break;
            }
            return true;
        }
    }
    return InputControl::eventFilter(watched, event);
}

void h_Options::setAantalOpties(std::int16_t count)
{
    iLeft = kStartLeft;
    iTop = kStartTop;
    iCount = 0;
    for (auto& button : optOption) button->hide();
    FitToOptions();
    SetTabStop();
    for (int i = 0; i < count; ++i) Add_Option();
}

void h_Options::Add_Option()
{
    if (iCount >= kMaxOptions) {
        QMessageBox box(QMessageBox::NoIcon, QApplication::applicationDisplayName(),
                        QStringLiteral("Maximum aantal (19) opties bereikt!"), QMessageBox::Ok, this);
        MakeRoomForTitle(box);
        box.exec();
        return;
    }
    auto& button = *optOption[static_cast<std::size_t>(iCount)];
    button.setText(Captions[static_cast<std::size_t>(iCount)]);
    optPlace[static_cast<std::size_t>(iCount)] = QPoint(iLeft, iTop);
    PlaceOption(iCount);
    button.show();
    ++iCount;
    if (OnderElkaar)
        iTop += OptionHeight;
    else
        iLeft += OptionWidth;
    FitToOptions();
}

void h_Options::setCaption(const QString& caption)
{
    fraFrame.setTitle(caption);
    for (int i = 0; i < iCount; ++i) PlaceOption(i);
    FitToOptions();
}

int h_Options::CaptionClearance() const
{
    if (fraFrame.title().isEmpty()) return 0;
    return std::max(0, fraFrame.fontMetrics().height() - TwipsY(kStartTop));
}

void h_Options::PlaceOption(int index)
{
    const QPoint place = optPlace[static_cast<std::size_t>(index)];
    optOption[static_cast<std::size_t>(index)]->setGeometry(TwipsX(place.x()), TwipsY(place.y()) + CaptionClearance(),
                                                            TwipsX(OptionWidth), TwipsY(OptionHeight));
}

void h_Options::FitToOptions()
{
    // One column while the left edge has not moved, one row while the top has not.
    const int width = iLeft == kStartLeft ? iLeft + OptionWidth + kRightMargin : iLeft + kRightMargin;
    const int height = iTop == kStartTop ? iTop + OptionHeight + kBottomMargin : iTop + kBottomMargin;
    const QSize size(TwipsX(width), TwipsY(height) + CaptionClearance());
    setFixedSize(size);
    SetDesignSize(size);
    updateGeometry();
}

void h_Options::FocusMoved(QWidget* /*from*/, QWidget* to)
{
    // Only the one option button with the focus shows the focus colours.
    if (qobject_cast<QRadioButton*>(to))
        ShowFocusColours(to);
    else
        RestoreColours();
}

void h_Options::EnterFocus() { iRemembered = iValue; }

void h_Options::ExitFocus()
{
    const std::int16_t now = iValue;
    if (now == iRemembered) return;
    if (!ConfirmChange([&] { emit WaardeVeranderd(now); })) setValue(iRemembered);
}

void h_Options::ReadProperties(const PropertyBag& bag)
{
    setEnabled(bag.ReadProperty(QStringLiteral("Enabled"), true));
    OnderElkaar = bag.ReadProperty(QStringLiteral("OnderElkaar"), true);
    OptionWidth = static_cast<std::int16_t>(bag.ReadProperty(QStringLiteral("OptionWidth"), std::int32_t{1000}));
    OptionHeight = static_cast<std::int16_t>(bag.ReadProperty(QStringLiteral("OptionHeight"), std::int32_t{250}));
    setCaption(bag.ReadProperty(QStringLiteral("Caption"), Name()));
    ReadColours(bag);
    for (int n = 1; n <= kMaxOptions; ++n)
        Captions[static_cast<std::size_t>(n - 1)] = bag.ReadProperty(CaptionKey(n), DefaultCaption(n));
    setAantalOpties(static_cast<std::int16_t>(bag.ReadProperty(QStringLiteral("AantalOpties"), std::int32_t{2})));
    setValue(static_cast<std::int16_t>(bag.ReadProperty(QStringLiteral("Value"), std::int32_t{0})));
}

void h_Options::WriteProperties(PropertyBag& bag) const
{
    bag.WriteProperty(QStringLiteral("Enabled"), Enabled(), true);
    bag.WriteProperty(QStringLiteral("OnderElkaar"), OnderElkaar, true);
    bag.WriteProperty(QStringLiteral("OptionWidth"), std::int32_t{OptionWidth}, std::int32_t{1000});
    bag.WriteProperty(QStringLiteral("OptionHeight"), std::int32_t{OptionHeight}, std::int32_t{250});
    bag.WriteProperty(QStringLiteral("Caption"), Caption(), Name());
    WriteColours(bag);
    for (int n = 1; n <= kMaxOptions; ++n)
        bag.WriteProperty(CaptionKey(n), Captions[static_cast<std::size_t>(n - 1)], DefaultCaption(n));
    bag.WriteProperty(QStringLiteral("AantalOpties"), std::int32_t{iCount}, std::int32_t{2});
    bag.WriteProperty(QStringLiteral("Value"), std::int32_t{iValue}, std::int32_t{0});
}

} // namespace veldar
