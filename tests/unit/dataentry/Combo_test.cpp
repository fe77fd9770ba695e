#include "DataEntryTestSupport.h"
#include "h_Combo.h"

#include <QAbstractItemView>
#include <QSignalSpy>

using namespace veldar;
using de_test::Form;

namespace {

// Opens the list and clicks the entry at `row`, as a person picks from it.
void PickFromList(QComboBox& combo, int row)
{
    combo.showPopup();
    QAbstractItemView* view = combo.view();
    ASSERT_TRUE(view->isVisible());
    const QRect r = view->visualRect(view->model()->index(row, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
    QApplication::processEvents();
}

} // namespace

TEST(h_Combo, EntriesCarryValuesAndValueSelects)
{
    h_Combo combo;
    QSignalSpy spy(&combo, &h_Combo::WaardeVeranderd);
    EXPECT_EQ(combo.Value(), "geen"); // no entries: the stored text

    combo.AddItem("Ja", QString("1"));
    ASSERT_EQ(spy.count(), 1); // the first entry is selected at once, and checked
    EXPECT_EQ(spy.at(0).at(0).toString(), "1");
    combo.AddItem("Nee", QString("0"));
    combo.AddItem("Misschien");
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(combo.Value(), "1");

    combo.setValue("0");
    EXPECT_EQ(combo.ComboBox().currentText(), "Nee");
    EXPECT_EQ(combo.Value(), "0");
    combo.setValue("Misschien"); // no value given: the display text is the value
    EXPECT_EQ(combo.ComboBox().currentIndex(), 2);
    combo.setValue("7"); // no such value: the selection stays
    EXPECT_EQ(combo.Value(), "Misschien");
}

TEST(h_Combo, AnEntryWithTheStoredValueIsSelectedWhenAdded)
{
    h_DropDownCombo combo;
    combo.setValue("NL");
    combo.AddItem("Belgie", QString("BE"));
    combo.AddItem("Nederland", QString("NL"));
    combo.AddItem("Duitsland", QString("DE"));
    EXPECT_EQ(combo.Value(), "NL");
    EXPECT_FALSE(combo.ComboBox().isEditable());
    EXPECT_TRUE(h_Combo().ComboBox().isEditable());
}

TEST(h_Combo, EveryPickInTheListIsCheckedAndARefusalReselects)
{
    Form<h_DropDownCombo> form;
    form.control->AddItem("Rood", QString("R"));
    form.control->AddItem("Groen", QString("G"));
    form.control->AddItem("Blauw", QString("B"));
    bool refuse = false;
    QStringList raised;
    QObject::connect(form.control, &h_Combo::WaardeVeranderd, [&](const QString& v) {
        raised << v;
        if (refuse) form.control->Bevestig = false;
    });
    form.Show();
    form.TabIn();

    PickFromList(form.control->ComboBox(), 2);
    EXPECT_EQ(raised, QStringList{"B"});
    EXPECT_EQ(form.control->Value(), "B");

    refuse = true;
    PickFromList(form.control->ComboBox(), 1);
    EXPECT_EQ(raised, (QStringList{"B", "G"}));
    EXPECT_EQ(form.control->Value(), "B"); // the last accepted entry is back

    // Keyboard choice is a change of the selection too.
    refuse = false;
    QTest::keyClick(&form.control->ComboBox(), Qt::Key_Up);
    EXPECT_EQ(raised, (QStringList{"B", "G", "G"}));
    form.TabOut();
    EXPECT_EQ(raised.size(), 3); // nothing left to check on leaving
}

TEST(h_Combo, HeightIsTheComboBoxsWidthIsTheControls)
{
    QWidget form;
    h_Combo combo(&form);
    form.show();
    combo.resize(240, 200);
    EXPECT_EQ(combo.height(), combo.ComboBox().sizeHint().height());
    EXPECT_EQ(combo.ComboBox().geometry(), QRect(0, 0, 240, combo.height()));
}

TEST(h_Combo, ComboBoxesShowNoFocusColours)
{
    Form<h_Combo> form;
    form.control->SelBackColor = 0x000000FF;
    form.Show();
    form.TabIn();
    EXPECT_TRUE(form.control->HasFocusInside());
    EXPECT_NE(form.control->ComboBox().palette().color(QPalette::Base), QColor(255, 0, 0));
}

TEST(h_Combo, FocusTheProgramGivesSelectsTheTextAsTabDoesAClickPlacesTheCaret)
{
    Form<h_Combo> form;
    form.control->AddItem("Netherlands", QString("NL"));
    form.control->AddItem("Belgium", QString("BE"));
    form.control->setValue("NL");
    form.Show();
    QLineEdit* edit = form.control->ComboBox().lineEdit();
    ASSERT_NE(edit, nullptr);

    QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(5, edit->height() / 2));
    ASSERT_TRUE(edit->hasFocus());
    EXPECT_FALSE(edit->hasSelectedText());

    form.ClickAfter();
    form.control->setFocus(Qt::OtherFocusReason);
    EXPECT_EQ(edit->selectedText(), "Netherlands");
    // Typing replaces the entry shown instead of adding to it.
    QTest::keyClicks(edit, "Bel");
    EXPECT_TRUE(edit->text().startsWith("Bel")) << edit->text().toStdString();
    EXPECT_FALSE(edit->text().contains("Netherlands")) << edit->text().toStdString();
}
