#pragma once
// What a GSM modem answers to one AT command: its information lines, the final result code
// ("OK", "ERROR", "+CME ERROR: n", "+CMS ERROR: n") and the "> " prompt for the text of a
// message; and the standard texts of the error codes.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zendpost {

class AtReplies {
public:
    enum class Final { None, Ok, Error, CmeError, CmsError };

    // A new command goes out: what came before it is forgotten. Its echo, should the modem
    // still echo, is no answer.
    void Expect(std::string_view strCommand);

    // Bytes from the port; returns the complete lines among them (for the log), empty lines
    // left out.
    std::vector<std::string> Feed(std::string_view bytes);

    Final final() const { return final_; }
    // The error's code or text as the modem gave it ("38", "SIM PIN required"), and the code
    // with its standard text ("+CMS ERROR: 38 (Network out of order)").
    const std::string& errorValue() const { return errorValue_; }
    std::string ErrorText() const;

    // The prompt for the message's PDU has come.
    bool Prompt() const { return bPrompt_; }

    // The value of the last information line with this prefix ("+CREG: " gives "0,1").
    std::optional<std::string> Info(std::string_view strPrefix) const;

private:
    void Line(std::string strLine);

    std::string strCommand_;
    std::string strPending_;
    std::vector<std::string> lines_;
    Final final_ = Final::None;
    std::string errorValue_;
    bool bPrompt_ = false;
};

// The standard texts of the error codes of 3GPP TS 27.007 (+CME ERROR) and TS 27.005
// (+CMS ERROR, with the network's causes below 256); "" for a code without one.
std::string CmeErrorText(int iCode);
std::string CmsErrorText(int iCode);

} // namespace zendpost
