#include "DataEntryTestSupport.h"
#include "h_Options.h"

#include <QSignalSpy>

using namespace veldar;
using de_test::Form;
using de_test::MessageBoxWatcher;

TEST(h_Options, TheTwentiethOptionIsRefusedWithAMessage)
{
    h_Options options;
    options.setAantalOpties(19);
    EXPECT_EQ(options.AantalOpties(), 19);
    EXPECT_EQ(options.Option(19).text(), "Optie 19");

    MessageBoxWatcher watcher;
    options.Add_Option();
    EXPECT_EQ(watcher.seen.count, 1);
    EXPECT_EQ(watcher.seen.text, "Maximum aantal (19) opties bereikt!");
    EXPECT_EQ(watcher.seen.icon, QMessageBox::NoIcon);
    EXPECT_EQ(options.AantalOpties(), 19);
}

TEST(h_Options, OptionsStandInAColumnOrARowAndTheControlGrows)
{
    struct Case {
        bool onderElkaar;
        int count;
        QSize twips;    // expected size of the control
        QPoint lastTwips; // where the last option stands
    };
    // Width 1000, height 250: the defaults.
    const Case cases[] = {
        {true, 3, {100 + 1000 + 50, 200 + 3 * 250 + 30}, {100, 200 + 2 * 250}},
        {false, 3, {100 + 3 * 1000 + 50, 200 + 250 + 30}, {100 + 2 * 1000, 200}},
        {true, 0, {100 + 1000 + 50, 200 + 250 + 30}, {0, 0}},
    };
    for (const auto& c : cases) {
        QWidget form;
        h_Options options(&form);
        form.show();
        options.OnderElkaar = c.onderElkaar;
        options.setAantalOpties(static_cast<std::int16_t>(c.count));
        EXPECT_EQ(options.size(), QSize(options.TwipsX(c.twips.width()), options.TwipsY(c.twips.height())))
            << c.onderElkaar << " " << c.count;
        if (c.count == 0) {
            EXPECT_FALSE(options.Option(1).isVisible());
            continue;
        }
        const QRadioButton& last = options.Option(c.count);
        EXPECT_TRUE(last.isVisible());
        EXPECT_EQ(last.geometry(), QRect(options.TwipsX(c.lastTwips.x()), options.TwipsY(c.lastTwips.y()),
                                         options.TwipsX(1000), options.TwipsY(250)));
        EXPECT_FALSE(options.Option(c.count + 1).isVisible());
    }
}

TEST(h_Options, AFrameCaptionTallerThanItsRoomPushesTheOptionsClearOfIt)
{
    QWidget form;
    h_Options options(&form);
    form.show();
    options.setAantalOpties(2);
    const QSize bare = options.size();
    const int y = options.Option(1).y();
    EXPECT_EQ(y, options.TwipsY(200));

    options.setCaption("Maat");
    const int caption = options.fontMetrics().height();
    const int shift = std::max(0, caption - options.TwipsY(200));
    EXPECT_GE(options.Option(1).y(), caption);
    EXPECT_EQ(options.Option(1).y(), y + shift);
    EXPECT_EQ(options.Option(2).y(), options.Option(1).y() + options.TwipsY(250));
    EXPECT_EQ(options.size(), bare + QSize(0, shift));
}

TEST(h_Options, StoredCaptionsTakeEffectWhenOptionsAreAdded)
{
    h_Options options;
    options.setAantalOpties(0);
    options.Captions[0] = "Man";
    options.Captions[1] = "Vrouw";
    options.Add_Option();
    options.Add_Option();
    options.Add_Option();
    EXPECT_EQ(options.Option(1).text(), "Man");
    EXPECT_EQ(options.Option(2).text(), "Vrouw");
    EXPECT_EQ(options.Option(3).text(), "Optie 3");
}

TEST(h_Options, ValueChoosesExactlyOneOptionAndOnlyUpToTheCount)
{
    h_Options options;
    options.setAantalOpties(3);
    options.setValue(2);
    EXPECT_TRUE(options.Option(2).isChecked());
    options.setValue(4); // beyond the options: refused
    EXPECT_EQ(options.Value(), 2);
    options.setValue(3);
    EXPECT_FALSE(options.Option(2).isChecked());
    EXPECT_TRUE(options.Option(3).isChecked());
    options.setValue(0);
    for (int k = 1; k <= 3; ++k) EXPECT_FALSE(options.Option(k).isChecked()) << k;
}

TEST(h_Options, ClicksChooseTheChangeIsCheckedOnLeavingTheWhole)
{
    Form<h_Options> form;
    form.control->setAantalOpties(3);
    form.control->setValue(1);
    QSignalSpy spy(form.control, &h_Options::WaardeVeranderd);
    form.Show();

    QTest::mouseClick(&form.control->Option(2), Qt::LeftButton, {}, QPoint(5, form.control->Option(2).height() / 2));
    EXPECT_EQ(form.control->Value(), 2);
    QTest::mouseClick(&form.control->Option(3), Qt::LeftButton, {}, QPoint(5, form.control->Option(3).height() / 2));
    EXPECT_EQ(form.control->Value(), 3);
    EXPECT_EQ(spy.count(), 0); // moving between its own options is no leaving
    form.ClickAfter();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).value<std::int16_t>(), 3);
}

TEST(h_Options, ARefusedChangeChoosesTheOptionOnEntryAgain)
{
    Form<h_Options> form;
    form.control->setAantalOpties(3);
    form.control->setValue(1);
    QObject::connect(form.control, &h_Options::WaardeVeranderd, [&](std::int16_t) { form.control->Bevestig = false; });
    form.Show();
    form.TabIn();
    ASSERT_TRUE(form.control->Option(1).hasFocus());
    QTest::keyClick(&form.control->Option(1), Qt::Key_Down); // arrow keys move and choose
    EXPECT_EQ(form.control->Value(), 2);
    form.ClickAfter();
    EXPECT_EQ(form.control->Value(), 1);
    EXPECT_TRUE(form.control->Option(1).isChecked());
    EXPECT_FALSE(form.control->Option(2).isChecked());
}

TEST(h_Options, OnlyTheFocusedOptionShowsTheFocusColours)
{
    Form<h_Options> form;
    form.control->SelBackColor = 0x0000FF00; // green
    form.control->setAantalOpties(2);
    form.control->setValue(1);
    form.Show();
    const QColor green(0, 255, 0);
    form.TabIn();
    EXPECT_EQ(form.control->Option(1).palette().color(QPalette::Window), green);
    EXPECT_NE(form.control->Option(2).palette().color(QPalette::Window), green);
    QTest::keyClick(&form.control->Option(1), Qt::Key_Down);
    EXPECT_TRUE(form.control->Option(2).hasFocus());
    EXPECT_NE(form.control->Option(1).palette().color(QPalette::Window), green);
    EXPECT_EQ(form.control->Option(2).palette().color(QPalette::Window), green);
    form.ClickAfter();
    EXPECT_NE(form.control->Option(2).palette().color(QPalette::Window), green);
}

TEST(h_Options, FocusGivenToTheControlGoesToTheChosenOption)
{
    Form<h_Options> form;
    form.control->setAantalOpties(3);
    form.control->setValue(3);
    form.Show();
    form.control->setFocus(Qt::OtherFocusReason);
    EXPECT_TRUE(form.control->Option(3).hasFocus());
    EXPECT_EQ(form.control->Option(3).palette().color(QPalette::Window),
              form.window.palette().color(QPalette::Active, QPalette::Highlight));
}

TEST(h_Options, TabLandsOnTheChosenOptionAndEveryArrowMovesOnFromIt)
{
    struct Case {
        bool onderElkaar;
        Qt::Key next;
        Qt::Key previous;
    };
    const Case cases[] = {{true, Qt::Key_Right, Qt::Key_Left}, {true, Qt::Key_Down, Qt::Key_Up},
                          {false, Qt::Key_Right, Qt::Key_Left}, {false, Qt::Key_Down, Qt::Key_Up}};
    for (const auto& c : cases) {
        Form<h_Options> form;
        form.control->OnderElkaar = c.onderElkaar;
        form.control->setAantalOpties(3);
        form.control->setValue(2);
        QSignalSpy spy(form.control, &h_Options::WaardeVeranderd);
        form.Show();
        const std::string which = std::to_string(c.onderElkaar) + " " + std::to_string(c.next);

        form.TabIn();
        ASSERT_TRUE(form.control->Option(2).hasFocus()) << which;
        QTest::keyClick(&form.control->Option(2), c.next);
        EXPECT_TRUE(form.control->Option(3).hasFocus()) << which;
        EXPECT_EQ(form.control->Value(), 3) << which;
        QTest::keyClick(&form.control->Option(3), c.next); // round to the first
        EXPECT_TRUE(form.control->Option(1).hasFocus()) << which;
        EXPECT_EQ(form.control->Value(), 1) << which;
        QTest::keyClick(&form.control->Option(1), c.previous); // and back to the last
        EXPECT_EQ(form.control->Value(), 3) << which;
        EXPECT_TRUE(form.control->Option(3).isChecked()) << which;

        // The options are one stop: Tab leaves the control, Shift+Tab comes back to the chosen one.
        form.TabOut();
        EXPECT_TRUE(form.after->hasFocus()) << which;
        ASSERT_EQ(spy.count(), 1) << which;
        EXPECT_EQ(spy.at(0).at(0).value<std::int16_t>(), 3) << which;
        QTest::keyClick(form.after, Qt::Key_Backtab);
        EXPECT_TRUE(form.control->Option(3).hasFocus()) << which;
    }

    // With nothing chosen the first option is the stop.
    Form<h_Options> form;
    form.control->setAantalOpties(3);
    form.Show();
    form.TabIn();
    EXPECT_TRUE(form.control->Option(1).hasFocus());
    EXPECT_EQ(form.control->Value(), 0);
}

TEST(h_Options, EnabledAndCaptionReachFrameAndButtons)
{
    h_Options options;
    options.setCaption("Geslacht");
    options.setEnabled(false);
    EXPECT_EQ(options.findChild<QGroupBox*>()->title(), "Geslacht");
    for (int k = 1; k <= h_Options::kMaxOptions; ++k) EXPECT_FALSE(options.Option(k).isEnabled()) << k;
}
