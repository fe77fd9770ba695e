#pragma once
// What a failed TLS handshake was about, told so that a person can act on it. libcurl reports
// only OpenSSL's words ("unable to get local issuer certificate", "certificate has expired");
// the watch looks at the handshake itself (libcurl's OpenSSL backend lets a program see the
// TLS context of every connection) and keeps what the server's certificate says and which TLS
// version the server answered with.
//
// One watch per libcurl handle, used on the thread that performs its transfers.

#include <curl/curl.h>

#include <string>

namespace zendpost {

class TlsWatch {
public:
    TlsWatch() = default;
    TlsWatch(const TlsWatch&) = delete;
    TlsWatch& operator=(const TlsWatch&) = delete;

    // Watches every TLS connection `handle` makes from now on; the watch must outlive the
    // handle's transfers. Does nothing when libcurl does not use OpenSSL.
    void Attach(CURL* handle);
    // Forgets what the last transfer saw.
    void Reset();

    // What to add to the error of a transfer that ended with `code`: what the certificate says
    // and what to do about it; "" when the failure is no TLS matter or nothing was seen.
    // `host` is the name the client asked for, `caFile` the setting CAFile.
    std::string Explain(CURLcode code, const std::string& host, const std::string& caFile) const;

    // What the watch keeps of a handshake (public for the OpenSSL callbacks).
    struct Certificate {
        std::string subject;
        std::string issuer;
        std::string notBefore; // "2024-01-31 23:59 UTC"
        std::string notAfter;
        std::string names;     // the DNS names and addresses it is made out to, ", " between
        bool selfSigned = false;
    };
    struct Seen {
        bool any = false;          // a handshake started
        int verifyError = 0;       // OpenSSL's X509_V_ERR_…, 0 when every check passed
        Certificate failed;        // the certificate that failed a check
        Certificate leaf;          // the server's own certificate
        bool haveLeaf = false;
        int serverVersion = 0;     // of the ServerHello (0x0302 = TLS 1.1), 0 when none came
        int alert = -1;            // description of a fatal alert the server sent
    };
    Seen& State() noexcept { return seen_; }

private:
    Seen seen_;
};

} // namespace zendpost
