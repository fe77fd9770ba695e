#include "settings/frmOptions.h"

#include "settings/LogMessages.h"
#include "settings/SerialPortList.h"

#include "RunError.h"
#include "StringUtil.h"
#include "h_dialog.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QFileDialog>
#include <QFocusEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>

namespace zendpost {

namespace {

constexpr const char* kModule = "frmOptions";
constexpr int kTabTextMessages = 3;

// Run-time error numbers of the failures below.
constexpr std::int32_t kErrOverflow = 6;
constexpr std::int32_t kErrInvalidPropertyValue = 380;

QString Q(const std::string& text) { return QString::fromStdString(text); }
std::string S(const QString& text) { return text.toStdString(); }

// One step of loading or saving: a failure is logged under the dialog's name and the caller
// goes on (or, for OK, stops).
template <class Step>
bool Trapped(Step step) noexcept
{
    try {
        step();
        return true;
    } catch (const std::exception& e) {
        LogTrappedError(e, kModule);
    } catch (...) {
        LogTrappedError(std::runtime_error("Unknown error"), kModule);
    }
    return false;
}

[[noreturn]] void InvalidPropertyValue()
{
    throw veldar::RunError(kErrInvalidPropertyValue, "ZENDPOST", "Invalid property value");
}

QLabel* Caption(const QString& text, QWidget* buddy)
{
    auto* label = new QLabel(text);
    label->setBuddy(buddy);
    return label;
}

// A line of the form: caption, then the control (and what follows it).
QHBoxLayout* Row(std::initializer_list<QWidget*> widgets, bool stretch = false)
{
    auto* row = new QHBoxLayout;
    for (QWidget* w : widgets) row->addWidget(w);
    if (stretch) row->addStretch(1);
    return row;
}

// Selects the item whose data is `value` (compared without case and blanks); an unknown value
// is added as it is, so that OK writes back what was there.
void SelectByData(QComboBox& box, const std::string& value)
{
    const QString wanted = Q(veldar::Trim(value));
    for (int i = 0; i < box.count(); ++i) {
        if (box.itemData(i).toString().compare(wanted, Qt::CaseInsensitive) == 0) {
            box.setCurrentIndex(i);
            return;
        }
    }
    box.addItem(Q(value), Q(value));
    box.setCurrentIndex(box.count() - 1);
}

void FillSecurity(QComboBox& box)
{
    box.addItem(QCoreApplication::translate("zendpost::frmOptions", "None"), QStringLiteral("NONE"));
    box.addItem(QStringLiteral("STARTTLS"), QStringLiteral("STARTTLS"));
    box.addItem(QCoreApplication::translate("zendpost::frmOptions", "TLS (implicit)"), QStringLiteral("TLS"));
}

bool ValidatesOn(Qt::FocusReason reason)
{
    // Leaving a field for another control of the dialog; not a switch to another window or a menu.
    return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::MouseFocusReason ||
           reason == Qt::ShortcutFocusReason || reason == Qt::OtherFocusReason;
}

std::string CheckMailAddress(std::string& text, const char* noAt, const char* noDot)
{
    const std::string trimmed = veldar::Trim(text);
    const auto at = trimmed.find('@');
    if (at == std::string::npos) return noAt;
    if (trimmed.find('.', at + 1) == std::string::npos) return noDot;
    return {};
}

} // namespace

frmOptions::frmOptions(Zendpost_Props& props, frmOptionsSources sources, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      props_(props), sources_(std::move(sources))
{
    setObjectName(QStringLiteral("frmOptions"));
    setWindowTitle(tr("Settings"));
    setModal(true);

    TabStrip1_.setObjectName(QStringLiteral("TabStrip1"));
    BuildAccountTab();
    BuildNetworkTab();
    BuildActionsTab();
    BuildTextMessagesTab();
    BuildSecurityTab();

    cmdOK_.setObjectName(QStringLiteral("cmdOK"));
    cmdOK_.setText(tr("OK"));
    cmdOK_.setDefault(true);
    cmdCancel_.setObjectName(QStringLiteral("cmdCancel"));
    cmdCancel_.setText(tr("Cancel"));
    // A click on OK or Cancel leaves the focus in the field, so the field being edited is
    // checked by OK itself and never by Cancel.
    cmdOK_.setFocusPolicy(Qt::TabFocus);
    cmdCancel_.setFocusPolicy(Qt::TabFocus);
    connect(&cmdOK_, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(&cmdCancel_, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(&cmdOK_);
    buttons->addWidget(&cmdCancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(&TabStrip1_);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    Form_Load();
}

frmOptions::~frmOptions() = default;

void frmOptions::BuildAccountTab()
{
    auto* page = new QWidget;
    pbxSet_[0] = page;
    page->setObjectName(QStringLiteral("pbxSet0"));

    const struct {
        QLineEdit* edit;
        const char* name;
    } edits[] = {
        {&txtSenderName_, "txtSenderName"}, {&txtAddress_, "txtAddress"},   {&txtReply_, "txtReply"},
        {&txtSMTP_, "txtSMTP"},             {&txtSMTPPort_, "txtSMTPPort"}, {&txtSMTPUser_, "txtSMTPUser"},
        {&txtSMTPPass_, "txtSMTPPass"},     {&txtPOP3_, "txtPOP3"},         {&txtPOPPort_, "txtPOPPort"},
        {&txtUserName_, "txtUserName"},     {&txtPassword_, "txtPassword"},
    };
    for (const auto& e : edits) e.edit->setObjectName(QString::fromLatin1(e.name));
    chkSMTPPort_.setObjectName(QStringLiteral("chkSMTPPort"));
    chkSMTPLogin_.setObjectName(QStringLiteral("chkSMTPLogin"));
    chkSSMail_.setObjectName(QStringLiteral("chkSSMail"));
    chkPOP3Port_.setObjectName(QStringLiteral("chkPOP3Port"));

    txtSMTPPass_.setEchoMode(QLineEdit::Password);
    txtPassword_.setEchoMode(QLineEdit::Password);
    txtSMTPPort_.setText(QStringLiteral("25"));
    txtPOPPort_.setText(QStringLiteral("110"));
    for (QLineEdit* port : {&txtSMTPPort_, &txtPOPPort_}) port->setFixedWidth(70);

    chkSMTPPort_.setText(tr("Use non-standard port:"));
    chkPOP3Port_.setText(tr("Use non-standard port:"));
    chkSMTPLogin_.setText(tr("SMTP Login"));
    chkSSMail_.setText(tr(" Separate messages"));

    auto* top = new QFormLayout;
    top->addRow(Caption(tr("Sender's name"), &txtSenderName_), &txtSenderName_);
    top->addRow(Caption(tr("E-mail address"), &txtAddress_), &txtAddress_);
    top->addRow(Caption(tr("Reply address"), &txtReply_), &txtReply_);

    auto* smtp = new QGroupBox(tr("SMTP Host"));
    auto* smtpForm = new QFormLayout(smtp);
    smtpForm->addRow(Caption(tr("Servername"), &txtSMTP_), &txtSMTP_);
    smtpForm->addRow(Row({&chkSMTPPort_, &txtSMTPPort_}, true));
    smtpForm->addRow(&chkSMTPLogin_);
    smtpForm->addRow(Caption(tr("SMTP username"), &txtSMTPUser_), &txtSMTPUser_);
    smtpForm->addRow(Caption(tr("SMTP password"), &txtSMTPPass_), &txtSMTPPass_);
    smtpForm->addRow(&chkSSMail_);

    auto* pop = new QGroupBox(tr("POP3 Host"));
    auto* popForm = new QFormLayout(pop);
    popForm->addRow(Caption(tr("Servername"), &txtPOP3_), &txtPOP3_);
    popForm->addRow(Row({&chkPOP3Port_, &txtPOPPort_}, true));
    popForm->addRow(Caption(tr("POP3 username"), &txtUserName_), &txtUserName_);
    popForm->addRow(Caption(tr("POP3 password"), &txtPassword_), &txtPassword_);

    auto* layout = new QVBoxLayout(page);
    layout->addLayout(top);
    layout->addWidget(smtp);
    layout->addWidget(pop);
    layout->addStretch(1);

    connect(&chkSMTPLogin_, &QCheckBox::clicked, this, [this] { chkSMTPLogin_Click(); });
    connect(&chkSMTPPort_, &QCheckBox::clicked, this, [this] { chkSMTPPort_Click(); });
    connect(&chkPOP3Port_, &QCheckBox::clicked, this, [this] { chkPOP3Port_Click(); });

    // Fields that select their whole text when they receive the focus, and the checked ones.
    for (QLineEdit* edit : {&txtPOP3_, &txtUserName_, &txtSMTP_, &txtPassword_, &txtSenderName_, &txtReply_,
                            &txtAddress_})
        edit->installEventFilter(this);

    TabStrip1_.addTab(page, tr("Account"));
}

void frmOptions::BuildNetworkTab()
{
    auto* page = new QWidget;
    pbxSet_[1] = page;
    page->setObjectName(QStringLiteral("pbxSet1"));

    chkLan_.setObjectName(QStringLiteral("chkLan"));
    chkLan_.setText(tr("Connect using LAN"));
    rasSelect_.setObjectName(QStringLiteral("rasSelect"));
    rasSelect_.setMinimumWidth(220);
    sldrTimeOut_.setObjectName(QStringLiteral("sldrTimeOut"));
    sldrTimeOut_.setOrientation(Qt::Horizontal);
    sldrTimeOut_.setRange(1, 10);
    sldrTimeOut_.setPageStep(1);
    sldrTimeOut_.setTickPosition(QSlider::TicksBelow);
    sldrTimeOut_.setTickInterval(1);

    auto* ends = new QHBoxLayout;
    ends->addWidget(new QLabel(tr("Normal")));
    ends->addStretch(1);
    ends->addWidget(new QLabel(tr("Long")));
    auto* slider = new QVBoxLayout;
    slider->addWidget(&sldrTimeOut_);
    slider->addLayout(ends);

    auto* form = new QFormLayout;
    form->addRow(&chkLan_);
    form->addRow(Caption(tr("Dail-up connection:"), &rasSelect_), &rasSelect_);
    form->addRow(Caption(tr("Timeouts:"), &sldrTimeOut_), slider);

    auto* layout = new QVBoxLayout(page);
    layout->addLayout(form);
    layout->addStretch(1);

    connect(&chkLan_, &QCheckBox::clicked, this, [this] { chkLan_Click(); });
    TabStrip1_.addTab(page, tr("Network"));
}

void frmOptions::BuildActionsTab()
{
    auto* page = new QWidget;
    pbxSet_[2] = page;
    page->setObjectName(QStringLiteral("pbxSet2"));

    txtDir_.setObjectName(QStringLiteral("txtDir"));
    txtDir_.setMinimumWidth(260);
    txtDir_.installEventFilter(this);
    Command1_.setObjectName(QStringLiteral("Command1"));
    Command1_.setText(QStringLiteral("..."));
    Command1_.setFixedWidth(32);
    chkLogging_.setObjectName(QStringLiteral("chkLogging"));

    auto* form = new QFormLayout;
    form->setRowWrapPolicy(QFormLayout::WrapAllRows);
    form->addRow(Caption(tr("Directory for command files:"), &txtDir_), Row({&txtDir_, &Command1_}));
    auto* logging = new QFormLayout;
    logging->addRow(Caption(tr("Extended logging:"), &chkLogging_), &chkLogging_);

    auto* layout = new QVBoxLayout(page);
    layout->addLayout(form);
    layout->addLayout(logging);
    layout->addStretch(1);

    connect(&Command1_, &QPushButton::clicked, this, [this] { Command1_Click(); });
    TabStrip1_.addTab(page, tr("Actions"));
}

void frmOptions::BuildTextMessagesTab()
{
    auto* page = new QWidget;
    pbxSet_[3] = page;
    page->setObjectName(QStringLiteral("pbxSet3"));

    cmbSMSType_.setObjectName(QStringLiteral("cmbSMSType"));
    cmbSMSType_.addItem(tr("- Disabled -"), 0);
    cmbSMSType_.addItem(QStringLiteral("tonvik T2"), 1);
    cmbSMSType_.addItem(QStringLiteral("tonvik T8"), 2);
    cmbSMSType_.addItem(tr("GSM modem (AT commands)"), Zendpost_Props::kSMSTypeGsmModem);
    cmbSMSType_.setCurrentIndex(-1);
    cmbPort_.setObjectName(QStringLiteral("cmbPort"));
    cmbPort_.setMinimumWidth(160);
    txtSMSServer_.setObjectName(QStringLiteral("txtSMSServer"));
    txtSMSServer_.installEventFilter(this);
    txtSMSPin_.setObjectName(QStringLiteral("txtSMSPin"));
    txtSMSPin_.setEchoMode(QLineEdit::Password);

    auto* form = new QFormLayout;
    form->addRow(Caption(tr("Service:"), &cmbSMSType_), &cmbSMSType_);
    form->addRow(Caption(tr("Port:"), &cmbPort_), &cmbPort_);
    form->addRow(Caption(tr("Server phone number:"), &txtSMSServer_), &txtSMSServer_);
    form->addRow(Caption(tr("SIM PIN:"), &txtSMSPin_), &txtSMSPin_);
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(form);
    layout->addStretch(1);

    connect(&cmbSMSType_, &QComboBox::currentIndexChanged, this, [this] { cmbSMSType_Click(); });
    TabStrip1_.addTab(page, tr("Text Messages"));
}

void frmOptions::BuildSecurityTab()
{
    auto* page = new QWidget;
    pbxSet_[4] = page;
    page->setObjectName(QStringLiteral("pbxSet4"));

    cmbSMTPSecurity_.setObjectName(QStringLiteral("cmbSMTPSecurity"));
    cmbPOP3Security_.setObjectName(QStringLiteral("cmbPOP3Security"));
    FillSecurity(cmbSMTPSecurity_);
    FillSecurity(cmbPOP3Security_);
    cmbZipEncryption_.setObjectName(QStringLiteral("cmbZipEncryption"));
    cmbZipEncryption_.addItem(QStringLiteral("AES-256"), QStringLiteral("AES256"));
    cmbZipEncryption_.addItem(tr("Traditional (old peers)"), QStringLiteral("TRADITIONAL"));
    txtCAFile_.setObjectName(QStringLiteral("txtCAFile"));
    txtCAFile_.setMinimumWidth(220);
    txtCAFile_.setPlaceholderText(tr("system certificates only"));
    cmdCAFile_.setObjectName(QStringLiteral("cmdCAFile"));
    cmdCAFile_.setText(QStringLiteral("..."));
    cmdCAFile_.setFixedWidth(32);
    spnScrambleKey_.setObjectName(QStringLiteral("spnScrambleKey"));
    spnScrambleKey_.setRange(0, 255);
    txtSFTPHostKey_.setObjectName(QStringLiteral("txtSFTPHostKey"));
    txtSFTPHostKey_.setPlaceholderText(tr("from ~/.ssh/known_hosts"));
    txtSFTPKeyFile_.setObjectName(QStringLiteral("txtSFTPKeyFile"));
    txtSFTPKeyFile_.setPlaceholderText(tr("log on with the password"));

    auto* form = new QFormLayout;
    form->addRow(Caption(tr("SMTP security:"), &cmbSMTPSecurity_), &cmbSMTPSecurity_);
    form->addRow(Caption(tr("POP3 security:"), &cmbPOP3Security_), &cmbPOP3Security_);
    form->addRow(Caption(tr("Extra CA file:"), &txtCAFile_), Row({&txtCAFile_, &cmdCAFile_}));
    form->addRow(Caption(tr("Zip encryption:"), &cmbZipEncryption_), &cmbZipEncryption_);
    form->addRow(Caption(tr("Password scramble key:"), &spnScrambleKey_), Row({&spnScrambleKey_}, true));
    form->addRow(Caption(tr("SFTP host key (SHA256):"), &txtSFTPHostKey_), &txtSFTPHostKey_);
    form->addRow(Caption(tr("SFTP key file:"), &txtSFTPKeyFile_), &txtSFTPKeyFile_);
    auto* note = new QLabel(tr("TLS peers are always verified against the system's certificates."));
    note->setWordWrap(true);
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(form);
    layout->addWidget(note);
    layout->addStretch(1);

    connect(&cmdCAFile_, &QPushButton::clicked, this, [this] { cmdCAFile_Click(); });
    TabStrip1_.addTab(page, tr("Security"));
}

void frmOptions::Form_Load()
{
    Zendpost_Props& p = props_;
    Trapped([&] {
        if (QWidget* owner = parentWidget()) setWindowIcon(owner->windowIcon());
    });
    Trapped([&] {
        cmbPort_.clear();
        std::vector<std::string> ports = sources_.serialPorts ? sources_.serialPorts() : SystemSerialPorts();
        std::erase_if(ports, [](const std::string& port) { return port.empty(); });
        SortByCharacterCodes(ports);
        for (const std::string& port : ports) cmbPort_.addItem(Q(port));
    });
    Trapped([&] { txtSenderName_.setText(Q(p.strEmail_Afzender())); });
    Trapped([&] { txtAddress_.setText(Q(p.strEmail_Adres)); });
    Trapped([&] { txtReply_.setText(Q(p.strEmail_Reply)); });
    Trapped([&] { txtSMTP_.setText(Q(p.strSMTP_Host)); });
    Trapped([&] { txtPOP3_.setText(Q(p.strPOP3_Host)); });
    Trapped([&] { txtUserName_.setText(Q(p.strPOP3_Account)); });
    Trapped([&] { txtPassword_.setText(Q(p.strPOP3_Pass)); });
    Trapped([&] { chkLan_.setChecked(p.bLan); });
    Trapped([&] { chkLan_Click(); });
    Trapped([&] {
        std::vector<std::string> entries = sources_.dialUpEntries ? sources_.dialUpEntries() : std::vector<std::string>{};
        for (const std::string& entry : entries) rasSelect_.addItem(Q(entry));
        const int found = rasSelect_.findText(Q(p.strVerbinding), Qt::MatchExactly);
        // No entry is current unless one is named: OK must not name the first one by itself.
        rasSelect_.setCurrentIndex(-1);
        if (found >= 0) {
            rasSelect_.setCurrentIndex(found);
        } else if (!p.strVerbinding.empty()) {
            // A connection this machine does not (or not now) offer is kept, so that OK does not
            // lose it; the miss is still reported.
            rasSelect_.addItem(Q(p.strVerbinding));
            rasSelect_.setCurrentIndex(rasSelect_.count() - 1);
            if (!entries.empty()) InvalidPropertyValue();
        }
    });
    Trapped([&] { txtDir_.setText(Q(p.strLocatie_Stuurfiles)); });
    Trapped([&] {
        if (p.iTimeOutUserSetting < sldrTimeOut_.minimum() || p.iTimeOutUserSetting > sldrTimeOut_.maximum())
            InvalidPropertyValue();
        sldrTimeOut_.setValue(p.iTimeOutUserSetting);
    });
    Trapped([&] { txtSMTPUser_.setText(Q(p.strSMTP_Account)); });
    Trapped([&] { txtSMTPPass_.setText(Q(p.strSMTP_Pass)); });
    Trapped([&] { chkSMTPLogin_.setChecked(p.bSMTP_authorize); });
    Trapped([&] { chkSMTPLogin_Click(); });
    Trapped([&] { chkLogging_.setChecked(p.bLogging); });
    Trapped([&] { chkSSMail_.setChecked(p.bSeparateMail); });
    Trapped([&] {
        if (p.iSMSType < 0 || p.iSMSType >= cmbSMSType_.count()) {
            cmbSMSType_.setCurrentIndex(-1);
            cmbSMSType_Click();
            InvalidPropertyValue();
        }
        cmbSMSType_.setCurrentIndex(p.iSMSType);
        cmbSMSType_Click();
    });
    Trapped([&] {
        const int found = cmbPort_.findText(Q(p.strModem_Poort), Qt::MatchExactly);
        if (found >= 0) {
            cmbPort_.setCurrentIndex(found);
            return;
        }
        cmbPort_.setCurrentIndex(-1);
        if (p.strModem_Poort.empty()) InvalidPropertyValue();
        // A port that is not there now (a USB modem unplugged) stays the chosen one.
        cmbPort_.addItem(Q(p.strModem_Poort));
        cmbPort_.setCurrentIndex(cmbPort_.count() - 1);
        InvalidPropertyValue();
    });
    Trapped([&] { txtSMSServer_.setText(Q(p.strSMS_Centrale)); });
    Trapped([&] { txtSMSPin_.setText(Q(p.strSMS_Pin)); });
    Trapped([&] { chkPOP3Port_.setChecked(p.bPop3port); });
    Trapped([&] { txtPOPPort_.setText(QString::number(p.iPop3Port)); });
    Trapped([&] { chkSMTPPort_.setChecked(p.bSMTPport); });
    Trapped([&] { txtSMTPPort_.setText(QString::number(p.iSMTPPort)); });
    Trapped([&] { chkSMTPPort_Click(); });
    Trapped([&] { chkPOP3Port_Click(); });
    Trapped([&] { SelectByData(cmbSMTPSecurity_, p.strSMTP_Security); });
    Trapped([&] { SelectByData(cmbPOP3Security_, p.strPOP3_Security); });
    Trapped([&] { txtCAFile_.setText(Q(p.strCAFile)); });
    Trapped([&] { SelectByData(cmbZipEncryption_, p.strZipEncryption); });
    Trapped([&] { spnScrambleKey_.setValue(p.iScrambleKey); });
    Trapped([&] { txtSFTPHostKey_.setText(Q(p.strSFTP_HostKey)); });
    Trapped([&] { txtSFTPKeyFile_.setText(Q(p.strSFTP_KeyFile)); });
    Trapped([&] {
        if (sources_.bZel) TabStrip1_.removeTab(kTabTextMessages);
    });
    TabStrip1_.setCurrentIndex(0);
}

void frmOptions::chkLan_Click() { rasSelect_.setEnabled(!chkLan_.isChecked()); }

void frmOptions::chkSMTPLogin_Click()
{
    txtSMTPUser_.setEnabled(chkSMTPLogin_.isChecked());
    txtSMTPPass_.setEnabled(chkSMTPLogin_.isChecked());
}

void frmOptions::chkSMTPPort_Click() { txtSMTPPort_.setEnabled(chkSMTPPort_.isChecked()); }

void frmOptions::chkPOP3Port_Click() { txtPOPPort_.setEnabled(chkPOP3Port_.isChecked()); }

void frmOptions::cmbSMSType_Click()
{
    const bool on = cmbSMSType_.currentIndex() > 0;
    cmbPort_.setEnabled(on);
    txtSMSServer_.setEnabled(on);
    // Only a GSM modem has a SIM of its own.
    txtSMSPin_.setEnabled(cmbSMSType_.currentIndex() == Zendpost_Props::kSMSTypeGsmModem);
}

std::string frmOptions::CheckSenderName(std::string& text)
{
    if (text.find('@') == std::string::npos) return {};
    std::replace(text.begin(), text.end(), '@', ' ');
    return "Use a sender name without '@'";
}

std::string frmOptions::CheckAddress(std::string& text)
{
    if (veldar::Trim(text).empty()) return {};
    return CheckMailAddress(text, "Use a e-mail address with '@'", "Use a e-mail address with '.'");
}

std::string frmOptions::CheckReply(std::string& text)
{
    if (veldar::Trim(text).empty()) {
        text.assign(1, ' ');
        return {};
    }
    return CheckMailAddress(text, "Use a reply address with '@'", "Use a reply address with '.'");
}

std::uint16_t frmOptions::PortFromText(const std::string& text)
{
    const double value = std::nearbyint(veldar::Val(text));
    if (!(value >= 0 && value <= 65535)) throw veldar::RunError(kErrOverflow, "ZENDPOST", "Overflow");
    return static_cast<std::uint16_t>(value);
}

bool frmOptions::ValidateField(QLineEdit& field)
{
    std::string text = S(field.text());
    std::string message;
    if (&field == &txtSenderName_) message = CheckSenderName(text);
    else if (&field == &txtAddress_) message = CheckAddress(text);
    else if (&field == &txtReply_) message = CheckReply(text);
    else return true;
    if (Q(text) != field.text()) field.setText(Q(text));
    if (message.empty()) return true;
    if (!refused_) {
        refused_ = &field;
        refusal_ = message;
        QTimer::singleShot(0, this, &frmOptions::ShowRefusal);
    }
    return false;
}

void frmOptions::ShowRefusal()
{
    if (!refused_) return;
    if (closing_ || !isVisible()) {
        refused_ = nullptr;
        return;
    }
    // The click that left the field ends first; a box opened under a held button would keep
    // that button pressed.
    if (QGuiApplication::mouseButtons() != Qt::NoButton) {
        QTimer::singleShot(20, this, &frmOptions::ShowRefusal);
        return;
    }
    QLineEdit* field = refused_;
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Zendpost"), Q(refusal_), QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("msgRefusal"));
    box.exec();
    refused_ = nullptr;
    for (QWidget* page : pbxSet_) {
        if (page && page->isAncestorOf(field)) TabStrip1_.setCurrentWidget(page);
    }
    // Not every window system gives the dialog back its activation when the box goes.
    activateWindow();
    field->setFocus(Qt::OtherFocusReason);
}

bool frmOptions::eventFilter(QObject* watched, QEvent* event)
{
    auto* field = qobject_cast<QLineEdit*>(watched);
    if (!field) return QDialog::eventFilter(watched, event);

    if (event->type() == QEvent::FocusIn && field != &txtSMSServer_) {
        // After the click that gave the focus has placed its cursor.
        QTimer::singleShot(0, field, &QLineEdit::selectAll);
    } else if (event->type() == QEvent::FocusOut) {
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        if (!closing_ && isVisible() && ValidatesOn(reason)) ValidateField(*field);
    } else if (event->type() == QEvent::KeyPress && field == &txtSMSServer_) {
        // Digits, "," and the control keys; keys without a character (arrows) pass too, and so
        // does Delete, whose character here is DEL.
        const QString text = static_cast<QKeyEvent*>(event)->text();
        if (text.size() == 1) {
            const QChar c = text.at(0);
            const bool allowed = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char(',') ||
                                 c.unicode() <= 32 || c.unicode() == 127;
            if (!allowed) return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void frmOptions::Command1_Click()
{
    const std::string start = S(txtDir_.text());
    std::string chosen;
    if (sources_.browseFolder) {
        chosen = sources_.browseFolder(this, start);
    } else {
        chosen = veldar::h_dialog().BrowseForFolder(this, veldar::CSIDL_DRIVES, sources_.strBrowseTitle,
                                                    veldar::BIF_RETURNONLYFSDIRS, start);
    }
    txtDir_.setText(Q(chosen));
}

void frmOptions::cmdCAFile_Click()
{
    const std::string start = S(txtCAFile_.text());
    if (sources_.browseFile) {
        txtCAFile_.setText(Q(sources_.browseFile(this, start)));
        return;
    }
    const QString chosen = QFileDialog::getOpenFileName(this, tr("CA certificates"), Q(start),
                                                        tr("Certificates (*.pem *.crt);;All files (*)"));
    if (!chosen.isEmpty()) txtCAFile_.setText(chosen);
}

bool frmOptions::cmdOK_Click()
{
    // Enter on the default button leaves the focus where it was: that field is checked first.
    if (auto* field = qobject_cast<QLineEdit*>(focusWidget()); field && !ValidateField(*field)) return false;
    if (refused_) return false;

    Zendpost_Props& p = props_;
    QLineEdit* failedField = nullptr;
    const bool saved = Trapped([&] {
        p.setEmail_Afzender(S(txtSenderName_.text()));
        p.strEmail_Adres = S(txtAddress_.text());
        p.strEmail_Reply = S(txtReply_.text());
        p.strSMTP_Host = S(txtSMTP_.text());
        p.strPOP3_Host = S(txtPOP3_.text());
        p.strPOP3_Account = S(txtUserName_.text());
        p.strPOP3_Pass = S(txtPassword_.text());
        p.bLan = chkLan_.isChecked();
        p.strVerbinding = S(rasSelect_.currentText());
        p.strLocatie_Stuurfiles = S(txtDir_.text());
        p.iTimeOutUserSetting = static_cast<std::int16_t>(sldrTimeOut_.value());
        p.strSMTP_Account = S(txtSMTPUser_.text());
        p.strSMTP_Pass = S(txtSMTPPass_.text());
        p.bSMTP_authorize = chkSMTPLogin_.isChecked();
        p.bLogging = chkLogging_.isChecked();
        p.bSeparateMail = chkSSMail_.isChecked();
        p.iSMSType = static_cast<std::int16_t>(cmbSMSType_.currentIndex());
        p.strModem_Poort = S(cmbPort_.currentText());
        p.strSMS_Centrale = S(txtSMSServer_.text());
        p.strSMS_Pin = S(txtSMSPin_.text());
        p.bPop3port = chkPOP3Port_.isChecked();
        p.bSMTPport = chkSMTPPort_.isChecked();
        failedField = &txtPOPPort_;
        p.iPop3Port = PortFromText(S(txtPOPPort_.text()));
        failedField = &txtSMTPPort_;
        p.iSMTPPort = PortFromText(S(txtSMTPPort_.text()));
        failedField = nullptr;
        p.strSMTP_Security = S(cmbSMTPSecurity_.currentData().toString());
        p.strPOP3_Security = S(cmbPOP3Security_.currentData().toString());
        p.strCAFile = S(txtCAFile_.text());
        p.strZipEncryption = S(cmbZipEncryption_.currentData().toString());
        p.iScrambleKey = static_cast<std::int16_t>(spnScrambleKey_.value());
        p.strSFTP_HostKey = S(txtSFTPHostKey_.text());
        p.strSFTP_KeyFile = S(txtSFTPKeyFile_.text());
        p.WriteIniEntries();
    });
    if (!saved) {
        // The dialog stays open; the field that could not be stored gets the focus.
        if (failedField) {
            TabStrip1_.setCurrentWidget(pbxSet_[0]);
            failedField->setFocus(Qt::OtherFocusReason);
            failedField->selectAll();
        }
        return false;
    }
    closing_ = true;
    accept();
    return true;
}

void frmOptions::cmdCancel_Click() { reject(); }

void frmOptions::reject()
{
    closing_ = true;
    refused_ = nullptr;
    QDialog::reject();
}

} // namespace zendpost
