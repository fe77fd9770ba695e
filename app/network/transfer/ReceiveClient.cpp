#include "ReceiveClient.h"

#include "CurlSession.h"
#include "IncomingMessage.h"
#include "ProgressGate.h"

#include <cctype>

namespace zendpost {

ReceiveClient::ReceiveClient(const std::string& protocols, QObject* parent) : MailClient(protocols, parent) {}

void ReceiveClient::FetchHeaders()
{
    Post([this] { RunFetchHeaders(); });
}

void ReceiveClient::FetchMessage(int number, const std::string& attachmentDir, bool overwrite)
{
    Post([this, number, attachmentDir, overwrite] { RunFetchMessage(number, attachmentDir, overwrite); });
}

void ReceiveClient::Delete(int number)
{
    Post([this, number] { RunDelete(number); });
}

void ReceiveClient::LogOff()
{
    Post([this] { RunLogOff(); });
}

void ReceiveClient::Progress(int status, int number, std::int64_t position)
{
    Notify([this, status, number, position] {
        emit progress(kPopOperationReceive, status, QString(), number, position);
    });
}

void ReceiveClient::StreamMessage(int number, const std::string& url, const std::string& name,
                                  const std::string& attachmentDir, bool overwrite)
{
    CurlSession& session = Session();
    CURL* h = session.Handle();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    // Read as it arrives: attachments go straight to their files.
    IncomingMessage incoming(attachmentDir, overwrite, true);
    std::int64_t received = 0;
    session.BodyToSink([&](const char* data, std::size_t size) {
        incoming.Write(data, size);
        received += static_cast<std::int64_t>(size);
    });
    ProgressGate gate;
    session.SetProgressSink([&](std::int64_t bytes, std::int64_t) {
        if (gate.Pass(bytes)) Progress(kPopStatusMessage, number, bytes);
    });
    const CurlOutcome outcome = session.Perform();
    curl_easy_setopt(h, CURLOPT_URL, baseUrl_.c_str());
    session.DiscardBody();
    if (!outcome.Ok()) return Fail(outcome, "Fetching " + name + " failed: " + outcome.message);

    if (received != gate.Last()) Progress(kPopStatusMessage, number, received);
    std::string capitalName = name;
    if (!capitalName.empty()) capitalName[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(capitalName[0])));
    MailMessage full;
    if (!incoming.Finish(full)) {
        if (const std::string why = incoming.StoreError(); !why.empty())
            return Fail(kClientCannotStore, capitalName + " could not be stored: " + why);
        return Fail(kClientCannotStore, capitalName + " could not be read");
    }
    messages_.Replace(number, std::move(full));
    Succeed();
}

} // namespace zendpost
