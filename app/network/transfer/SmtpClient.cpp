#include "SmtpClient.h"

#include "CurlSession.h"
#include "ProgressGate.h"
#include "ScratchFile.h"
#include "StringUtil.h"

#include <QHostInfo>

#include <algorithm>
#include <filesystem>
#include <memory>

namespace zendpost {

namespace {

constexpr int kSmtpPort = 25;
constexpr int kSmtpsPort = 465;

// An address goes into a command line of its own: no line breaks or other control bytes.
bool IsSafeAddress(std::string_view address)
{
    return std::none_of(address.begin(), address.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 32 || c == 127 || c == '<' || c == '>'; });
}

struct SlistFree {
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};

} // namespace

std::string EnvelopeAddress(std::string_view text)
{
    const auto open = text.rfind('<');
    if (open != std::string_view::npos) {
        const auto close = text.find('>', open);
        if (close != std::string_view::npos) return veldar::Trim(text.substr(open + 1, close - open - 1));
    }
    return veldar::Trim(text);
}

std::string AddressDomain(std::string_view address)
{
    const auto at = address.rfind('@');
    return at == std::string_view::npos ? std::string() : veldar::Trim(address.substr(at + 1));
}

SmtpClient::SmtpClient(QObject* parent) : MailClient("smtp,smtps", parent) {}

SmtpClient::~SmtpClient() { Shutdown(); }

void SmtpClient::LogOn(const std::string& host) { LogOn(host, 0, {}, {}); }

void SmtpClient::LogOn(const std::string& host, int port) { LogOn(host, port, {}, {}); }

void SmtpClient::LogOn(const std::string& host, int port, const std::string& account, const std::string& password)
{
    Post([this, options = CurrentOptions(), host, port, account, password] {
        RunLogOn(options, host, port, account, password);
    });
}

void SmtpClient::LogOff()
{
    Post([this] { RunLogOff(); });
}

void SmtpClient::Progress(std::int64_t position, std::int64_t total)
{
    Notify([this, position, total] { emit progress(kSmtpOperationSend, kSmtpStatusData, QString(), position, total); });
}

void SmtpClient::Send()
{
    // The envelope and the file are taken now, on the caller's thread, so that the message
    // object is never touched by two threads and its Message-ID and Date are readable at once.
    const std::string from = EnvelopeAddress(message_.From());
    std::vector<std::string> recipients;
    for (const auto* list : {&message_.ToList(), &message_.BccList()}) {
        for (const std::string& entry : *list) {
            std::string address = EnvelopeAddress(entry);
            if (!address.empty()) recipients.push_back(std::move(address));
        }
    }
    auto file = std::make_shared<ScratchFile>("zendpost-smtp");
    std::string error;
    if (recipients.empty()) {
        error = "The message has no recipients";
    } else if (!IsSafeAddress(from) ||
               !std::all_of(recipients.begin(), recipients.end(), [](const std::string& a) { return IsSafeAddress(a); })) {
        error = "The message has an invalid address";
    } else if (!file->Valid()) {
        error = "No temporary file for the message";
    } else {
        std::string domain = AddressDomain(from);
        if (domain.empty()) domain = QHostInfo::localHostName().toStdString();
        message_.PrepareForSending(domain);
        if (!message_.WriteTo(file->Path())) error = "The message could not be written";
    }
    Post([this, from, recipients = std::move(recipients), file, error] {
        if (!error.empty()) return Finish(false, error);
        RunSend(from, recipients, *file);
    });
}

void SmtpClient::RunLogOn(const Options& options, const std::string& host, int port, const std::string& account,
                          const std::string& password)
{
    if (State() == mcsLoggedOn) return Finish(false, "Already logged on");
    const auto security = ParseMailSecurity(options.security);
    if (!security) return Finish(false, "Unknown security setting: " + options.security);
    const std::string server = veldar::Trim(host);
    if (!IsValidMailHost(server)) return Finish(false, "Invalid host name: " + server);
    if (port > 65535) return Finish(false, "Invalid port: " + std::to_string(port));

    SetState(mcsConnecting);
    CurlSession& session = Session();
    std::string error;
    if (!session.Begin(*security, options.caFile, error)) {
        SetState(mcsClosed);
        return Finish(false, error);
    }
    const bool implicitTls = *security == MailSecurity::Tls;
    baseUrl_ = MailUrl(implicitTls ? "smtps" : "smtp", server, port > 0 ? port : (implicitTls ? kSmtpsPort : kSmtpPort));
    CURL* h = session.Handle();
    curl_easy_setopt(h, CURLOPT_URL, baseUrl_.c_str());
    const bool login = !account.empty();
    const bool token = options.auth != MailAuth::Password;
    if (token && !login) {
        SetState(mcsClosed);
        return Finish(false, "Log-on to " + server + " failed: a token log-on needs an account", true);
    }
    if (login) {
        curl_easy_setopt(h, CURLOPT_USERNAME, account.c_str());
        if (!token) curl_easy_setopt(h, CURLOPT_PASSWORD, password.c_str());
    }
    // A command of its own makes libcurl connect, greet, start TLS and log in; the connection
    // then stays for the sends.
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "NOOP");
    session.AllowNewConnection(true);
    const TokenLogOn logOn =
        token ? PerformTokenLogOn(session, options.auth, options.tokenSource) : TokenLogOn{session.Perform(), false};
    const CurlOutcome& outcome = logOn.outcome;
    session.AllowNewConnection(false);
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, nullptr);
    std::string failure;
    if (!outcome.Ok())
        failure = outcome.message;
    else if (login && !session.AuthenticationSent())
        failure = "the server offers no log-in (AUTH)";
    if (!failure.empty()) {
        session.Abandon();
        SetState(mcsClosed);
        return Finish(false, "Log-on to " + server + " failed: " + failure, logOn.refused);
    }
    SetState(mcsLoggedOn);
    Finish(true, {});
}

void SmtpClient::RunSend(const std::string& from, const std::vector<std::string>& recipients, ScratchFile& file)
{
    if (!RequireSession()) return;
    if (!file.Reopen()) return Finish(false, "The message file could not be read");
    std::error_code ec;
    const auto size = static_cast<std::int64_t>(std::filesystem::file_size(file.Path(), ec));
    if (ec) return Finish(false, "The message file could not be read");

    std::unique_ptr<curl_slist, SlistFree> rcpt;
    for (const std::string& address : recipients) {
        curl_slist* grown = curl_slist_append(rcpt.get(), ("<" + address + ">").c_str());
        if (!grown) return Finish(false, "Out of memory");
        (void)rcpt.release();
        rcpt.reset(grown);
    }
    CurlSession& session = Session();
    CURL* h = session.Handle();
    const std::string mailFrom = "<" + from + ">";
    curl_easy_setopt(h, CURLOPT_URL, baseUrl_.c_str());
    curl_easy_setopt(h, CURLOPT_MAIL_FROM, mailFrom.c_str());
    curl_easy_setopt(h, CURLOPT_MAIL_RCPT, rcpt.get());
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    session.UploadFromFile(file.Fd(), size);
    ProgressGate gate;
    session.SetProgressSink([&](std::int64_t, std::int64_t sent) {
        if (gate.Pass(sent)) Progress(sent, size);
    });
    const CurlOutcome outcome = session.Perform();
    if (session.Handle()) {
        curl_easy_setopt(h, CURLOPT_MAIL_RCPT, nullptr);
        curl_easy_setopt(h, CURLOPT_UPLOAD, 0L);
    }
    file.CloseFd();
    if (!outcome.Ok()) return Finish(false, "Sending the message failed: " + outcome.message);
    if (gate.Last() != size) Progress(size, size);
    Finish(true, {});
}

void SmtpClient::RunLogOff()
{
    CurlSession& session = Session();
    if (!session.Connected()) {
        session.Abandon();
        SetState(mcsClosed);
        return Finish(true, {});
    }
    CURL* h = session.Handle();
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "QUIT");
    const CurlOutcome outcome = session.Perform();
    session.Abandon();
    SetState(mcsClosed);
    Finish(outcome.Ok(), outcome.Ok() ? std::string() : "Log-off failed: " + outcome.message);
}

} // namespace zendpost
