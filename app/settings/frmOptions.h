#pragma once
// frmOptions: the modal "Settings" dialog over the settings object. Loads every control when it
// opens, checks the e-mail fields as they are left, and on OK copies every control back and
// writes the settings file.

#include "settings/Zendpost_Props.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zendpost {

// What the dialog takes from the program around it. Unset functions fall back to the
// machine's own: its serial ports, no dial-up entries, the folder and file choosers.
struct frmOptionsSources {
    bool bZel = false; // the alternative look: no "Text Messages" tab
    std::string strBrowseTitle = "Select directory";
    std::function<std::vector<std::string>()> serialPorts;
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

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildAccountTab();
    void BuildNetworkTab();
    void BuildActionsTab();
    void BuildTextMessagesTab();
    void BuildSecurityTab();
    void Form_Load();
    void Command1_Click();
    void cmdCAFile_Click();

    void chkLan_Click();
    void chkSMTPLogin_Click();
    void chkSMTPPort_Click();
    void chkPOP3Port_Click();
    void cmbSMSType_Click();

    // Runs the check of a field; on a refusal the message box is shown once the mouse is
    // released, and the focus goes back to the field.
    bool ValidateField(QLineEdit& field);
    void ShowRefusal();

    Zendpost_Props& props_;
    frmOptionsSources sources_;

    QTabWidget TabStrip1_;
    QWidget* pbxSet_[5] = {};
    QPushButton cmdOK_;
    QPushButton cmdCancel_;

    // Account
    QLineEdit txtSenderName_, txtAddress_, txtReply_;
    QLineEdit txtSMTP_, txtSMTPPort_, txtSMTPUser_, txtSMTPPass_;
    QCheckBox chkSMTPPort_, chkSMTPLogin_, chkSSMail_;
    QLineEdit txtPOP3_, txtPOPPort_, txtUserName_, txtPassword_;
    QCheckBox chkPOP3Port_;
    // Network
    QCheckBox chkLan_;
    QComboBox rasSelect_;
    QSlider sldrTimeOut_;
    // Actions
    QLineEdit txtDir_;
    QPushButton Command1_;
    QCheckBox chkLogging_;
    // Text Messages
    QComboBox cmbSMSType_;
    QComboBox cmbPort_;
    QLineEdit txtSMSServer_;
    QLineEdit txtSMSPin_;
    // Security
    QComboBox cmbSMTPSecurity_, cmbPOP3Security_, cmbZipEncryption_;
    QLineEdit txtCAFile_;
    QPushButton cmdCAFile_;
    QSpinBox spnScrambleKey_;
    QLineEdit txtSFTPHostKey_, txtSFTPKeyFile_;

    QLineEdit* refused_ = nullptr;
    std::string refusal_;
    bool closing_ = false;
};

} // namespace zendpost
