#pragma once
// frmOptions: the modal "Settings" dialog over the settings object. Loads every control when it
// opens, checks the e-mail fields as they are left, and on OK copies every control back and
// writes the settings file. Its test buttons try the values as they stand in the dialog, before
// they are saved.

#include "network/ConnectionTest.h"
#include "settings/Zendpost_Props.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QFormLayout;

namespace zendpost {

// What the dialog takes from the program around it. Unset functions fall back to the
// machine's own: its serial ports, no dial-up entries, the folder and file choosers.
struct frmOptionsSources {
    bool bZel = false; // the alternative look: no "Text Messages" tab
    std::string strBrowseTitle = "Select directory";
    std::function<std::vector<std::string>()> serialPorts;
    // Runs on a thread of its own (a listing may take seconds): the dialog shows the stored
    // connection at once and fills the list when the listing comes.
    std::function<std::vector<std::string>()> dialUpEntries;
    std::function<std::string(QWidget* owner, const std::string& start)> browseFolder;
    std::function<std::string(QWidget* owner, const std::string& start)> browseFile;
};

class frmOptions : public QDialog {
    Q_OBJECT

public:
    frmOptions(Zendpost_Props& props, frmOptionsSources sources = {}, QWidget* owner = nullptr);
    ~frmOptions() override;

    frmOptions(const frmOptions&) = delete;
    frmOptions& operator=(const frmOptions&) = delete;

    // The checks of the three e-mail fields, as run when a field is left: the message of a
    // refusal, or "" when the text passes. The text may be changed ("@" of a sender name
    // becomes a blank, an empty reply address a single blank).
    static std::string CheckSenderName(std::string& text);
    static std::string CheckAddress(std::string& text);
    static std::string CheckReply(std::string& text);

    // The leading number of a port text; 0 without one. Past 0..65535 it throws Overflow.
    static std::uint16_t PortFromText(const std::string& text);

    // What OK does; false (dialog open, nothing written) when a field is refused or a value
    // cannot be stored.
    bool cmdOK_Click();
    void cmdCancel_Click();

    void reject() override;

    // The limit of each connection test (the settings' log-on time-out unless set).
    void SetTestLimit(std::chrono::milliseconds limit);

    // Whether the dial-up entries have come and fill the list.
    bool DialUpEntriesListed() const { return dialUpListed_; }

signals:
    void dialUpEntriesListed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A mailbox's way of logging on: its password, a command that prints the password, or an
    // OAuth2 token from a command. One field row shows what the method needs.
    struct LogOnControls {
        QComboBox method;
        QComboBox mechanism; // the SASL mechanism of a password log-on
        QLabel* mechanismCaption = nullptr;
        QLineEdit passCommand;
        QLineEdit tokenCommand;
        QStackedWidget* secret = nullptr; // holds the three fields; owned by its form
        QLabel* secretCaption = nullptr;
        QLineEdit* password = nullptr;
        QString passwordCaption;
    };
    // A test button with its result line.
    struct TestControls {
        QPushButton button;
        QLabel result;
        ConnectionTest test;
        QString caption;
    };

    void BuildAccountTab();
    void BuildReceivingTab();
    void BuildNetworkTab();
    void BuildActionsTab();
    void BuildTextMessagesTab();
    void BuildSecurityTab();
    void BuildFileTransferTab();
    void Form_Load();
    // Fills the dial-up list: the entries (once listed) and the connection chosen so far.
    void ShowDialUpEntries(const std::vector<std::string>& entries, bool listed);
    void ListDialUpEntries();
    void Command1_Click();
    void cmdCAFile_Click();

    void chkLan_Click();
    void chkSMTPLogin_Click();
    void chkSMTPPort_Click();
    void chkPOP3Port_Click();
    void cmbSMSType_Click();
    void cmbReceiveProtocol_Click();

    // The controls of the settings added to the dialog's first fields: each is bound to its
    // key once and then loaded after those fields and stored with them. A field for a new
    // key is a member, one Bind and one form row.
    QLineEdit& Bind(QLineEdit& edit, const char* name, std::string Zendpost_Props::*member);
    // An empty value shows the item `emptyMeans` names: what the program takes it for.
    QComboBox& Bind(QComboBox& box, const char* name, std::string Zendpost_Props::*member,
                    const char* emptyMeans = nullptr);
    QSpinBox& Bind(QSpinBox& box, const char* name, std::int16_t Zendpost_Props::*member);
    QCheckBox& Bind(QCheckBox& box, const char* name, bool Zendpost_Props::*member);
    struct Binding {
        std::function<void()> load;
        std::function<void(Zendpost_Props&)> store;
    };
    std::vector<Binding> bindings_;

    void BuildLogOn(LogOnControls& c, const char* prefix, QLineEdit& password, const QString& passwordCaption,
                    QFormLayout& form, std::string Zendpost_Props::*auth, std::string Zendpost_Props::*passCommand,
                    std::string Zendpost_Props::*tokenCommand, std::string Zendpost_Props::*mechanism);
    void LogOnMethod_Click(LogOnControls& c);
    static bool UsesTokenMethod(const LogOnControls& c);

    // Every control into `p`, in the order of OK; throws when a value cannot be stored
    // (`failedField` then names the field).
    void StoreControls(Zendpost_Props& p, QLineEdit*& failedField);
    // The settings as the dialog shows them now, for a test; null with `problem` set when a
    // field cannot be stored.
    std::unique_ptr<Zendpost_Props> Draft(QString& problem);

    QWidget* BuildTestRow(TestControls& t, const char* name, const QString& caption, QWidget* beside = nullptr);
    void TestButton_Click(TestControls& t, const std::function<void(std::unique_ptr<Zendpost_Props>)>& start);
    void ShowTestResult(TestControls& t, bool ok, const QString& text);
    void FtpTestFinished(bool ok, const QString& hostKey);

    // Runs the check of a field; on a refusal the message box is shown once the mouse is
    // released, and the focus goes back to the field.
    bool ValidateField(QLineEdit& field);
    void ShowRefusal();

    Zendpost_Props& props_;
    bool dialUpListed_ = false;
    frmOptionsSources sources_;

    QTabWidget TabStrip1_;
    QWidget* pbxSet_[7] = {};
    QPushButton cmdOK_;
    QPushButton cmdCancel_;

    // Account
    QLineEdit txtSenderName_, txtAddress_, txtReply_;
    QLineEdit txtSMTP_, txtSMTPPort_, txtSMTPUser_, txtSMTPPass_;
    QCheckBox chkSMTPPort_, chkSMTPLogin_, chkSSMail_;
    QComboBox cmbSMTPSecurity_;
    LogOnControls smtpLogOn_;
    QCheckBox chkTestMail_;
    TestControls sendTest_;
    // Receiving
    QGroupBox* fraReceive_ = nullptr;
    QComboBox cmbReceiveProtocol_;
    QLineEdit txtPOP3_, txtPOPPort_, txtUserName_, txtPassword_;
    QCheckBox chkPOP3Port_;
    QLabel* lblUserName_ = nullptr;
    QComboBox cmbPOP3Security_, cmbIMAPSecurity_;
    QStackedWidget* stkReceiveSecurity_ = nullptr;
    QLineEdit txtIMAPFolder_, txtIMAPMoveTo_;
    LogOnControls pop3LogOn_;
    TestControls receiveTest_;
    // Network
    QCheckBox chkLan_;
    QComboBox rasSelect_;
    QSlider sldrTimeOut_;
    // Actions
    QLineEdit txtDir_;
    QPushButton Command1_;
    QCheckBox chkLogging_;
    QLineEdit txtAgentName_;
    QComboBox cmbFailureNotice_;
    // Text Messages
    QComboBox cmbSMSType_;
    QComboBox cmbPort_;
    QLineEdit txtSMSServer_;
    QLineEdit txtSMSPin_;
    QSpinBox spnSMSMaxParts_;
    // Security
    QComboBox cmbZipEncryption_;
    QLineEdit txtCAFile_;
    QPushButton cmdCAFile_;
    QSpinBox spnScrambleKey_;
    QSpinBox spnMaxUnpackMB_;
    QSpinBox spnSMTPMaxPerSession_, spnSMTPKeepOpen_, spnFTPKeepOpen_;
    // File Transfer
    QLineEdit txtSFTPHostKey_, txtSFTPKeyFile_;
    QLineEdit txtFtpTestHost_, txtFtpTestUser_, txtFtpTestPass_;
    QComboBox cmbFtpTestSecure_;
    TestControls ftpTest_;
    QPushButton cmdPinHostKey_;
    QString offeredHostKey_;

    QLineEdit* refused_ = nullptr;
    std::string refusal_;
    bool closing_ = false;
};

} // namespace zendpost
