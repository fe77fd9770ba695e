#include "DataEntryTestSupport.h"
#include "h_Spin_Number.h"

#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionSlider>

using namespace veldar;
using de_test::Form;

namespace {

// A click on one of the scroll bar's arrows, found through the style as a person sees them.
void ClickSpinArrow(QScrollBar& bar, bool up)
{
    QStyleOptionSlider opt;
    opt.initFrom(&bar);
    opt.orientation = bar.orientation();
    opt.minimum = bar.minimum();
    opt.maximum = bar.maximum();
    opt.sliderPosition = bar.sliderPosition();
    opt.sliderValue = bar.value();
    opt.singleStep = bar.singleStep();
    opt.pageStep = bar.pageStep();
    opt.subControls = QStyle::SC_All;
    const QRect r = bar.style()->subControlRect(QStyle::CC_ScrollBar, &opt,
                                                up ? QStyle::SC_ScrollBarSubLine : QStyle::SC_ScrollBarAddLine, &bar);
    ASSERT_TRUE(r.isValid());
    QTest::mouseClick(&bar, Qt::LeftButton, {}, r.center());
}

} // namespace

TEST(h_Spin_Number, TypedKeysFollowTheKeyAndTextRules)
{
    struct Case {
        int minimum;
        const char* keys;
        const char* typing;  // the text while the focus is still inside
        const char* leaving; // the text after Tab
    };
    const Case cases[] = {
        {0, "150", "100", "100"}, // above Maximum
        {0, "a", "0", "0"},       // a non-digit goes in as 0
        {0, "-", "-", "0"},       // a lone minus waits while typing, and is 0 on leaving
        {0, "-5", "0", "0"},      // below Minimum
        {-10, "-5", "-5", "-5"},
        {-10, "-50", "-10", "-10"},
        {0, "007", "7", "7"},     // leading zeros go
        {0, "4x", "40", "40"},
        {0, "4x2", "100", "100"}, // 402 is above Maximum
        {0, "12-3", "0", "0"},    // "-" empties the text and goes in: -3, below Minimum
        {-10, "12-3", "-3", "-3"},
        {0, "1.5", "100", "100"}, // "." is no digit: 105
    };
    for (const auto& c : cases) {
        Form<h_Spin_Number> form;
        form.control->Minimum = c.minimum;
        form.control->setValue(37);
        form.Show();
        form.TabIn(); // replace mode: the first key empties the 37
        QTest::keyClicks(&form.control->TextBox(), c.keys);
        EXPECT_EQ(form.control->TextBox().text(), c.typing) << c.keys;
        form.TabOut();
        EXPECT_EQ(form.control->TextBox().text(), c.leaving) << c.keys;
    }
}

TEST(h_Spin_Number, AfterAMouseClickKeysEditAtTheCaret)
{
    Form<h_Spin_Number> form;
    form.control->setValue(3);
    form.Show();
    QTest::mouseClick(&form.control->TextBox(), Qt::LeftButton);
    QTest::keyClick(&form.control->TextBox(), Qt::Key_End);
    QTest::keyClicks(&form.control->TextBox(), "5");
    EXPECT_EQ(form.control->TextBox().text(), "35");
    QTest::keyClick(&form.control->TextBox(), Qt::Key_Backspace);
    EXPECT_EQ(form.control->TextBox().text(), "3");
}

TEST(h_Spin_Number, ArrowKeysStepWithinTheLimits)
{
    Form<h_Spin_Number> form;
    form.control->Step = 2.5;
    form.control->setValue(10);
    form.Show();
    form.TabIn();
    QLineEdit& box = form.control->TextBox();
    QTest::keyClick(&box, Qt::Key_Up);
    EXPECT_EQ(box.text(), "12.5");
    QTest::keyClick(&box, Qt::Key_Up);
    EXPECT_EQ(form.control->Value(), 15);
    QTest::keyClick(&box, Qt::Key_Down);
    EXPECT_EQ(box.text(), "12.5");
    for (int i = 0; i < 10; ++i) QTest::keyClick(&box, Qt::Key_Down);
    EXPECT_EQ(box.text(), "0");
    form.control->setValue(99);
    QTest::keyClick(&box, Qt::Key_Up);
    EXPECT_EQ(box.text(), "100");
}

TEST(h_Spin_Number, SpinButtonStepsAndReturnsToItsMiddle)
{
    Form<h_Spin_Number> form;
    form.control->setValue(50);
    QSignalSpy spy(form.control, &h_Spin_Number::WaardeVeranderd);
    form.Show();
    QScrollBar& spin = form.control->SpinButton();

    ClickSpinArrow(spin, true);
    EXPECT_EQ(form.control->Value(), 51);
    EXPECT_EQ(spin.value(), 0);
    // The click brought the focus in: the text box shows the focus colours.
    EXPECT_TRUE(form.control->HasFocusInside());
    EXPECT_EQ(form.control->TextBox().palette().color(QPalette::Base),
              form.window.palette().color(QPalette::Active, QPalette::Highlight));

    ClickSpinArrow(spin, false);
    ClickSpinArrow(spin, false);
    EXPECT_EQ(form.control->Value(), 49);
    EXPECT_EQ(spin.value(), 0);

    // Keys typed on the spin button go to the end of the text, filtered; the clicks ended
    // replace mode.
    QTest::keyClicks(&spin, "1x");
    EXPECT_EQ(form.control->TextBox().text(), "100"); // 491, 4910 -> 100

    form.ClickAfter();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toDouble(), 100.0);
}

TEST(h_Spin_Number, ARefusedChangeBringsBackTheNumberOnEntry)
{
    Form<h_Spin_Number> form;
    form.control->setValue(42);
    QObject::connect(form.control, &h_Spin_Number::WaardeVeranderd, [&](double value) {
        EXPECT_EQ(value, 0.0);
        form.control->Bevestig = false;
    });
    form.Show();
    form.TabIn();
    QTest::keyClicks(&form.control->TextBox(), "-");
    form.TabOut();
    EXPECT_EQ(form.control->TextBox().text(), "42");
}

TEST(h_Spin_Number, AnUnchangedNumberRaisesNothing)
{
    Form<h_Spin_Number> form;
    form.control->setValue(7);
    QSignalSpy spy(form.control, &h_Spin_Number::WaardeVeranderd);
    form.Show();
    form.TabIn();
    QTest::keyClicks(&form.control->TextBox(), "07"); // other text, same number
    form.TabOut();
    EXPECT_EQ(spy.count(), 0);
}

TEST(h_Spin_Number, ValueIsTheLeadingNumberWrittenAsPlainDecimal)
{
    h_Spin_Number control;
    control.Minimum = -1000;
    control.Maximum = 1000;
    control.setValue(12.5);
    EXPECT_EQ(control.TextBox().text(), "12.5");
    control.setValue(-0.25);
    EXPECT_EQ(control.TextBox().text(), "-0.25");
    EXPECT_EQ(control.Value(), -0.25);
    control.setValue(5000);
    EXPECT_EQ(control.TextBox().text(), "1000");
    EXPECT_EQ(control.TextBox().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
}

TEST(h_Spin_Number, TheSpinButtonIsTwoArrowButtonsThatFillIt)
{
    QWidget form;
    h_Spin_Number control(&form);
    control.setValue(50);
    form.show();
    control.resize(200, 30);
    QScrollBar& spin = control.SpinButton();
    const int w = spin.width(), h = spin.height();

    QStyleOptionSlider opt;
    opt.initFrom(&spin);
    opt.orientation = Qt::Vertical;
    opt.minimum = spin.minimum();
    opt.maximum = spin.maximum();
    opt.sliderValue = opt.sliderPosition = spin.value();
    opt.subControls = QStyle::SC_All;
    auto rect = [&](QStyle::SubControl sub) { return spin.style()->subControlRect(QStyle::CC_ScrollBar, &opt, sub, &spin); };
    // Up over down, each half the height and the whole width: no groove and no handle beside them.
    EXPECT_EQ(rect(QStyle::SC_ScrollBarSubLine), QRect(0, 0, w, h / 2));
    EXPECT_EQ(rect(QStyle::SC_ScrollBarAddLine), QRect(0, h / 2, w, h - h / 2));
    for (auto sub : {QStyle::SC_ScrollBarGroove, QStyle::SC_ScrollBarSlider, QStyle::SC_ScrollBarSubPage,
                     QStyle::SC_ScrollBarAddPage})
        EXPECT_FALSE(rect(sub).isValid()) << sub;

    // Clicks anywhere on a half, corners too, step.
    QTest::mouseClick(&spin, Qt::LeftButton, {}, QPoint(w - 1, 1));
    EXPECT_EQ(control.Value(), 51);
    QTest::mouseClick(&spin, Qt::LeftButton, {}, QPoint(1, h / 2 - 1));
    EXPECT_EQ(control.Value(), 52);
    QTest::mouseClick(&spin, Qt::LeftButton, {}, QPoint(w / 2, h - 1));
    EXPECT_EQ(control.Value(), 51);
    QTest::mouseClick(&spin, Qt::LeftButton, {}, QPoint(w - 1, h / 2));
    EXPECT_EQ(control.Value(), 50);
    EXPECT_EQ(spin.value(), 0);
}

TEST(h_Spin_Number, LayoutKeepsTheSpinButtonAtTheRightAndAMinimumWidth)
{
    QWidget form;
    h_Spin_Number control(&form);
    form.show();
    const int spin = control.TwipsX(252);
    control.resize(10, 30);
    EXPECT_EQ(control.width(), control.TwipsX(500));
    control.resize(200, 30);
    EXPECT_EQ(control.TextBox().geometry(), QRect(0, 0, 200 - spin, 30));
    EXPECT_EQ(control.SpinButton().geometry(), QRect(200 - spin, 0, spin, 30));
}
