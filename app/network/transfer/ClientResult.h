#pragma once
// How an operation of a transfer client ended: the same for every client (SMTP, POP3, IMAP,
// FTP), in LastResult() and in the signal that reports the end.

#include <QMetaType>

#include <curl/curl.h>

#include <string>

namespace zendpost {

struct ClientResult {
    // 0: success. 400..599: the server's reply code when the server refused (SMTP and FTP
    // replies carry one; POP3 and IMAP refusals have none and give the curl code). Otherwise
    // a curl error code (1..99); failures found before anything reached the server take the
    // curl code of the same meaning (see below).
    int code = 0;
    // Why it failed, as it is logged; "" after a success (the FTP client: the server's last reply).
    std::string text;
    // A log-on refused for its credentials: no password or token, a refused one, or none of
    // the configured mechanisms offered.
    bool refused = false;

    bool Ok() const noexcept { return code == 0; }
};

// Failures that are the client's own, by the curl code of the same meaning.
inline constexpr int kClientNotLoggedOn = 530;                           // no session: the reply servers give for it
inline constexpr int kClientBadArgument = CURLE_BAD_FUNCTION_ARGUMENT;   // asked for what cannot be
inline constexpr int kClientBadAddress = CURLE_URL_MALFORMAT;            // host, security or folder unusable
inline constexpr int kClientCannotBegin = CURLE_FAILED_INIT;             // no session could be made
inline constexpr int kClientUnexpectedReply = CURLE_WEIRD_SERVER_REPLY;  // accepted, but not as expected
inline constexpr int kClientCannotRead = CURLE_READ_ERROR;               // what was to be sent could not be made
inline constexpr int kClientCannotStore = CURLE_WRITE_ERROR;             // what came could not be kept
inline constexpr int kClientConnectionLost = CURLE_RECV_ERROR;           // the connection was gone
inline constexpr int kClientOutOfMemory = CURLE_OUT_OF_MEMORY;
inline constexpr int kClientLogOnRefused = CURLE_LOGIN_DENIED;           // refused before the server was asked
inline constexpr int kClientAborted = CURLE_ABORTED_BY_CALLBACK;         // the operation itself broke off

} // namespace zendpost

Q_DECLARE_METATYPE(zendpost::ClientResult)
