// The settings dialog driven as a user drives it: keys typed into its fields, clicks on its
// check boxes and buttons, message boxes answered with Enter; what reaches the settings object
// and the file is read back.

#include "MemoryLogSink.h"
#include "SettingsUiSupport.h"
#include "TestTempDir.h"

#include "settings/SerialPortList.h"
#include "settings/frmOptions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace settingsui_test;
using zendpost::frmOptions;
using zendpost::frmOptionsSources;
using zendpost::Zendpost_Props;

namespace {

struct OptionsTest : ::testing::Test, DialogDriver {
    zendpost_test::TempDir dir;
    std::string ini = dir.file("QLX_MAIL.Ini");
    Zendpost_Props props;
    MemoryLogSink sink;
    frmOptionsSources sources;

    void SetUp() override
    {
        zendpost::LogConfig().sink = &sink;
        props.strIniFileName = ini;
        props.setEmail_Afzender("Veldar Verkoop");
        props.strEmail_Adres = "verkoop@veldar.nl";
        props.strEmail_Reply = "antwoord@veldar.nl";
        props.strSMTP_Host = "smtp.veldar.nl";
        props.strPOP3_Host = "pop.veldar.nl";
        props.strPOP3_Account = "popper";
        props.strPOP3_Pass = "pop-geheim";
        props.strSMTP_Account = "smtper";
        props.strSMTP_Pass = "smtp-geheim";
        props.strLocatie_Stuurfiles = "C:\\VELDAR32\\SCHEDULER\\ZENDPOST\\";
        props.iTimeOutUserSetting = 3;
        props.strModem_Poort = "COM2";
        props.strSMS_Centrale = "0653131313";
        props.iSMTPPort = 25;
        props.iPop3Port = 110;
        props.strSMTP_Security = "NONE";
        props.strPOP3_Security = "NONE";
        props.strZipEncryption = "AES256";
        sources.serialPorts = [] { return std::vector<std::string>{"COM2", "/dev/ttyUSB0", "COM10", "", "COM1"}; };
        sources.dialUpEntries = [] { return std::vector<std::string>{"KPN", "Work VPN"}; };
    }

    void TearDown() override
    {
        dialog.reset();
        props.strIniFileName.clear();
        zendpost::LogConfig().sink = nullptr;
    }

    void Open() { OpenOver(props, sources); }

    std::string File() const { return ReadFile(ini); }
    bool FileHas(const std::string& line) const { return File().find(line + "\r\n") != std::string::npos; }

    long Logged(const std::string& text) const
    {
        return std::count_if(sink.actie.begin(), sink.actie.end(),
                             [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }
};

TEST_F(OptionsTest, CaptionTabsAndControlCaptions)
{
    Open();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Settings"));
    EXPECT_TRUE(dialog->isModal());
    EXPECT_FALSE(dialog->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(dialog->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    auto* tabs = Child<QTabWidget>("TabStrip1");
    QStringList captions;
    for (int i = 0; i < tabs->count(); ++i) captions << tabs->tabText(i);
    EXPECT_EQ(captions, (QStringList{"Account", "Receiving", "Network", "Actions", "Text Messages", "Security",
                                     "File Transfer"}));

    QStringList labels;
    for (const QLabel* label : dialog->findChildren<QLabel*>()) labels << label->text();
    for (const char* caption : {"Sender's name", "E-mail address", "Reply address", "Servername", "SMTP username",
                                "SMTP password", "POP3 username", "POP3 password", "Dail-up connection:",
                                "Timeouts:", "Normal", "Long", "Directory for command files:", "Extended logging:",
                                "Service:", "Port:", "Server phone number:"})
        EXPECT_TRUE(labels.contains(QString::fromUtf8(caption))) << caption;
    EXPECT_EQ(Child<QCheckBox>("chkSMTPPort")->text(), QStringLiteral("Use non-standard port:"));
    EXPECT_EQ(Child<QCheckBox>("chkPOP3Port")->text(), QStringLiteral("Use non-standard port:"));
    EXPECT_EQ(Child<QCheckBox>("chkSMTPLogin")->text(), QStringLiteral("SMTP Login"));
    EXPECT_EQ(Child<QCheckBox>("chkSSMail")->text(), QStringLiteral(" Separate messages"));
    EXPECT_EQ(Child<QCheckBox>("chkLan")->text(), QStringLiteral("Connect using LAN"));
    QStringList frames;
    for (const QGroupBox* box : dialog->findChildren<QGroupBox*>()) frames << box->title();
    frames.sort();
    EXPECT_EQ(frames, (QStringList{"POP3 Host", "SFTP", "SMTP Host", "Sessions", "Try a server"}));
    auto* type = Child<QComboBox>("cmbSMSType");
    ASSERT_EQ(type->count(), 4);
    EXPECT_EQ(type->itemText(0), QStringLiteral("- Disabled -"));
    EXPECT_EQ(type->itemText(1), QStringLiteral("tonvik T2"));
    EXPECT_EQ(type->itemText(2), QStringLiteral("tonvik T8"));
    EXPECT_EQ(type->itemText(3), QStringLiteral("GSM modem (AT commands)"));
    EXPECT_EQ(Child<QLineEdit>("txtSMSPin")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(Child<QLineEdit>("txtSMTPPass")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(Child<QLineEdit>("txtPassword")->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(Child<QPushButton>("cmdOK")->isDefault());
}

TEST_F(OptionsTest, AlternativeLookHasNoTextMessagesTab)
{
    sources.bZel = true;
    Open();
    auto* tabs = Child<QTabWidget>("TabStrip1");
    QStringList captions;
    for (int i = 0; i < tabs->count(); ++i) captions << tabs->tabText(i);
    EXPECT_EQ(captions, (QStringList{"Account", "Receiving", "Network", "Actions", "Security", "File Transfer"}));
}

TEST_F(OptionsTest, LoadsEveryControlFromTheSettings)
{
    props.bLan = true;
    props.strVerbinding = "Work VPN";
    props.bSMTP_authorize = true;
    props.bLogging = true;
    props.bSeparateMail = true;
    props.iSMSType = 2;
    props.bSMTPport = true;
    props.iSMTPPort = 40025;
    props.iPop3Port = 995;
    props.setEmail_Afzender("Veldar@Verkoop");
    Open();
    EXPECT_EQ(Child<QLineEdit>("txtSenderName")->text(), QStringLiteral("Veldar Verkoop"));
    EXPECT_EQ(Child<QLineEdit>("txtAddress")->text(), QStringLiteral("verkoop@veldar.nl"));
    EXPECT_EQ(Child<QLineEdit>("txtReply")->text(), QStringLiteral("antwoord@veldar.nl"));
    EXPECT_EQ(Child<QLineEdit>("txtSMTP")->text(), QStringLiteral("smtp.veldar.nl"));
    EXPECT_EQ(Child<QLineEdit>("txtPOP3")->text(), QStringLiteral("pop.veldar.nl"));
    EXPECT_EQ(Child<QLineEdit>("txtUserName")->text(), QStringLiteral("popper"));
    EXPECT_EQ(Child<QLineEdit>("txtPassword")->text(), QStringLiteral("pop-geheim"));
    EXPECT_EQ(Child<QLineEdit>("txtSMTPUser")->text(), QStringLiteral("smtper"));
    EXPECT_EQ(Child<QLineEdit>("txtSMTPPass")->text(), QStringLiteral("smtp-geheim"));
    EXPECT_EQ(Child<QLineEdit>("txtSMTPPort")->text(), QStringLiteral("40025"));
    EXPECT_EQ(Child<QLineEdit>("txtPOPPort")->text(), QStringLiteral("995"));
    EXPECT_EQ(Child<QLineEdit>("txtDir")->text(), QStringLiteral("C:\\VELDAR32\\SCHEDULER\\ZENDPOST\\"));
    EXPECT_EQ(Child<QLineEdit>("txtSMSServer")->text(), QStringLiteral("0653131313"));
    EXPECT_TRUE(Child<QCheckBox>("chkLan")->isChecked());
    EXPECT_TRUE(Child<QCheckBox>("chkSMTPLogin")->isChecked());
    EXPECT_TRUE(Child<QCheckBox>("chkLogging")->isChecked());
    EXPECT_TRUE(Child<QCheckBox>("chkSSMail")->isChecked());
    EXPECT_TRUE(Child<QCheckBox>("chkSMTPPort")->isChecked());
    EXPECT_FALSE(Child<QCheckBox>("chkPOP3Port")->isChecked());
    EXPECT_EQ(Child<QSlider>("sldrTimeOut")->value(), 3);
    EXPECT_EQ(Child<QComboBox>("cmbSMSType")->currentIndex(), 2);
    EXPECT_EQ(Child<QComboBox>("rasSelect")->currentText(), QStringLiteral("Work VPN"));
    // The rules as loading leaves them.
    EXPECT_FALSE(Child<QComboBox>("rasSelect")->isEnabled());
    EXPECT_TRUE(Child<QLineEdit>("txtSMTPUser")->isEnabled());
    EXPECT_TRUE(Child<QLineEdit>("txtSMTPPort")->isEnabled());
    EXPECT_FALSE(Child<QLineEdit>("txtPOPPort")->isEnabled());
    EXPECT_TRUE(Child<QComboBox>("cmbPort")->isEnabled());
    EXPECT_TRUE(sink.actie.empty());
}

// The listing of dial-up entries may take seconds: the dialog does not wait for it.
TEST_F(OptionsTest, TheDialUpListComesWhileTheDialogIsOpen)
{
    props.strVerbinding = "Work VPN";
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    sources.dialUpEntries = [released] {
        released.wait();
        return std::vector<std::string>{"KPN", "Work VPN"};
    };
    dialog = std::make_unique<zendpost::frmOptions>(props, sources);
    auto* ras = Child<QComboBox>("rasSelect");
    const bool listedAtOnce = dialog->DialUpEntriesListed();
    const int countAtOnce = ras->count();
    const QString shownAtOnce = ras->currentText();
    release.set_value();
    EXPECT_FALSE(listedAtOnce);
    EXPECT_EQ(countAtOnce, 1);
    EXPECT_EQ(shownAtOnce, QStringLiteral("Work VPN"));

    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->DialUpEntriesListed(); }, 10000));
    QStringList items;
    for (int i = 0; i < ras->count(); ++i) items << ras->itemText(i);
    EXPECT_EQ(items, (QStringList{"KPN", "Work VPN"}));
    EXPECT_EQ(ras->currentText(), QStringLiteral("Work VPN"));
    EXPECT_TRUE(sink.actie.empty());
}

TEST_F(OptionsTest, SerialPortsAreSortedByCharacterCodesAndTheStoredOneShown)
{
    props.strModem_Poort = "COM10";
    Open();
    auto* ports = Child<QComboBox>("cmbPort");
    QStringList items;
    for (int i = 0; i < ports->count(); ++i) items << ports->itemText(i);
    EXPECT_EQ(items, (QStringList{"/dev/ttyUSB0", "COM1", "COM10", "COM2"}));
    EXPECT_EQ(ports->currentText(), QStringLiteral("COM10"));
}

TEST_F(OptionsTest, StoredPortOrConnectionNotOfferedIsLoggedButKept)
{
    props.strModem_Poort = "COM7";
    props.strVerbinding = "Old dial-up";
    Open();
    EXPECT_EQ(Logged("Critical Error 380: Invalid property value in: frmOptions(0)"), 2) << sink.actie.size();
    EXPECT_EQ(Child<QComboBox>("cmbPort")->currentText(), QStringLiteral("COM7"));
    EXPECT_EQ(Child<QComboBox>("rasSelect")->currentText(), QStringLiteral("Old dial-up"));
    QTest::mouseClick(Child<QPushButton>("cmdOK"), Qt::LeftButton);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_TRUE(FileHas("Modem_Poort=COM7"));
    EXPECT_TRUE(FileHas("Verbinding=Old dial-up"));
}

TEST_F(OptionsTest, ServiceOutsideTheListIsLoggedAndSelectsNothing)
{
    props.iSMSType = 5;
    Open();
    EXPECT_EQ(Logged("Invalid property value in: frmOptions"), 1);
    EXPECT_EQ(Child<QComboBox>("cmbSMSType")->currentIndex(), -1);
    EXPECT_FALSE(Child<QComboBox>("cmbPort")->isEnabled());
}

TEST_F(OptionsTest, CheckBoxesEnableTheirFields)
{
    Open();
    const struct {
        const char* check;
        std::vector<const char*> fields;
        bool enabledWhenChecked;
    } rules[] = {
        {"chkLan", {"rasSelect"}, false},
        {"chkSMTPLogin", {"txtSMTPUser", "txtSMTPPass"}, true},
        {"chkSMTPPort", {"txtSMTPPort"}, true},
        {"chkPOP3Port", {"txtPOPPort"}, true},
    };
    for (const auto& rule : rules) {
        SCOPED_TRACE(rule.check);
        if (std::string(rule.check) == "chkLan") ShowTab(QStringLiteral("Network"));
        else if (std::string(rule.check) == "chkPOP3Port") ShowTab(QStringLiteral("Receiving"));
        else ShowTab(QStringLiteral("Account"));
        auto* check = Child<QCheckBox>(rule.check);
        for (int click = 0; click < 2; ++click) {
            const bool before = check->isChecked();
            ClickCheckBox(check);
            ASSERT_NE(check->isChecked(), before);
            for (const char* field : rule.fields)
                EXPECT_EQ(Child<QWidget>(field)->isEnabled(), check->isChecked() == rule.enabledWhenChecked) << field;
        }
    }
}

TEST_F(OptionsTest, DisabledServiceGreysPortAndNumberButOkStoresThem)
{
    props.iSMSType = 1;
    Open();
    ShowTab(QStringLiteral("Text Messages"));
    auto* type = Child<QComboBox>("cmbSMSType");
    auto* port = Child<QComboBox>("cmbPort");
    auto* number = Child<QLineEdit>("txtSMSServer");
    EXPECT_TRUE(port->isEnabled());
    EXPECT_TRUE(number->isEnabled());
    type->setFocus();
    ASSERT_TRUE(WaitUntil([&] { return type->hasFocus(); }));
    QTest::keyClick(type, Qt::Key_Up);
    EXPECT_EQ(type->currentIndex(), 0);
    EXPECT_FALSE(port->isEnabled());
    EXPECT_FALSE(number->isEnabled());
    QTest::keyClick(type, Qt::Key_Down);
    QTest::keyClick(type, Qt::Key_Down);
    EXPECT_EQ(type->currentIndex(), 2);
    EXPECT_TRUE(port->isEnabled());
    QTest::keyClick(type, Qt::Key_Home);
    EXPECT_EQ(type->currentIndex(), 0);

    QTest::mouseClick(Child<QPushButton>("cmdOK"), Qt::LeftButton);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_TRUE(FileHas("SMS_Type=0"));
    EXPECT_TRUE(FileHas("Modem_Poort=COM2"));
    EXPECT_TRUE(FileHas("SMS_Centrale=0653131313"));
}

TEST_F(OptionsTest, OnlyAGsmModemTakesASimPin)
{
    props.iSMSType = 3;
    props.strSMS_Pin = "2468";
    Open();
    ShowTab(QStringLiteral("Text Messages"));
    auto* type = Child<QComboBox>("cmbSMSType");
    auto* pin = Child<QLineEdit>("txtSMSPin");
    EXPECT_EQ(type->currentIndex(), 3);
    EXPECT_EQ(pin->text(), QStringLiteral("2468"));
    EXPECT_TRUE(pin->isEnabled());
    type->setCurrentIndex(1);
    EXPECT_FALSE(pin->isEnabled());
    type->setCurrentIndex(3);
    ASSERT_TRUE(pin->isEnabled());
    pin->setText(QStringLiteral("1357"));

    QTest::mouseClick(Child<QPushButton>("cmdOK"), Qt::LeftButton);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_TRUE(FileHas("SMS_Type=3"));
    EXPECT_TRUE(FileHas("SMS_Pin=1357"));
}

TEST_F(OptionsTest, PhoneNumberTakesDigitsCommaAndControlKeysOnly)
{
    props.iSMSType = 1;
    Open();
    ShowTab(QStringLiteral("Text Messages"));
    auto* number = Child<QLineEdit>("txtSMSServer");
    TypeInto(number, QStringLiteral("06-12 34"));
    EXPECT_EQ(number->text(), QStringLiteral("0612 34"));
    QTest::keyClicks(number, QStringLiteral("a,5+x"));
    EXPECT_EQ(number->text(), QStringLiteral("0612 34,5"));
    QTest::keyClick(number, Qt::Key_Backspace);
    QTest::keyClick(number, Qt::Key_Home);
    QTest::keyClick(number, Qt::Key_Delete);
    EXPECT_EQ(number->text(), QStringLiteral("612 34,"));
}

TEST_F(OptionsTest, FieldsSelectTheirWholeTextWhenFocused)
{
    props.strSMTP_Account = "smtper";
    props.bSMTP_authorize = true;
    Open();
    const struct {
        const char* field;
        const char* tab;
        bool selects;
    } cases[] = {
        {"txtPOP3", "Receiving", true},     {"txtUserName", "Receiving", true}, {"txtSMTP", "Account", true},
        {"txtPassword", "Receiving", true}, {"txtSenderName", "Account", true}, {"txtReply", "Account", true},
        {"txtAddress", "Account", true},    {"txtDir", "Actions", true},     {"txtSMTPUser", "Account", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        ShowTab(QString::fromLatin1(c.tab));
        auto* field = Child<QLineEdit>(c.field);
        QTest::mouseClick(field, Qt::LeftButton);
        ASSERT_TRUE(WaitUntil([&] { return field->hasFocus(); }));
        QTest::qWait(30);
        EXPECT_EQ(field->selectedText() == field->text() && !field->text().isEmpty(), c.selects);
    }
}

struct LeaveCase {
    const char* field;
    const char* typed;
    const char* message; // "" when the text passes
    const char* after;   // the field's text afterwards
};

TEST_F(OptionsTest, LeavingAFieldChecksItAndARefusalKeepsTheFocus)
{
    const LeaveCase cases[] = {
        {"txtSenderName", "Veldar@Verkoop", "Use a sender name without '@'", "Veldar Verkoop"},
        {"txtSenderName", "Veldar Verkoop", "", "Veldar Verkoop"},
        {"txtAddress", "verkoop.veldar", "Use a e-mail address with '@'", "verkoop.veldar"},
        {"txtAddress", "info.verkoop@veldar", "Use a e-mail address with '.'", "info.verkoop@veldar"},
        {"txtAddress", "", "", ""},
        {"txtAddress", "verkoop@veldar.nl", "", "verkoop@veldar.nl"},
        {"txtReply", "antwoord", "Use a reply address with '@'", "antwoord"},
        {"txtReply", "a.b@veldar", "Use a reply address with '.'", "a.b@veldar"},
        {"txtReply", "", "", " "},
    };
    Open();
    for (const LeaveCase& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " <- " + c.typed);
        MessageBoxAnswerer answerer;
        auto* field = Child<QLineEdit>(c.field);
        TypeInto(field, QString::fromUtf8(c.typed));
        QTest::keyClick(field, Qt::Key_Tab);
        const bool refused = *c.message != '\0';
        if (refused) {
            ASSERT_TRUE(answerer.WaitFor(1));
            EXPECT_EQ(answerer.texts, std::vector<std::string>{c.message});
            EXPECT_TRUE(WaitUntil([&] { return field->hasFocus(); }));
        } else {
            QTest::qWait(50);
            EXPECT_TRUE(answerer.texts.empty());
            EXPECT_FALSE(field->hasFocus());
        }
        EXPECT_EQ(field->text().toStdString(), c.after);
    }
}

TEST_F(OptionsTest, ClickingElsewhereWithARefusedFieldBringsTheFocusBack)
{
    Open();
    MessageBoxAnswerer answerer;
    auto* address = Child<QLineEdit>("txtAddress");
    TypeInto(address, QStringLiteral("geen-adres"));
    QTest::mouseClick(Child<QLineEdit>("txtSMTP"), Qt::LeftButton);
    ASSERT_TRUE(answerer.WaitFor(1));
    EXPECT_EQ(answerer.texts, std::vector<std::string>{"Use a e-mail address with '@'"});
    EXPECT_TRUE(WaitUntil([&] { return address->hasFocus(); }));
}

TEST_F(OptionsTest, OkWithARefusedFieldKeepsTheDialogOpenAndWritesNothing)
{
    Open();
    for (const bool byEnter : {false, true}) {
        SCOPED_TRACE(byEnter ? "Enter" : "click on OK");
        MessageBoxAnswerer answerer;
        auto* reply = Child<QLineEdit>("txtReply");
        TypeInto(reply, QStringLiteral("antwoord"));
        if (byEnter) QTest::keyClick(reply, Qt::Key_Return);
        else QTest::mouseClick(Child<QPushButton>("cmdOK"), Qt::LeftButton);
        ASSERT_TRUE(answerer.WaitFor(1));
        EXPECT_EQ(answerer.texts, std::vector<std::string>{"Use a reply address with '@'"});
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->result(), 0);
        EXPECT_TRUE(WaitUntil([&] { return reply->hasFocus(); }));
        EXPECT_EQ(props.strEmail_Reply, "antwoord@veldar.nl");
        EXPECT_EQ(File(), "");
    }
}

TEST_F(OptionsTest, OkStoresEveryControlAndWritesTheFile)
{
    Open();
    TypeInto(Child<QLineEdit>("txtAddress"), QStringLiteral("zendpost@veldar.nl"));
    ClickCheckBox(Child<QCheckBox>("chkSMTPPort"));
    TypeInto(Child<QLineEdit>("txtSMTPPort"), QStringLiteral("40025"));
    ClickCheckBox(Child<QCheckBox>("chkSMTPLogin"));
    TypeInto(Child<QLineEdit>("txtSMTPPass"), QStringLiteral("nieuw;geheim"));
    ShowTab(QStringLiteral("Network"));
    auto* ras = Child<QComboBox>("rasSelect");
    ras->setFocus();
    ASSERT_TRUE(WaitUntil([&] { return ras->hasFocus(); }));
    QTest::keyClick(ras, Qt::Key_Home);
    auto* slider = Child<QSlider>("sldrTimeOut");
    slider->setFocus();
    ASSERT_TRUE(WaitUntil([&] { return slider->hasFocus(); }));
    QTest::keyClick(slider, Qt::Key_End);
    QTest::mouseClick(Child<QPushButton>("cmdOK"), Qt::LeftButton);

    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(props.strEmail_Adres, "zendpost@veldar.nl");
    EXPECT_EQ(props.iSMTPPort, 40025);
    EXPECT_TRUE(props.bSMTPport);
    EXPECT_TRUE(props.bSMTP_authorize);
    EXPECT_EQ(props.strVerbinding, "KPN");
    EXPECT_EQ(props.iTimeOutUserSetting, 10);
    for (const char* line : {"email_adres=zendpost@veldar.nl", "SMTP_ALT=JA", "SMTP_Port=40025", "POP3_Port=110",
                             "SMTP_Authorize=JA", "SMTP_Pass=nieuw;geheim", "Verbinding=KPN",
                             "TimeOutUserSetting=10", "Email_Afzender=Veldar Verkoop", "Modem_Poort=COM2",
                             "SMTP_Security=NONE", "ZipEncryption=AES256", "ScrambleKey=77"})
        EXPECT_TRUE(FileHas(line)) << line;
    // Secrets reach the file only.
    for (const auto& line : sink.actie) EXPECT_EQ(line.find("geheim"), std::string::npos) << line;
    for (const auto& line : sink.detail) EXPECT_EQ(line.find("geheim"), std::string::npos) << line;
}

TEST_F(OptionsTest, CancelAssignsAndWritesNothing)
{
    Open();
    TypeInto(Child<QLineEdit>("txtAddress"), QStringLiteral("ander@veldar.nl"));
    ClickCheckBox(Child<QCheckBox>("chkPOP3Port"));
    QTest::mouseClick(Child<QPushButton>("cmdCancel"), Qt::LeftButton);
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(props.strEmail_Adres, "verkoop@veldar.nl");
    EXPECT_FALSE(props.bPop3port);
    EXPECT_EQ(File(), "");
}

TEST_F(OptionsTest, EscapeCancelsEvenWithARefusedField)
{
    Open();
    MessageBoxAnswerer answerer;
    TypeInto(Child<QLineEdit>("txtAddress"), QStringLiteral("geen-adres"));
    QTest::keyClick(Child<QLineEdit>("txtAddress"), Qt::Key_Escape);
    QTest::qWait(50);
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_TRUE(answerer.texts.empty());
    EXPECT_EQ(File(), "");
}

struct PortCase {
    const char* field;
    const char* typed;
    bool accepted;
    std::uint16_t stored;
};

TEST_F(OptionsTest, PortsHoldZeroTo65535AndMoreKeepsTheDialogOpen)
{
    const PortCase cases[] = {
        {"txtSMTPPort", "65535", true, 65535}, {"txtSMTPPort", "40025x", true, 40025},
        {"txtSMTPPort", "abc", true, 0},       {"txtPOPPort", "995", true, 995},
        {"txtSMTPPort", "65536", false, 0},    {"txtSMTPPort", "70000", false, 0},
        {"txtPOPPort", "-1", false, 0},        {"txtPOPPort", "99999999999", false, 0},
    };
    for (const PortCase& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " <- " + c.typed);
        std::filesystem::remove(ini);
        sink.actie.clear();
        props.iSMTPPort = 25;
        props.iPop3Port = 110;
        props.bSMTPport = true;
        props.bPop3port = true;
        props.strEmail_Adres = "verkoop@veldar.nl";
        Open();
        TypeInto(Child<QLineEdit>("txtAddress"), QStringLiteral("nieuw@veldar.nl"));
        auto* port = Child<QLineEdit>(c.field);
        TypeInto(port, QString::fromLatin1(c.typed));
        QTest::mouseClick(Child<QPushButton>("cmdOK"), Qt::LeftButton);
        const bool smtp = std::string(c.field) == "txtSMTPPort";
        if (c.accepted) {
            EXPECT_EQ(dialog->result(), QDialog::Accepted);
            EXPECT_EQ(smtp ? props.iSMTPPort : props.iPop3Port, c.stored);
            EXPECT_TRUE(FileHas((smtp ? "SMTP_Port=" : "POP3_Port=") + std::to_string(c.stored)));
            EXPECT_TRUE(sink.actie.empty());
        } else {
            EXPECT_TRUE(dialog->isVisible());
            EXPECT_EQ(dialog->result(), 0);
            EXPECT_EQ(File(), "");
            EXPECT_EQ(Logged("Critical Error 6: Overflow in: frmOptions(0)"), 1);
            // What OK assigned before the port keeps its new value in memory.
            EXPECT_EQ(props.strEmail_Adres, "nieuw@veldar.nl");
            EXPECT_TRUE(WaitUntil([&] { return port->hasFocus(); }));
        }
        dialog.reset();
    }
}

TEST_F(OptionsTest, BrowseButtonPutsTheChosenFolderIntoTheField)
{
    std::vector<std::string> starts;
    std::string answer = "/srv/opdrachten";
    sources.browseFolder = [&](QWidget*, const std::string& start) {
        starts.push_back(start);
        return answer;
    };
    Open();
    ShowTab(QStringLiteral("Actions"));
    QTest::mouseClick(Child<QPushButton>("Command1"), Qt::LeftButton);
    EXPECT_EQ(Child<QLineEdit>("txtDir")->text(), QStringLiteral("/srv/opdrachten"));
    answer = "/srv/opdrachten"; // a cancelled chooser gives the start back
    QTest::mouseClick(Child<QPushButton>("Command1"), Qt::LeftButton);
    EXPECT_EQ(starts, (std::vector<std::string>{"C:\\VELDAR32\\SCHEDULER\\ZENDPOST\\", "/srv/opdrachten"}));
    QTest::mouseClick(Child<QPushButton>("cmdOK"), Qt::LeftButton);
    EXPECT_TRUE(FileHas("Locatie_Stuurfiles=/srv/opdrachten"));
}

TEST_F(OptionsTest, SecurityTabLoadsAndStoresTheAddedSettings)
{
    props.strSMTP_Security = "starttls";
    props.strPOP3_Security = "TLS";
    props.strCAFile = "/etc/zendpost/ca.pem";
    props.strZipEncryption = "TRADITIONAL";
    props.iScrambleKey = 200;
    Open();
    ShowTab(QStringLiteral("Security"));
    EXPECT_EQ(Child<QComboBox>("cmbSMTPSecurity")->currentData().toString(), QStringLiteral("STARTTLS"));
    EXPECT_EQ(Child<QComboBox>("cmbPOP3Security")->currentData().toString(), QStringLiteral("TLS"));
    EXPECT_EQ(Child<QLineEdit>("txtCAFile")->text(), QStringLiteral("/etc/zendpost/ca.pem"));
    EXPECT_EQ(Child<QComboBox>("cmbZipEncryption")->currentData().toString(), QStringLiteral("TRADITIONAL"));
    auto* key = Child<QSpinBox>("spnScrambleKey");
    EXPECT_EQ(key->value(), 200);

    ShowTab(QStringLiteral("Receiving"));
    auto* pop = Child<QComboBox>("cmbPOP3Security");
    pop->setFocus();
    ASSERT_TRUE(WaitUntil([&] { return pop->hasFocus(); }));
    QTest::keyClick(pop, Qt::Key_Home);
    ShowTab(QStringLiteral("Security"));
    key->setFocus();
    ASSERT_TRUE(WaitUntil([&] { return key->hasFocus(); }));
    QTest::keyClick(key, Qt::Key_Up);
    QTest::mouseClick(Child<QPushButton>("cmdOK"), Qt::LeftButton);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_TRUE(FileHas("SMTP_Security=STARTTLS"));
    EXPECT_TRUE(FileHas("POP3_Security=NONE"));
    EXPECT_TRUE(FileHas("CAFile=/etc/zendpost/ca.pem"));
    EXPECT_TRUE(FileHas("ZipEncryption=TRADITIONAL"));
    EXPECT_TRUE(FileHas("ScrambleKey=201"));
}

TEST_F(OptionsTest, FileTransferTabLoadsAndStoresTheSftpSettings)
{
    props.strSFTP_HostKey = "SHA256:nThbg6kXUpJWGl7E1IGOCspRomTxdCARLviKw6E5SY8";
    Open();
    ShowTab(QStringLiteral("File Transfer"));
    EXPECT_EQ(Child<QLineEdit>("txtSFTPHostKey")->text(),
              QStringLiteral("SHA256:nThbg6kXUpJWGl7E1IGOCspRomTxdCARLviKw6E5SY8"));
    EXPECT_TRUE(Child<QLineEdit>("txtSFTPKeyFile")->text().isEmpty());
    auto* keyFile = Child<QLineEdit>("txtSFTPKeyFile");
    keyFile->setFocus();
    ASSERT_TRUE(WaitUntil([&] { return keyFile->hasFocus(); }));
    QTest::keyClicks(keyFile, QStringLiteral("~/.ssh/id_ed25519"));
    auto* hostKey = Child<QLineEdit>("txtSFTPHostKey");
    hostKey->setFocus();
    ASSERT_TRUE(WaitUntil([&] { return hostKey->hasFocus(); }));
    hostKey->selectAll();
    QTest::keyClick(hostKey, Qt::Key_Delete);
    QTest::mouseClick(Child<QPushButton>("cmdOK"), Qt::LeftButton);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_TRUE(FileHas("SFTP_KeyFile=~/.ssh/id_ed25519"));
    EXPECT_TRUE(FileHas("SFTP_HostKey="));
}

TEST_F(OptionsTest, UnknownSecurityValueIsKeptAsItWas)
{
    props.strZipEncryption = "PKWARE";
    Open();
    EXPECT_EQ(Child<QComboBox>("cmbZipEncryption")->currentText(), QStringLiteral("PKWARE"));
    QTest::mouseClick(Child<QPushButton>("cmdOK"), Qt::LeftButton);
    EXPECT_TRUE(FileHas("ZipEncryption=PKWARE"));
}

// One thing a user does in the dialog: on a tab, to a control, with a value; and the line of
// the settings file it must leave (none for a step that only prepares another).
struct UserStep {
    const char* key; // "Section/Key" the step sets, or nullptr
    const char* tab;
    const char* control;
    const char* value; // typed, or the item chosen (its data, else its text); unused for check boxes
    const char* line;
};

// Keys that no part of the program reads (kept as they were) or never writes: no field.
const std::set<std::string> kKeysWithoutAField = {
    "instellingen/Versturen_Aan",       "instellingen/Controleren_Aan", "instellingen/Controleren_Minuten",
    "instellingen/Controleren_Actie",   "instellingen/Controleren_Run", "instellingen/MaxTimeOutSecs",
    "Modem/ResetString",                "Modem/InitString",             "Modem/DialString",
};

TEST_F(OptionsTest, EveryKeyCanBeSetInTheDialog)
{
    props.strVerbinding = "";
    const UserStep steps[] = {
        {"instellingen/Email_Afzender", "Account", "txtSenderName", "Ops Desk", "Email_Afzender=Ops Desk"},
        {"instellingen/email_adres", "Account", "txtAddress", "ops@veldar.nl", "email_adres=ops@veldar.nl"},
        {"instellingen/email_reply", "Account", "txtReply", "reply@veldar.nl", "email_reply=reply@veldar.nl"},
        {"instellingen/SMTP_Host", "Account", "txtSMTP", "mail.veldar.nl", "SMTP_Host=mail.veldar.nl"},
        {"instellingen/SMTP_ALT", "Account", "chkSMTPPort", nullptr, "SMTP_ALT=JA"},
        {"instellingen/SMTP_Port", "Account", "txtSMTPPort", "587", "SMTP_Port=587"},
        {"instellingen/SMTP_Security", "Account", "cmbSMTPSecurity", "STARTTLS", "SMTP_Security=STARTTLS"},
        {"instellingen/SMTP_Authorize", "Account", "chkSMTPLogin", nullptr, "SMTP_Authorize=JA"},
        {"instellingen/SMTP_Account", "Account", "txtSMTPUser", "outbox", "SMTP_Account=outbox"},
        {"instellingen/SMTP_Pass", "Account", "txtSMTPPass", "pw-out", "SMTP_Pass=pw-out"},
        {nullptr, "Account", "cmbSMTPLogOn", "XOAUTH2", nullptr},
        {"instellingen/SMTP_TokenCommand", "Account", "txtSMTPTokenCommand", "/bin/token out",
         "SMTP_TokenCommand=/bin/token out"},
        {"instellingen/SMTP_Auth", "Account", "cmbSMTPLogOn", "COMMAND", "SMTP_Auth=PASSWORD"},
        {"instellingen/SMTP_PassCommand", "Account", "txtSMTPPassCommand", "/bin/echo out",
         "SMTP_PassCommand=/bin/echo out"},
        {"instellingen/SMTP_AuthMech", "Account", "cmbSMTPAuthMech", "CRAM-MD5", "SMTP_AuthMech=CRAM-MD5"},
        {"instellingen/SMTP_Separte", "Account", "chkSSMail", nullptr, "SMTP_Separte=JA"},
        {"instellingen/SMTP_MaxPerSession", "Account", "spnSMTPMaxPerSession", "25", "SMTP_MaxPerSession=25"},
        {"instellingen/SMTP_KeepOpenMs", "Account", "spnSMTPKeepOpen", "500", "SMTP_KeepOpenMs=500"},
        {"instellingen/POP3_Host", "Receiving", "txtPOP3", "in.veldar.nl", "POP3_Host=in.veldar.nl"},
        {"instellingen/POP3_ALT", "Receiving", "chkPOP3Port", nullptr, "POP3_ALT=JA"},
        {"instellingen/POP3_Port", "Receiving", "txtPOPPort", "995", "POP3_Port=995"},
        {"instellingen/POP3_Security", "Receiving", "cmbPOP3Security", "TLS", "POP3_Security=TLS"},
        {"instellingen/POP3_Account", "Receiving", "txtUserName", "inbox", "POP3_Account=inbox"},
        {"instellingen/POP3_Pass", "Receiving", "txtPassword", "pw-in", "POP3_Pass=pw-in"},
        {"instellingen/POP3_AuthMech", "Receiving", "cmbPOP3AuthMech", "NTLM", "POP3_AuthMech=NTLM"},
        {nullptr, "Receiving", "cmbPOP3LogOn", "COMMAND", nullptr},
        {"instellingen/POP3_PassCommand", "Receiving", "txtPOP3PassCommand", "/bin/echo in",
         "POP3_PassCommand=/bin/echo in"},
        {"instellingen/POP3_Auth", "Receiving", "cmbPOP3LogOn", "OAUTHBEARER", "POP3_Auth=OAUTHBEARER"},
        {"instellingen/POP3_TokenCommand", "Receiving", "txtPOP3TokenCommand", "/bin/token in",
         "POP3_TokenCommand=/bin/token in"},
        {"instellingen/Receive_Protocol", "Receiving", "cmbReceiveProtocol", "IMAP", "Receive_Protocol=IMAP"},
        {"instellingen/IMAP_Security", "Receiving", "cmbIMAPSecurity", "STARTTLS", "IMAP_Security=STARTTLS"},
        {"instellingen/IMAP_Folder", "Receiving", "txtIMAPFolder", "Orders", "IMAP_Folder=Orders"},
        {"instellingen/IMAP_MoveTo", "Receiving", "txtIMAPMoveTo", "Orders/Done", "IMAP_MoveTo=Orders/Done"},
        {"instellingen/Verbinding", "Network", "rasSelect", "Work VPN", "Verbinding=Work VPN"},
        {"instellingen/Lan", "Network", "chkLan", nullptr, "Lan=JA"},
        {"instellingen/TimeOutUserSetting", "Network", "sldrTimeOut", "10", "TimeOutUserSetting=10"},
        {"instellingen/Locatie_Stuurfiles", "Actions", "txtDir", "/srv/cmd", "Locatie_Stuurfiles=/srv/cmd"},
        {"instellingen/ExtraLog", "Actions", "chkLogging", nullptr, "ExtraLog=JA"},
        {"instellingen/AgentName", "Actions", "txtAgentName", "agent-2", "AgentName=agent-2"},
        {"instellingen/FailureNotice", "Actions", "cmbFailureNotice", "TRAY", "FailureNotice=TRAY"},
        {"SMS/SMS_Type", "Text Messages", "cmbSMSType", "GSM modem (AT commands)", "SMS_Type=3"},
        {"Modem/Modem_Poort", "Text Messages", "cmbPort", "COM10", "Modem_Poort=COM10"},
        {"SMS/SMS_Centrale", "Text Messages", "txtSMSServer", "0611", "SMS_Centrale=0611"},
        {"SMS/SMS_Pin", "Text Messages", "txtSMSPin", "1234", "SMS_Pin=1234"},
        {"SMS/SMS_MaxParts", "Text Messages", "spnSMSMaxParts", "9", "SMS_MaxParts=9"},
        {"instellingen/CAFile", "Security", "txtCAFile", "/etc/ca.pem", "CAFile=/etc/ca.pem"},
        {"instellingen/ZipEncryption", "Security", "cmbZipEncryption", "TRADITIONAL", "ZipEncryption=TRADITIONAL"},
        {"instellingen/MaxUnpackMB", "Security", "spnMaxUnpackMB", "200", "MaxUnpackMB=200"},
        {"instellingen/ScrambleKey", "Security", "spnScrambleKey", "99", "ScrambleKey=99"},
        {"instellingen/SFTP_HostKey", "File Transfer", "txtSFTPHostKey", "SHA256:abc", "SFTP_HostKey=SHA256:abc"},
        {"instellingen/SFTP_KeyFile", "File Transfer", "txtSFTPKeyFile", "~/.ssh/id", "SFTP_KeyFile=~/.ssh/id"},
        {"instellingen/FTP_KeepOpenMs", "File Transfer", "spnFTPKeepOpen", "700", "FTP_KeepOpenMs=700"},
    };

    // A key added to the settings without a field here fails this first.
    std::set<std::string> covered = kKeysWithoutAField;
    for (const UserStep& step : steps) {
        if (step.key) covered.insert(step.key);
    }
    const std::vector<std::string> names = Zendpost_Props::KeyNames();
    EXPECT_EQ(covered, std::set<std::string>(names.begin(), names.end()));

    Open();
    for (const UserStep& step : steps) {
        SCOPED_TRACE(step.control);
        ShowTab(QString::fromUtf8(step.tab));
        QWidget* control = Child<QWidget>(step.control);
        ASSERT_NE(control, nullptr);
        ASSERT_TRUE(control->isVisible() && control->isEnabled());
        const QString value = step.value ? QString::fromUtf8(step.value) : QString();
        if (auto* edit = qobject_cast<QLineEdit*>(control)) {
            TypeInto(edit, value);
        } else if (auto* check = qobject_cast<QCheckBox*>(control)) {
            ClickCheckBox(check);
        } else if (auto* box = qobject_cast<QSpinBox*>(control)) {
            box->setFocus();
            ASSERT_TRUE(WaitUntil([&] { return box->hasFocus(); }));
            QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(box, value);
        } else if (auto* slider = qobject_cast<QSlider*>(control)) {
            slider->setFocus();
            ASSERT_TRUE(WaitUntil([&] { return slider->hasFocus(); }));
            QTest::keyClick(slider, Qt::Key_End);
        } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
            Choose(combo, value);
        } else {
            FAIL() << "no way to set " << step.control;
        }
    }
    QTest::mouseClick(Child<QPushButton>("cmdOK"), Qt::LeftButton);
    ASSERT_EQ(dialog->result(), QDialog::Accepted);
    for (const UserStep& step : steps) {
        if (!step.line) continue;
        EXPECT_TRUE(FileHas(step.line)) << step.line << "\n" << File();
    }
}

struct LogOnCase {
    const char* auth;
    const char* passCommand;
    const char* method;    // the item the dialog shows
    const char* field;     // the field shown for it
    const char* caption;   // and its caption
    const char* savedAuth; // what OK writes back
    const char* savedCommand;
};

TEST_F(OptionsTest, TheLogOnMethodComesFromAuthAndCommandAndGoesBackUnchanged)
{
    const LogOnCase cases[] = {
        {"PASSWORD", "", "Password", "txtSMTPPass", "SMTP password", "PASSWORD", ""},
        {"", "", "Password", "txtSMTPPass", "SMTP password", "PASSWORD", ""},
        {"password", "secret-tool lookup x", "Password from a command", "txtSMTPPassCommand", "Password command:",
         "PASSWORD", "secret-tool lookup x"},
        {"xoauth2", "", "OAuth2 token (XOAUTH2)", "txtSMTPTokenCommand", "Token command:", "XOAUTH2", ""},
        // A command beside a token is not used, but kept.
        {"OAUTHBEARER", "kept", "OAuth2 token (OAUTHBEARER)", "txtSMTPTokenCommand", "Token command:", "OAUTHBEARER",
         "kept"},
        // A value this version does not know is kept as it is.
        {"CRAM-MD5", "", "CRAM-MD5", "txtSMTPPass", "SMTP password", "CRAM-MD5", ""},
    };
    for (const LogOnCase& c : cases) {
        SCOPED_TRACE(c.method);
        std::filesystem::remove(ini);
        props.strSMTP_Auth = c.auth;
        props.strSMTP_PassCommand = c.passCommand;
        props.strSMTP_TokenCommand = "mail-token";
        props.bSMTP_authorize = true;
        Open();
        EXPECT_EQ(Child<QComboBox>("cmbSMTPLogOn")->currentText(), QString::fromUtf8(c.method));
        auto* stack = Child<QStackedWidget>("stkSMTPSecret");
        EXPECT_EQ(stack->currentWidget()->objectName(), QString::fromLatin1(c.field));
        QStringList labels;
        for (const QLabel* label : dialog->findChildren<QLabel*>())
            if (label->buddy() == stack->currentWidget()) labels << label->text();
        EXPECT_EQ(labels, QStringList{QString::fromUtf8(c.caption)});
        QTest::mouseClick(Child<QPushButton>("cmdOK"), Qt::LeftButton);
        EXPECT_TRUE(FileHas(std::string("SMTP_Auth=") + c.savedAuth));
        EXPECT_TRUE(FileHas(std::string("SMTP_PassCommand=") + c.savedCommand));
        EXPECT_TRUE(FileHas("SMTP_TokenCommand=mail-token"));
        dialog.reset();
    }
}

TEST_F(OptionsTest, ATokenLogOnNeedsTheAccountEvenWithoutSmtpLogin)
{
    props.bSMTP_authorize = false;
    Open();
    auto* user = Child<QLineEdit>("txtSMTPUser");
    auto* method = Child<QComboBox>("cmbSMTPLogOn");
    EXPECT_FALSE(user->isEnabled());
    method->setFocus();
    ASSERT_TRUE(WaitUntil([&] { return method->hasFocus(); }));
    QTest::keyClick(method, Qt::Key_End);
    EXPECT_EQ(method->currentData().toString(), QStringLiteral("OAUTHBEARER"));
    EXPECT_TRUE(user->isEnabled());
    EXPECT_TRUE(Child<QLineEdit>("txtSMTPTokenCommand")->isVisible());
    QTest::keyClick(method, Qt::Key_Home);
    EXPECT_FALSE(user->isEnabled());
}

TEST_F(OptionsTest, TheReceivingFrameFollowsTheProtocol)
{
    props.strReceive_Protocol = "IMAP";
    props.strPOP3_Security = "STARTTLS";
    props.strIMAP_Security = "TLS";
    Open();
    ShowTab(QStringLiteral("Receiving"));
    auto* frame = Child<QGroupBox>("fraReceive");
    auto* protocol = Child<QComboBox>("cmbReceiveProtocol");
    auto* stack = Child<QStackedWidget>("stkReceiveSecurity");
    struct Look {
        const char* title;
        const char* user;
        const char* security;
        bool imapFields;
    };
    auto shows = [&](const Look& look) {
        SCOPED_TRACE(look.title);
        EXPECT_EQ(frame->title(), QString::fromLatin1(look.title));
        QStringList labels;
        for (const QLabel* label : frame->findChildren<QLabel*>()) labels << label->text();
        EXPECT_TRUE(labels.contains(QString::fromLatin1(look.user))) << labels.join('|').toStdString();
        EXPECT_EQ(stack->currentWidget()->objectName(), QString::fromLatin1(look.security));
        EXPECT_EQ(Child<QLineEdit>("txtIMAPFolder")->isEnabled(), look.imapFields);
        EXPECT_EQ(Child<QLineEdit>("txtIMAPMoveTo")->isEnabled(), look.imapFields);
    };
    shows({"IMAP Host", "IMAP username", "cmbIMAPSecurity", true});
    protocol->setFocus();
    ASSERT_TRUE(WaitUntil([&] { return protocol->hasFocus(); }));
    QTest::keyClick(protocol, Qt::Key_Home);
    shows({"POP3 Host", "POP3 username", "cmbPOP3Security", false});
    QTest::mouseClick(Child<QPushButton>("cmdOK"), Qt::LeftButton);
    // Each protocol keeps its own security.
    EXPECT_TRUE(FileHas("Receive_Protocol=POP3"));
    EXPECT_TRUE(FileHas("POP3_Security=STARTTLS"));
    EXPECT_TRUE(FileHas("IMAP_Security=TLS"));
}

TEST_F(OptionsTest, UnknownChoicesAreKeptAsTheyWere)
{
    props.strReceive_Protocol = "POP";
    props.strFailureNotice = "LOUD";
    props.strIMAP_Security = "SSL";
    Open();
    EXPECT_EQ(Child<QGroupBox>("fraReceive")->title(), QStringLiteral("POP3 Host"));
    QTest::mouseClick(Child<QPushButton>("cmdOK"), Qt::LeftButton);
    for (const char* line : {"Receive_Protocol=POP", "FailureNotice=LOUD", "IMAP_Security=SSL"})
        EXPECT_TRUE(FileHas(line)) << line;
}

TEST_F(OptionsTest, EmptyChoicesShowWhatTheProgramTakesThemFor)
{
    props.strSMTP_Security = "";
    props.strPOP3_Security = " ";
    props.strIMAP_Security = "";
    props.strReceive_Protocol = "";
    props.strFailureNotice = "";
    props.strZipEncryption = "";
    Open();
    const std::pair<const char*, const char*> shown[] = {
        {"cmbSMTPSecurity", "None"},  {"cmbPOP3Security", "None"},     {"cmbIMAPSecurity", "None"},
        {"cmbReceiveProtocol", "POP3"}, {"cmbFailureNotice", "Desktop notification"}, {"cmbZipEncryption", "AES-256"},
    };
    for (const auto& [box, text] : shown) EXPECT_EQ(Child<QComboBox>(box)->currentText(), QString::fromUtf8(text)) << box;
    QTest::mouseClick(Child<QPushButton>("cmdOK"), Qt::LeftButton);
    for (const char* line : {"SMTP_Security=NONE", "POP3_Security=NONE", "IMAP_Security=NONE", "Receive_Protocol=POP3",
                             "FailureNotice=DESKTOP", "ZipEncryption=AES256"})
        EXPECT_TRUE(FileHas(line)) << line;
}

TEST(SerialPortNames, DeviceNodesAreNamedAsTheSettingsStoreThem)
{
    const std::pair<const char*, const char*> cases[] = {
        {"/dev/ttyS0", "COM1"},       {"/dev/ttyS9", "COM10"},          {"/dev/ttyS31", "COM32"},
        {"/dev/ttyUSB0", "/dev/ttyUSB0"}, {"/dev/ttyACM1", "/dev/ttyACM1"}, {"/dev/ttySX", "/dev/ttySX"},
    };
    for (const auto& [device, name] : cases) EXPECT_EQ(zendpost::ModemPortName(device), name) << device;

    std::vector<std::string> names = {"COM2", "com1", "COM10", "/dev/ttyACM0", "COM1"};
    zendpost::SortByCharacterCodes(names);
    EXPECT_EQ(names, (std::vector<std::string>{"/dev/ttyACM0", "COM1", "COM10", "COM2", "com1"}));
}

} // namespace

namespace {

// Pictures of every tab for a look by eye; runs when ZENDPOST_SCREENSHOT_DIR names a folder.
TEST_F(OptionsTest, ScreenshotsOfEveryTab)
{
    const char* target = std::getenv("ZENDPOST_SCREENSHOT_DIR");
    if (!target || !*target) GTEST_SKIP() << "ZENDPOST_SCREENSHOT_DIR not set";
    props.strVerbinding = "KPN";
    props.iSMSType = 3;
    props.strSMS_Pin = "2468";
    props.bSMTPport = true;
    props.iSMTPPort = 40025;
    props.bSMTP_authorize = true;
    props.strSMTP_Security = "STARTTLS";
    props.strSMTP_PassCommand = "secret-tool lookup service zendpost user smtp";
    props.strReceive_Protocol = "IMAP";
    props.strIMAP_Security = "TLS";
    props.strIMAP_Folder = "Orders";
    props.strIMAP_MoveTo = "Orders/Done";
    props.strPOP3_Auth = "XOAUTH2";
    props.strPOP3_TokenCommand = "/usr/local/bin/mail-token --account orders@veldar.nl";
    props.strAgentName = "office-1";
    props.strFailureNotice = "DESKTOP";
    props.strSFTP_KeyFile = "~/.ssh/id_ed25519";
    Open();
    auto* tabs = Child<QTabWidget>("TabStrip1");
    const char* files[] = {"settings-account",  "settings-receiving", "settings-network",      "settings-actions",
                           "settings-text-messages", "settings-security", "settings-file-transfer"};
    for (int i = 0; i < tabs->count(); ++i) {
        ShowTab(tabs->tabText(i));
        QTest::qWait(150);
        EXPECT_TRUE(dialog->grab().save(QString::fromLocal8Bit(target) + "/" + files[i] + ".png"));
    }
}

} // namespace
