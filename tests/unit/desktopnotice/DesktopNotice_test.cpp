// The desktop notification of a failed request, sent over a private session bus to a
// notification service played by the test; without the service the fallback runs. A program
// of its own: the session bus is chosen once per process.

#include "platform/DesktopNotice.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <memory>

namespace {

// What the service received of each Notify call.
struct Received {
    QString app;
    QString summary;
    QString body;
    QVariantMap hints;
    int timeout = 0;
};

class NotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    std::vector<Received> received;

public slots:
    uint Notify(const QString& app, uint, const QString&, const QString& summary, const QString& body,
                const QStringList&, const QVariantMap& hints, int timeout)
    {
        received.push_back({app, summary, body, hints, timeout});
        return static_cast<uint>(received.size());
    }
};

template <class Pred>
bool WaitUntil(Pred done, int ms = 10000)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QTest::qWait(5);
    }
    return true;
}

class DesktopNotice : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) return;
        daemon_ = std::make_unique<QProcess>();
        daemon_->start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        if (!daemon_->waitForStarted(10000) || !daemon_->waitForReadyRead(10000)) return;
        address_ = QString::fromUtf8(daemon_->readLine()).trimmed();
        // Before the first use of the session bus in this process.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8());
    }

    static void TearDownTestSuite()
    {
        if (!daemon_) return;
        daemon_->kill();
        daemon_->waitForFinished(10000);
        daemon_.reset();
    }

    void SetUp() override
    {
        if (address_.isEmpty()) GTEST_SKIP() << "no dbus-daemon to run a private session bus";
    }

    static inline std::unique_ptr<QProcess> daemon_;
    static inline QString address_;
};

TEST_F(DesktopNotice, WithoutANotificationServiceTheFallbackRuns)
{
    int fallbacks = 0;
    zendpost::SendDesktopNotice(QStringLiteral("Zendpost: a request failed"), QStringLiteral("Orders - x"),
                                [&] { ++fallbacks; });
    EXPECT_TRUE(WaitUntil([&] { return fallbacks == 1; }));
}

TEST_F(DesktopNotice, TheServiceGetsTheFailureAsACriticalNotification)
{
    QDBusConnection server = QDBusConnection::connectToBus(address_, QStringLiteral("notification-service"));
    ASSERT_TRUE(server.isConnected());
    NotificationService service;
    ASSERT_TRUE(server.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service,
                                      QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(server.registerService(QStringLiteral("org.freedesktop.Notifications")));

    int fallbacks = 0;
    zendpost::SendDesktopNotice(QStringLiteral("Zendpost: a request failed"),
                                QStringLiteral("Orders - ORD17: Log-on failed (RESULTAAT=4)"), [&] { ++fallbacks; });
    ASSERT_TRUE(WaitUntil([&] { return service.received.size() == 1; }));
    const Received& r = service.received.front();
    EXPECT_EQ(r.app, QStringLiteral("Zendpost"));
    EXPECT_EQ(r.summary, QStringLiteral("Zendpost: a request failed"));
    EXPECT_EQ(r.body, QStringLiteral("Orders - ORD17: Log-on failed (RESULTAAT=4)"));
    EXPECT_EQ(r.hints.value(QStringLiteral("urgency")).toInt(), 2);
    EXPECT_EQ(r.timeout, -1);
    // The answer came back: no fallback.
    QTest::qWait(100);
    EXPECT_EQ(fallbacks, 0);

    server.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    server.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    QDBusConnection::disconnectFromBus(QStringLiteral("notification-service"));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "DesktopNotice_test.moc"
