#include "TlsWatch.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <string_view>

namespace zendpost {

namespace {

int WatchIndex()
{
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

TlsWatch* WatchOf(const SSL* ssl)
{
    return ssl ? static_cast<TlsWatch*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), WatchIndex())) : nullptr;
}

std::string NameText(const X509_NAME* name)
{
    if (!name) return {};
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    if (!bio) return {};
    X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_ONELINE & ~ASN1_STRFLGS_ESC_MSB);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return size > 0 ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

std::string TimeText(const ASN1_TIME* time)
{
    std::tm tm{};
    if (!time || ASN1_TIME_to_tm(time, &tm) != 1) return "?";
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &tm);
    return text;
}

std::string Names(X509* cert)
{
    std::string names;
    const auto add = [&](std::string name) { names += (names.empty() ? "" : ", ") + name; };
    auto* alt = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
    for (int i = 0; alt && i < sk_GENERAL_NAME_num(alt); ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(alt, i);
        if (name->type == GEN_DNS) {
            const ASN1_IA5STRING* dns = name->d.dNSName;
            add(std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(dns)),
                            static_cast<std::size_t>(ASN1_STRING_length(dns))));
        } else if (name->type == GEN_IPADD) {
            const ASN1_OCTET_STRING* ip = name->d.iPAddress;
            const unsigned char* b = ASN1_STRING_get0_data(ip);
            if (ASN1_STRING_length(ip) == 4) {
                add(std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
                    std::to_string(b[3]));
            } else if (ASN1_STRING_length(ip) == 16) {
                char hex[40];
                std::string v6;
                for (int k = 0; k < 16; k += 2) {
                    std::snprintf(hex, sizeof hex, "%x", (b[k] << 8) | b[k + 1]);
                    v6 += (k ? ":" : "") + std::string(hex);
                }
                add(v6);
            }
        }
    }
    if (alt) GENERAL_NAMES_free(alt);
    if (names.empty()) {
        // Without alternative names only the common name is left.
        char cn[256] = {};
        if (X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, cn, sizeof cn) > 0) add(cn);
    }
    return names;
}

TlsWatch::Certificate Describe(X509* cert)
{
    TlsWatch::Certificate c;
    if (!cert) return c;
    c.subject = NameText(X509_get_subject_name(cert));
    c.issuer = NameText(X509_get_issuer_name(cert));
    c.notBefore = TimeText(X509_get0_notBefore(cert));
    c.notAfter = TimeText(X509_get0_notAfter(cert));
    c.names = Names(cert);
    c.selfSigned = X509_NAME_cmp(X509_get_subject_name(cert), X509_get_issuer_name(cert)) == 0;
    return c;
}

int OnVerify(int ok, X509_STORE_CTX* store)
{
    const auto* ssl = static_cast<const SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    TlsWatch* watch = WatchOf(ssl);
    if (!watch) return ok;
    TlsWatch::Seen& seen = watch->State();
    X509* cert = X509_STORE_CTX_get_current_cert(store);
    if (X509_STORE_CTX_get_error_depth(store) == 0 && cert) {
        seen.leaf = Describe(cert);
        seen.haveLeaf = true;
    }
    if (!ok && seen.verifyError == 0) {
        seen.verifyError = X509_STORE_CTX_get_error(store);
        seen.failed = Describe(cert);
    }
    // The verdict stays OpenSSL's and libcurl's.
    return ok;
}

void OnMessage(int writing, int, int contentType, const void* buffer, size_t length, SSL*, void* self)
{
    auto& seen = static_cast<TlsWatch*>(self)->State();
    const auto* b = static_cast<const unsigned char*>(buffer);
    if (writing) return;
    if (contentType == SSL3_RT_HANDSHAKE && length >= 6 && b[0] == SSL3_MT_SERVER_HELLO)
        seen.serverVersion = (b[4] << 8) | b[5];
    else if (contentType == SSL3_RT_ALERT && length >= 2 && b[0] == SSL3_AL_FATAL)
        seen.alert = b[1];
}

CURLcode OnContext(CURL*, void* context, void* self)
{
    auto* ctx = static_cast<SSL_CTX*>(context);
    auto* watch = static_cast<TlsWatch*>(self);
    watch->State().any = true;
    SSL_CTX_set_ex_data(ctx, WatchIndex(), watch);
    SSL_CTX_set_verify(ctx, SSL_CTX_get_verify_mode(ctx), &OnVerify);
    SSL_CTX_set_msg_callback(ctx, &OnMessage);
    SSL_CTX_set_msg_callback_arg(ctx, watch);
    return CURLE_OK;
}

std::string VersionName(int version)
{
    switch (version) {
    case 0x0300: return "SSL 3.0";
    case 0x0301: return "TLS 1.0";
    case 0x0302: return "TLS 1.1";
    case 0x0303: return "TLS 1.2";
    case 0x0304: return "TLS 1.3";
    default: return "an unknown version";
    }
}

std::string Who(const TlsWatch::Certificate& c) { return c.subject.empty() ? "the server" : "\"" + c.subject + "\""; }

} // namespace

void TlsWatch::Attach(CURL* handle)
{
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    if (!info || !info->ssl_version || std::string_view(info->ssl_version).find("OpenSSL") == std::string_view::npos)
        return;
    curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, &OnContext);
    curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, this);
}

void TlsWatch::Reset() { seen_ = Seen{}; }

std::string TlsWatch::Explain(CURLcode code, const std::string& host, const std::string& caFile) const
{
    const bool tlsFailure = code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_CONNECT_ERROR ||
                            code == CURLE_SSL_CERTPROBLEM || code == CURLE_SSL_CIPHER ||
                            code == CURLE_SSL_CACERT_BADFILE || code == CURLE_SSL_ISSUER_ERROR;
    if (!tlsFailure || !seen_.any) return {};
    const Certificate& c = seen_.failed;
    const std::string caSetting =
        caFile.empty() ? std::string("the setting CAFile (now empty)") : "the file of the setting CAFile (" + caFile + ")";
    switch (seen_.verifyError) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        return std::string("the certificate of ") + Who(c) + (c.selfSigned ? " is self-signed" : "") +
               " (issuer \"" + c.issuer + "\"), an issuer this computer does not trust. If that is the right "
               "server, put the issuer's CA certificate (PEM) into " + caSetting;
    case X509_V_ERR_CERT_HAS_EXPIRED:
        return "the certificate of " + Who(c) + " expired on " + c.notAfter + " (valid from " + c.notBefore +
               "). The server's certificate must be renewed; if it is new, check this computer's clock";
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return "the certificate of " + Who(c) + " is valid only from " + c.notBefore + " to " + c.notAfter +
               ". Check this computer's clock (and the server's certificate)";
    case 0:
        break;
    default:
        return "the certificate of " + Who(c) + " (issuer \"" + c.issuer + "\", valid " + c.notBefore + " to " +
               c.notAfter + ") failed the check: " + X509_verify_cert_error_string(seen_.verifyError);
    }
    if (code == CURLE_PEER_FAILED_VERIFICATION && seen_.haveLeaf)
        return "the certificate is made out to " + seen_.leaf.names + ", not to " + host +
               ". Use one of those names as the server's name, or the server needs a certificate for " + host;
    if (seen_.serverVersion != 0 && seen_.serverVersion < 0x0303)
        return "the server speaks " + VersionName(seen_.serverVersion) +
               "; this program speaks TLS 1.2 and 1.3 only, as older versions are no longer safe. The server's TLS "
               "must be brought up to date";
    if (seen_.alert == SSL_AD_PROTOCOL_VERSION)
        return "the server accepts none of the TLS versions this program speaks (TLS 1.2 and 1.3): it speaks only "
               "older ones, which are no longer safe. The server's TLS must be brought up to date";
    return {};
}

} // namespace zendpost
