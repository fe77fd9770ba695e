#include "settings/frmOptions.h"

#include "log/LogMessages.h"
#include "network/transfer/SftpHostKey.h"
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
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QTabBar>
#include <QMessageBox>
#include <QThreadPool>
#include <QTimer>
#include <QCoreApplication>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <stdexcept>

namespace zendpost {

namespace {

constexpr const char* kModule = "frmOptions";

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
    BuildReceivingTab();
    BuildNetworkTab();
    BuildActionsTab();
    BuildTextMessagesTab();
    BuildSecurityTab();
    BuildFileTransferTab();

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

// The tests end before the controls they report to.
frmOptions::~frmOptions()
{
    for (TestControls* t : {&sendTest_, &receiveTest_, &ftpTest_}) t->test.disconnect(this);
}

QLineEdit& frmOptions::Bind(QLineEdit& edit, const char* name, std::string Zendpost_Props::*member)
{
    edit.setObjectName(QString::fromLatin1(name));
    bindings_.push_back({[this, &edit, member] { edit.setText(Q(props_.*member)); },
                         [&edit, member](Zendpost_Props& p) { p.*member = S(edit.text()); }});
    return edit;
}

QComboBox& frmOptions::Bind(QComboBox& box, const char* name, std::string Zendpost_Props::*member,
                            const char* emptyMeans)
{
    box.setObjectName(QString::fromLatin1(name));
    bindings_.push_back({[this, &box, member, emptyMeans] {
                             const std::string& value = props_.*member;
                             SelectByData(box, emptyMeans && veldar::Trim(value).empty() ? emptyMeans : value);
                         },
                         [&box, member](Zendpost_Props& p) { p.*member = S(box.currentData().toString()); }});
    return box;
}

QSpinBox& frmOptions::Bind(QSpinBox& box, const char* name, std::int16_t Zendpost_Props::*member)
{
    box.setObjectName(QString::fromLatin1(name));
    bindings_.push_back({[this, &box, member] {
                             const int value = props_.*member;
                             box.setValue(value);
                             if (value < box.minimum() || value > box.maximum()) InvalidPropertyValue();
                         },
                         [&box, member](Zendpost_Props& p) { p.*member = static_cast<std::int16_t>(box.value()); }});
    return box;
}

QCheckBox& frmOptions::Bind(QCheckBox& box, const char* name, bool Zendpost_Props::*member)
{
    box.setObjectName(QString::fromLatin1(name));
    bindings_.push_back({[this, &box, member] { box.setChecked(props_.*member); },
                         [&box, member](Zendpost_Props& p) { p.*member = box.isChecked(); }});
    return box;
}

// The method list holds PASSWORD, COMMAND (a password from a command) and the token
// mechanisms; the settings file knows the method as the *_Auth value and the password command
// beside it.
void frmOptions::BuildLogOn(LogOnControls& c, const char* prefix, QLineEdit& password, const QString& passwordCaption,
                            QFormLayout& form, std::string Zendpost_Props::*auth,
                            std::string Zendpost_Props::*passCommand, std::string Zendpost_Props::*tokenCommand,
                            std::string Zendpost_Props::*mechanism)
{
    const QString name = QString::fromLatin1(prefix);
    c.method.setObjectName(QStringLiteral("cmb%1LogOn").arg(name));
    c.method.addItem(tr("Password"), QStringLiteral("PASSWORD"));
    c.method.addItem(tr("Password from a command"), QStringLiteral("COMMAND"));
    c.method.addItem(tr("OAuth2 token (XOAUTH2)"), QStringLiteral("XOAUTH2"));
    c.method.addItem(tr("OAuth2 token (OAUTHBEARER)"), QStringLiteral("OAUTHBEARER"));
    c.passCommand.setObjectName(QStringLiteral("txt%1PassCommand").arg(name));
    c.passCommand.setPlaceholderText(tr("e.g. secret-tool lookup service zendpost user %1").arg(name.toLower()));
    Bind(c.tokenCommand, (std::string("txt") + prefix + "TokenCommand").c_str(), tokenCommand);
    c.tokenCommand.setPlaceholderText(tr("prints the access token"));
    c.password = &password;
    c.passwordCaption = passwordCaption;
    c.secret = new QStackedWidget;
    c.secret->setObjectName(QStringLiteral("stk%1Secret").arg(name));
    c.secret->addWidget(&password);
    c.secret->addWidget(&c.passCommand);
    c.secret->addWidget(&c.tokenCommand);
    c.secretCaption = Caption(passwordCaption, &password);
    form.addRow(Caption(tr("Log-on:"), &c.method), &c.method);
    form.addRow(c.secretCaption, c.secret);
    // Empty lets the program choose among the password mechanisms the server lists.
    c.mechanism.addItem(tr("The best the server offers"), QString());
    for (const char* m : {"CRAM-MD5", "DIGEST-MD5", "NTLM", "PLAIN", "LOGIN", "GSSAPI", "EXTERNAL"})
        c.mechanism.addItem(QString::fromLatin1(m), QString::fromLatin1(m));
    c.mechanismCaption = Caption(tr("Mechanism:"), &c.mechanism);
    form.addRow(c.mechanismCaption,
                &Bind(c.mechanism, (std::string("cmb") + prefix + "AuthMech").c_str(), mechanism));

    bindings_.push_back({[this, &c, auth, passCommand] {
                             const std::string value = veldar::ToUpper(veldar::Trim(props_.*auth));
                             c.passCommand.setText(Q(props_.*passCommand));
                             if ((value.empty() || value == "PASSWORD") && !veldar::Trim(props_.*passCommand).empty())
                                 SelectByData(c.method, "COMMAND");
                             else
                                 SelectByData(c.method, value.empty() ? "PASSWORD" : props_.*auth);
                             LogOnMethod_Click(c);
                         },
                         [&c, auth, passCommand](Zendpost_Props& p) {
                             const QString method = c.method.currentData().toString();
                             const bool command = method == QLatin1String("COMMAND");
                             p.*auth = command ? "PASSWORD" : S(method);
                             // Beside a plain password a command would be the one used.
                             p.*passCommand = method == QLatin1String("PASSWORD") ? std::string() : S(c.passCommand.text());
                         }});
    connect(&c.method, &QComboBox::currentIndexChanged, this, [this, &c] { LogOnMethod_Click(c); });
}

bool frmOptions::UsesTokenMethod(const LogOnControls& c)
{
    const QString method = c.method.currentData().toString();
    return method == QLatin1String("XOAUTH2") || method == QLatin1String("OAUTHBEARER");
}

void frmOptions::LogOnMethod_Click(LogOnControls& c)
{
    const QString method = c.method.currentData().toString();
    if (method == QLatin1String("COMMAND")) {
        c.secret->setCurrentWidget(&c.passCommand);
        c.secretCaption->setText(tr("Password command:"));
    } else if (UsesTokenMethod(c)) {
        c.secret->setCurrentWidget(&c.tokenCommand);
        c.secretCaption->setText(tr("Token command:"));
    } else {
        c.secret->setCurrentWidget(c.password);
        c.secretCaption->setText(c.passwordCaption);
    }
    c.secretCaption->setBuddy(c.secret->currentWidget());
    // A token names its own mechanism.
    c.mechanism.setVisible(!UsesTokenMethod(c));
    c.mechanismCaption->setVisible(!UsesTokenMethod(c));
    if (&c == &smtpLogOn_) chkSMTPLogin_Click();
}

QWidget* frmOptions::BuildTestRow(TestControls& t, const char* name, const QString& caption, QWidget* beside)
{
    auto* row = new QWidget;
    t.caption = caption;
    t.button.setObjectName(QString::fromLatin1(name));
    t.button.setText(caption);
    t.button.setAutoDefault(false);
    t.result.setObjectName(QString::fromLatin1(name).replace(QLatin1String("cmd"), QLatin1String("lbl")));
    t.result.setWordWrap(true);
    t.result.setTextInteractionFlags(Qt::TextSelectableByMouse);
    t.result.setMinimumHeight(t.result.fontMetrics().lineSpacing() * 3);
    t.result.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addWidget(&t.button);
    if (beside) buttons->addWidget(beside);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(buttons);
    layout->addWidget(&t.result);
    connect(&t.test, &ConnectionTest::progress, this, [&t](const QString& text) {
        t.result.setStyleSheet(QString());
        t.result.setText(text);
    });
    connect(&t.test, &ConnectionTest::finished, this,
            [this, &t](bool ok, const QString& text, const QString&) { ShowTestResult(t, ok, text); });
    return row;
}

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
        {&txtSMTPPass_, "txtSMTPPass"},
    };
    for (const auto& e : edits) e.edit->setObjectName(QString::fromLatin1(e.name));
    chkSMTPPort_.setObjectName(QStringLiteral("chkSMTPPort"));
    chkSMTPLogin_.setObjectName(QStringLiteral("chkSMTPLogin"));
    chkSSMail_.setObjectName(QStringLiteral("chkSSMail"));

    txtSMTPPass_.setEchoMode(QLineEdit::Password);
    txtSMTPPort_.setText(QStringLiteral("25"));
    txtSMTPPort_.setFixedWidth(70);

    chkSMTPPort_.setText(tr("Use non-standard port:"));
    chkSMTPLogin_.setText(tr("SMTP Login"));
    chkSSMail_.setText(tr(" Separate messages"));
    FillSecurity(cmbSMTPSecurity_);

    auto* top = new QFormLayout;
    top->addRow(Caption(tr("Sender's name"), &txtSenderName_), &txtSenderName_);
    top->addRow(Caption(tr("E-mail address"), &txtAddress_), &txtAddress_);
    top->addRow(Caption(tr("Reply address"), &txtReply_), &txtReply_);

    auto* smtp = new QGroupBox(tr("SMTP Host"));
    auto* smtpForm = new QFormLayout(smtp);
    smtpForm->addRow(Caption(tr("Servername"), &txtSMTP_), &txtSMTP_);
    smtpForm->addRow(Row({&chkSMTPPort_, &txtSMTPPort_}, true));
    smtpForm->addRow(Caption(tr("Security:"), &cmbSMTPSecurity_),
                     &Bind(cmbSMTPSecurity_, "cmbSMTPSecurity", &Zendpost_Props::strSMTP_Security, "NONE"));
    smtpForm->addRow(&chkSMTPLogin_);
    smtpForm->addRow(Caption(tr("SMTP username"), &txtSMTPUser_), &txtSMTPUser_);
    BuildLogOn(smtpLogOn_, "SMTP", txtSMTPPass_, tr("SMTP password"), *smtpForm, &Zendpost_Props::strSMTP_Auth,
               &Zendpost_Props::strSMTP_PassCommand, &Zendpost_Props::strSMTP_TokenCommand,
               &Zendpost_Props::strSMTP_AuthMech);
    smtpForm->addRow(&chkSSMail_);
    spnSMTPMaxPerSession_.setRange(1, std::numeric_limits<std::int16_t>::max());
    smtpForm->addRow(Caption(tr("Messages per session:"), &spnSMTPMaxPerSession_),
                     Row({&Bind(spnSMTPMaxPerSession_, "spnSMTPMaxPerSession", &Zendpost_Props::iSMTP_MaxPerSession)},
                         true));
    spnSMTPKeepOpen_.setRange(0, std::numeric_limits<std::int16_t>::max());
    spnSMTPKeepOpen_.setSuffix(QStringLiteral(" ms"));
    spnSMTPKeepOpen_.setSpecialValueText(tr("close at once"));
    smtpForm->addRow(Caption(tr("Keep an unused session:"), &spnSMTPKeepOpen_),
                     Row({&Bind(spnSMTPKeepOpen_, "spnSMTPKeepOpen", &Zendpost_Props::iSMTP_KeepOpenMs)}, true));

    chkTestMail_.setObjectName(QStringLiteral("chkTestMail"));
    chkTestMail_.setText(tr("and send a test message to the e-mail address"));
    QWidget* test = BuildTestRow(sendTest_, "cmdTestSend", tr("Test sending"), &chkTestMail_);
    connect(&sendTest_.button, &QPushButton::clicked, this, [this] {
        TestButton_Click(sendTest_, [this](std::unique_ptr<Zendpost_Props> draft) {
            sendTest_.test.StartSending(std::move(draft), chkTestMail_.isChecked());
        });
    });

    auto* layout = new QVBoxLayout(page);
    layout->addLayout(top);
    layout->addWidget(smtp);
    layout->addWidget(test);
    layout->addStretch(1);

    connect(&chkSMTPLogin_, &QCheckBox::clicked, this, [this] { chkSMTPLogin_Click(); });
    connect(&chkSMTPPort_, &QCheckBox::clicked, this, [this] { chkSMTPPort_Click(); });

    // Fields that select their whole text when they receive the focus, and the checked ones.
    for (QLineEdit* edit : {&txtSMTP_, &txtSenderName_, &txtReply_, &txtAddress_}) edit->installEventFilter(this);

    TabStrip1_.addTab(page, tr("Account"));
}

void frmOptions::BuildReceivingTab()
{
    auto* page = new QWidget;
    pbxSet_[5] = page;
    page->setObjectName(QStringLiteral("pbxSet5"));

    for (auto [edit, name] : {std::pair{&txtPOP3_, "txtPOP3"}, std::pair{&txtPOPPort_, "txtPOPPort"},
                              std::pair{&txtUserName_, "txtUserName"}, std::pair{&txtPassword_, "txtPassword"}})
        edit->setObjectName(QString::fromLatin1(name));
    chkPOP3Port_.setObjectName(QStringLiteral("chkPOP3Port"));
    chkPOP3Port_.setText(tr("Use non-standard port:"));
    txtPassword_.setEchoMode(QLineEdit::Password);
    txtPOPPort_.setText(QStringLiteral("110"));
    txtPOPPort_.setFixedWidth(70);

    cmbReceiveProtocol_.addItem(QStringLiteral("POP3"), QStringLiteral("POP3"));
    cmbReceiveProtocol_.addItem(QStringLiteral("IMAP"), QStringLiteral("IMAP"));
    FillSecurity(cmbPOP3Security_);
    FillSecurity(cmbIMAPSecurity_);
    stkReceiveSecurity_ = new QStackedWidget;
    stkReceiveSecurity_->setObjectName(QStringLiteral("stkReceiveSecurity"));
    stkReceiveSecurity_->addWidget(&Bind(cmbPOP3Security_, "cmbPOP3Security", &Zendpost_Props::strPOP3_Security, "NONE"));
    stkReceiveSecurity_->addWidget(&Bind(cmbIMAPSecurity_, "cmbIMAPSecurity", &Zendpost_Props::strIMAP_Security, "NONE"));
    txtIMAPMoveTo_.setPlaceholderText(tr("none: handled messages are deleted"));

    fraReceive_ = new QGroupBox(tr("POP3 Host"));
    fraReceive_->setObjectName(QStringLiteral("fraReceive"));
    auto* form = new QFormLayout(fraReceive_);
    form->addRow(Caption(tr("Protocol:"), &cmbReceiveProtocol_),
                 &Bind(cmbReceiveProtocol_, "cmbReceiveProtocol", &Zendpost_Props::strReceive_Protocol, "POP3"));
    form->addRow(Caption(tr("Servername"), &txtPOP3_), &txtPOP3_);
    form->addRow(Row({&chkPOP3Port_, &txtPOPPort_}, true));
    form->addRow(Caption(tr("Security:"), stkReceiveSecurity_), stkReceiveSecurity_);
    form->addRow(Caption(tr("IMAP folder:"), &txtIMAPFolder_),
                 &Bind(txtIMAPFolder_, "txtIMAPFolder", &Zendpost_Props::strIMAP_Folder));
    form->addRow(Caption(tr("Move handled messages to:"), &txtIMAPMoveTo_),
                 &Bind(txtIMAPMoveTo_, "txtIMAPMoveTo", &Zendpost_Props::strIMAP_MoveTo));
    lblUserName_ = Caption(tr("POP3 username"), &txtUserName_);
    form->addRow(lblUserName_, &txtUserName_);
    BuildLogOn(pop3LogOn_, "POP3", txtPassword_, tr("POP3 password"), *form, &Zendpost_Props::strPOP3_Auth,
               &Zendpost_Props::strPOP3_PassCommand, &Zendpost_Props::strPOP3_TokenCommand,
               &Zendpost_Props::strPOP3_AuthMech);

    QWidget* test = BuildTestRow(receiveTest_, "cmdTestReceive", tr("Test receiving"));
    connect(&receiveTest_.button, &QPushButton::clicked, this, [this] {
        TestButton_Click(receiveTest_, [this](std::unique_ptr<Zendpost_Props> draft) {
            receiveTest_.test.StartReceiving(std::move(draft));
        });
    });

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(fraReceive_);
    layout->addWidget(test);
    layout->addStretch(1);

    connect(&chkPOP3Port_, &QCheckBox::clicked, this, [this] { chkPOP3Port_Click(); });
    connect(&cmbReceiveProtocol_, &QComboBox::currentIndexChanged, this, [this] { cmbReceiveProtocol_Click(); });
    for (QLineEdit* edit : {&txtPOP3_, &txtUserName_, &txtPassword_}) edit->installEventFilter(this);

    TabStrip1_.addTab(page, tr("Receiving"));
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
    txtAgentName_.setPlaceholderText(tr("none: the only agent on this folder"));
    txtAgentName_.setMaxLength(32);
    txtAgentName_.setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[A-Za-z0-9_-]*")),
                                                               &txtAgentName_));
    cmbFailureNotice_.addItem(tr("Desktop notification"), QStringLiteral("DESKTOP"));
    cmbFailureNotice_.addItem(tr("Message of the tray icon"), QStringLiteral("TRAY"));
    cmbFailureNotice_.addItem(tr("None"), QStringLiteral("NONE"));

    auto* form = new QFormLayout;
    form->setRowWrapPolicy(QFormLayout::WrapAllRows);
    form->addRow(Caption(tr("Directory for command files:"), &txtDir_), Row({&txtDir_, &Command1_}));
    auto* logging = new QFormLayout;
    logging->addRow(Caption(tr("Extended logging:"), &chkLogging_), &chkLogging_);
    logging->addRow(Caption(tr("Agent name:"), &txtAgentName_),
                    &Bind(txtAgentName_, "txtAgentName", &Zendpost_Props::strAgentName));
    logging->addRow(Caption(tr("A failed request is shown by:"), &cmbFailureNotice_),
                    &Bind(cmbFailureNotice_, "cmbFailureNotice", &Zendpost_Props::strFailureNotice, "DESKTOP"));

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
    txtSMSPin_.setEchoMode(QLineEdit::Password);
    spnSMSMaxParts_.setRange(1, 255);

    auto* form = new QFormLayout;
    form->addRow(Caption(tr("Service:"), &cmbSMSType_), &cmbSMSType_);
    form->addRow(Caption(tr("Port:"), &cmbPort_), &cmbPort_);
    form->addRow(Caption(tr("Server phone number:"), &txtSMSServer_), &txtSMSServer_);
    form->addRow(Caption(tr("SIM PIN:"), &txtSMSPin_), &Bind(txtSMSPin_, "txtSMSPin", &Zendpost_Props::strSMS_Pin));
    form->addRow(Caption(tr("Most parts per message:"), &spnSMSMaxParts_),
                 Row({&Bind(spnSMSMaxParts_, "spnSMSMaxParts", &Zendpost_Props::iSMS_MaxParts)}, true));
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

    cmbZipEncryption_.addItem(QStringLiteral("AES-256"), QStringLiteral("AES256"));
    cmbZipEncryption_.addItem(tr("Traditional (old peers)"), QStringLiteral("TRADITIONAL"));
    txtCAFile_.setMinimumWidth(220);
    txtCAFile_.setPlaceholderText(tr("system certificates only"));
    cmdCAFile_.setObjectName(QStringLiteral("cmdCAFile"));
    cmdCAFile_.setText(QStringLiteral("..."));
    cmdCAFile_.setFixedWidth(32);
    spnScrambleKey_.setRange(0, 255);
    spnMaxUnpackMB_.setRange(1, std::numeric_limits<std::int16_t>::max());
    spnMaxUnpackMB_.setSuffix(QStringLiteral(" MB"));

    auto* form = new QFormLayout;
    form->addRow(Caption(tr("Extra CA file:"), &txtCAFile_),
                 Row({&Bind(txtCAFile_, "txtCAFile", &Zendpost_Props::strCAFile), &cmdCAFile_}));
    form->addRow(Caption(tr("Zip encryption:"), &cmbZipEncryption_),
                 &Bind(cmbZipEncryption_, "cmbZipEncryption", &Zendpost_Props::strZipEncryption, "AES256"));
    form->addRow(Caption(tr("Largest unpacked archive:"), &spnMaxUnpackMB_),
                 Row({&Bind(spnMaxUnpackMB_, "spnMaxUnpackMB", &Zendpost_Props::iMaxUnpackMB)}, true));
    form->addRow(Caption(tr("Password scramble key:"), &spnScrambleKey_),
                 Row({&Bind(spnScrambleKey_, "spnScrambleKey", &Zendpost_Props::iScrambleKey)}, true));
    auto* note = new QLabel(tr("TLS peers are always verified against the system's certificates."));
    note->setWordWrap(true);
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(form);
    layout->addWidget(note);
    layout->addStretch(1);

    connect(&cmdCAFile_, &QPushButton::clicked, this, [this] { cmdCAFile_Click(); });
    TabStrip1_.addTab(page, tr("Security"));
}

void frmOptions::BuildFileTransferTab()
{
    auto* page = new QWidget;
    pbxSet_[6] = page;
    page->setObjectName(QStringLiteral("pbxSet6"));

    txtSFTPHostKey_.setPlaceholderText(tr("from ~/.ssh/known_hosts"));
    txtSFTPKeyFile_.setPlaceholderText(tr("log on with the password"));
    auto* sftp = new QGroupBox(tr("SFTP"));
    auto* sftpForm = new QFormLayout(sftp);
    sftpForm->addRow(Caption(tr("Host key (SHA256):"), &txtSFTPHostKey_),
                     &Bind(txtSFTPHostKey_, "txtSFTPHostKey", &Zendpost_Props::strSFTP_HostKey));
    sftpForm->addRow(Caption(tr("Key file:"), &txtSFTPKeyFile_),
                     &Bind(txtSFTPKeyFile_, "txtSFTPKeyFile", &Zendpost_Props::strSFTP_KeyFile));

    auto* sessions = new QGroupBox(tr("Sessions"));
    auto* sessionsForm = new QFormLayout(sessions);
    spnFTPKeepOpen_.setRange(0, std::numeric_limits<std::int16_t>::max());
    spnFTPKeepOpen_.setSuffix(QStringLiteral(" ms"));
    spnFTPKeepOpen_.setSpecialValueText(tr("close at once"));
    sessionsForm->addRow(Caption(tr("Keep an unused session:"), &spnFTPKeepOpen_),
                         Row({&Bind(spnFTPKeepOpen_, "spnFTPKeepOpen", &Zendpost_Props::iFTP_KeepOpenMs)}, true));

    // The server of a test is not a setting: command files name their servers.
    for (auto [edit, name] : {std::pair{&txtFtpTestHost_, "txtFtpTestHost"}, std::pair{&txtFtpTestUser_, "txtFtpTestUser"},
                              std::pair{&txtFtpTestPass_, "txtFtpTestPass"}})
        edit->setObjectName(QString::fromLatin1(name));
    txtFtpTestHost_.setPlaceholderText(tr("host or host:port"));
    txtFtpTestUser_.setPlaceholderText(tr("none: anonymous"));
    txtFtpTestPass_.setEchoMode(QLineEdit::Password);
    cmbFtpTestSecure_.setObjectName(QStringLiteral("cmbFtpTestSecure"));
    cmbFtpTestSecure_.addItem(QStringLiteral("FTP"), 0);
    cmbFtpTestSecure_.addItem(tr("FTPS (AUTH TLS)"), 1);
    cmbFtpTestSecure_.addItem(tr("FTPS (implicit TLS)"), 2);
    cmbFtpTestSecure_.addItem(QStringLiteral("SFTP"), 3);
    cmdPinHostKey_.setObjectName(QStringLiteral("cmdPinHostKey"));
    cmdPinHostKey_.setText(tr("Trust this host key"));
    cmdPinHostKey_.setAutoDefault(false);
    cmdPinHostKey_.setVisible(false);

    auto* trial = new QGroupBox(tr("Try a server"));
    auto* trialForm = new QFormLayout(trial);
    trialForm->addRow(Caption(tr("Server:"), &txtFtpTestHost_), &txtFtpTestHost_);
    trialForm->addRow(Caption(tr("Protocol:"), &cmbFtpTestSecure_), &cmbFtpTestSecure_);
    trialForm->addRow(Caption(tr("User name:"), &txtFtpTestUser_), &txtFtpTestUser_);
    trialForm->addRow(Caption(tr("Password:"), &txtFtpTestPass_), &txtFtpTestPass_);
    trialForm->addRow(BuildTestRow(ftpTest_, "cmdTestFtp", tr("Test log-on"), &cmdPinHostKey_));
    connect(&ftpTest_.button, &QPushButton::clicked, this, [this] {
        cmdPinHostKey_.setVisible(false);
        TestButton_Click(ftpTest_, [this](std::unique_ptr<Zendpost_Props> draft) {
            ftpTest_.test.StartFileTransfer(std::move(draft), {S(txtFtpTestHost_.text()),
                                                               cmbFtpTestSecure_.currentData().toInt(),
                                                               S(txtFtpTestUser_.text()), S(txtFtpTestPass_.text())});
        });
    });
    connect(&ftpTest_.test, &ConnectionTest::finished, this,
            [this](bool ok, const QString&, const QString& hostKey) { FtpTestFinished(ok, hostKey); });
    connect(&cmdPinHostKey_, &QPushButton::clicked, this, [this] {
        txtSFTPHostKey_.setText(offeredHostKey_);
        cmdPinHostKey_.setVisible(false);
    });

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(sftp);
    layout->addWidget(sessions);
    layout->addWidget(trial);
    layout->addStretch(1);
    TabStrip1_.addTab(page, tr("File Transfer"));
}

void frmOptions::ListDialUpEntries()
{
    if (!sources_.dialUpEntries) {
        dialUpListed_ = true;
        return;
    }
    QPointer<frmOptions> self(this);
    // The pool's thread outlives a dialog closed meanwhile; its answer then goes nowhere.
    QThreadPool::globalInstance()->start([self, listing = sources_.dialUpEntries] {
        std::vector<std::string> entries;
        try {
            entries = listing();
        } catch (...) {
            // No list: the stored connection stays the only one offered.
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, entries = std::move(entries)] {
                if (!self) return;
                Trapped([&] { self->ShowDialUpEntries(entries, true); });
                self->dialUpListed_ = true;
                emit self->dialUpEntriesListed();
            },
            Qt::QueuedConnection);
    });
}

void frmOptions::ShowDialUpEntries(const std::vector<std::string>& entries, bool listed)
{
    // A connection picked while the list was coming stays picked.
    const std::string chosen = listed && rasSelect_.currentIndex() >= 0 ? rasSelect_.currentText().toStdString()
                                                                         : props_.strVerbinding;
    rasSelect_.clear();
    for (const std::string& entry : entries) rasSelect_.addItem(Q(entry));
    const int found = rasSelect_.findText(Q(chosen), Qt::MatchExactly);
    // No entry is current unless one is named: OK must not name the first one by itself.
    rasSelect_.setCurrentIndex(-1);
    if (found >= 0) {
        rasSelect_.setCurrentIndex(found);
    } else if (!chosen.empty()) {
        // A connection this machine does not (or not now) offer is kept, so that OK does not
        // lose it; the miss is still reported.
        rasSelect_.addItem(Q(chosen));
        rasSelect_.setCurrentIndex(rasSelect_.count() - 1);
        if (!entries.empty()) InvalidPropertyValue();
    }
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
    Trapped([&] { ShowDialUpEntries({}, false); });
    ListDialUpEntries();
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
    Trapped([&] { chkPOP3Port_.setChecked(p.bPop3port); });
    Trapped([&] { txtPOPPort_.setText(QString::number(p.iPop3Port)); });
    Trapped([&] { chkSMTPPort_.setChecked(p.bSMTPport); });
    Trapped([&] { txtSMTPPort_.setText(QString::number(p.iSMTPPort)); });
    Trapped([&] { chkSMTPPort_Click(); });
    Trapped([&] { chkPOP3Port_Click(); });
    for (const Binding& binding : bindings_) Trapped(binding.load);
    Trapped([&] { cmbReceiveProtocol_Click(); });
    Trapped([&] {
        if (sources_.bZel) TabStrip1_.removeTab(TabStrip1_.indexOf(pbxSet_[3]));
    });
    // Every tab in sight, none behind a scroll arrow.
    TabStrip1_.setMinimumWidth(TabStrip1_.tabBar()->sizeHint().width() + 2 * TabStrip1_.style()->pixelMetric(QStyle::PM_TabBarBaseOverlap) + 4);
    TabStrip1_.setCurrentIndex(0);
}

void frmOptions::chkLan_Click() { rasSelect_.setEnabled(!chkLan_.isChecked()); }

void frmOptions::chkSMTPLogin_Click()
{
    // A token log-on is a log-on whatever the check box says.
    const bool on = chkSMTPLogin_.isChecked() || UsesTokenMethod(smtpLogOn_);
    txtSMTPUser_.setEnabled(on);
    txtSMTPPass_.setEnabled(on);
    smtpLogOn_.passCommand.setEnabled(on);
    smtpLogOn_.tokenCommand.setEnabled(on);
    smtpLogOn_.mechanism.setEnabled(on);
}

void frmOptions::chkSMTPPort_Click() { txtSMTPPort_.setEnabled(chkSMTPPort_.isChecked()); }

void frmOptions::chkPOP3Port_Click() { txtPOPPort_.setEnabled(chkPOP3Port_.isChecked()); }

void frmOptions::cmbReceiveProtocol_Click()
{
    // Any other value than IMAP reads the mailbox over POP3.
    const bool imap = cmbReceiveProtocol_.currentData().toString().compare(QLatin1String("IMAP"), Qt::CaseInsensitive) == 0;
    fraReceive_->setTitle(imap ? tr("IMAP Host") : tr("POP3 Host"));
    lblUserName_->setText(imap ? tr("IMAP username") : tr("POP3 username"));
    pop3LogOn_.passwordCaption = imap ? tr("IMAP password") : tr("POP3 password");
    LogOnMethod_Click(pop3LogOn_);
    stkReceiveSecurity_->setCurrentWidget(imap ? &cmbIMAPSecurity_ : &cmbPOP3Security_);
    txtIMAPFolder_.setEnabled(imap);
    txtIMAPMoveTo_.setEnabled(imap);
}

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

void frmOptions::StoreControls(Zendpost_Props& p, QLineEdit*& failedField)
{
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
    p.bPop3port = chkPOP3Port_.isChecked();
    p.bSMTPport = chkSMTPPort_.isChecked();
    failedField = &txtPOPPort_;
    p.iPop3Port = PortFromText(S(txtPOPPort_.text()));
    failedField = &txtSMTPPort_;
    p.iSMTPPort = PortFromText(S(txtSMTPPort_.text()));
    failedField = nullptr;
    for (const Binding& binding : bindings_) binding.store(p);
}

bool frmOptions::cmdOK_Click()
{
    // Enter on the default button leaves the focus where it was: that field is checked first.
    if (auto* field = qobject_cast<QLineEdit*>(focusWidget()); field && !ValidateField(*field)) return false;
    if (refused_) return false;

    QLineEdit* failedField = nullptr;
    const bool saved = Trapped([&] {
        StoreControls(props_, failedField);
        props_.WriteIniEntries();
    });
    if (!saved) {
        // The dialog stays open; the field that could not be stored gets the focus.
        if (failedField) {
            for (QWidget* page : pbxSet_) {
                if (page && page->isAncestorOf(failedField)) TabStrip1_.setCurrentWidget(page);
            }
            failedField->setFocus(Qt::OtherFocusReason);
            failedField->selectAll();
        }
        return false;
    }
    closing_ = true;
    accept();
    return true;
}

std::unique_ptr<Zendpost_Props> frmOptions::Draft(QString& problem)
{
    auto draft = std::make_unique<Zendpost_Props>();
    // What the dialog has no field for (the longest transfer time) as the program has it.
    draft->CopyValuesFrom(props_);
    QLineEdit* failedField = nullptr;
    try {
        StoreControls(*draft, failedField);
    } catch (const std::exception&) {
        problem = failedField ? tr("The port \"%1\" is not a number from 0 to 65535.").arg(failedField->text())
                              : tr("The settings cannot be tried as they stand.");
        return nullptr;
    }
    return draft;
}

void frmOptions::SetTestLimit(std::chrono::milliseconds limit)
{
    for (TestControls* t : {&sendTest_, &receiveTest_, &ftpTest_}) t->test.SetLimit(limit);
}

void frmOptions::TestButton_Click(TestControls& t, const std::function<void(std::unique_ptr<Zendpost_Props>)>& start)
{
    // The button of a running test cancels it.
    if (t.test.Running()) {
        t.test.Cancel();
        return;
    }
    QString problem;
    std::unique_ptr<Zendpost_Props> draft = Draft(problem);
    if (!draft) {
        ShowTestResult(t, false, problem);
        return;
    }
    t.button.setText(tr("Cancel test"));
    t.result.setStyleSheet(QString());
    t.result.setText(tr("Testing…"));
    start(std::move(draft));
}

void frmOptions::ShowTestResult(TestControls& t, bool ok, const QString& text)
{
    t.button.setText(t.caption);
    t.result.setStyleSheet(ok ? QStringLiteral("color: #1a7f37;") : QStringLiteral("color: #b42318;"));
    t.result.setText((ok ? QStringLiteral("✔ ") : QStringLiteral("✘ ")) + text);
}

void frmOptions::FtpTestFinished(bool, const QString& hostKey)
{
    offeredHostKey_ = hostKey;
    // Offered only when the key is news to the settings.
    const bool known = !hostKey.isEmpty() &&
                       SftpHostKey::NormalizeFingerprint(S(txtSFTPHostKey_.text())) ==
                           SftpHostKey::NormalizeFingerprint(S(hostKey));
    cmdPinHostKey_.setVisible(!hostKey.isEmpty() && !known);
    if (!hostKey.isEmpty())
        ftpTest_.result.setText(ftpTest_.result.text() + QLatin1Char('\n') + tr("Host key: %1").arg(hostKey));
}

void frmOptions::cmdCancel_Click() { reject(); }

void frmOptions::reject()
{
    closing_ = true;
    refused_ = nullptr;
    QDialog::reject();
}

} // namespace zendpost
