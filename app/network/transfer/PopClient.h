#pragma once
// The POP3 client (Pop1). Operations return at once and run in order on the client's worker
// thread; results come back as queued signals and Busy() stays true until they are done.
// One log-on is one connection: deletions take effect when LogOff ends the session with QUIT,
// never when the session is aborted, fails, or is dropped by destroying the client.

#include "ReceiveClient.h"

#include <set>

namespace zendpost {

class PopClient final : public ReceiveClient {
    Q_OBJECT

public:
    explicit PopClient(QObject* parent = nullptr);
    ~PopClient() override;

    // Connects, logs on and counts the messages; the state becomes 2 on success. A port of
    // 0 or less takes the default of the security setting (110, or 995 for "TLS").
    void LogOn(const std::string& host, const std::string& account, const std::string& password,
               int port = 0) override;
    // FetchHeaders numbers the messages from 1; LogOff ends the session with QUIT and reports a
    // failure when the server does not confirm it.

private:
    void RunLogOn(const Options& options, const std::string& host, const std::string& account,
                  const std::string& password, int port);
    void RunFetchHeaders() override;
    void RunFetchMessage(int number, const std::string& attachmentDir, bool overwrite) override;
    void RunDelete(int number) override;
    void RunLogOff() override;

    // Reports the failure and returns false when `number` names no message of the session.
    bool RequireMessage(int number);

    // Worker-thread state of the session.
    int sessionMessages_ = 0;
    // The server listed UIDL among its capabilities: asking a server that does not know the
    // command would earn an error reply, which ends the session.
    bool offersUidl_ = false;
    std::set<int> deleted_;
};

} // namespace zendpost
