#include "core/Splash.h"

#include "engine/AppInfo.h"
#include "engine/Taal.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QStringList>

namespace zendpost {

namespace {

// 7365 x 4380 twips.
constexpr int kWidth = 491;
constexpr int kHeight = 292;
const QColor kBackground(225, 255, 225);

QString VersionPart(int index)
{
    const QStringList parts = QString::fromLatin1(AppVersion()).split(QLatin1Char('.'));
    return index < parts.size() ? parts.at(index) : QStringLiteral("0");
}

void StyleLabel(QLabel& label, int pixelSize, bool bold, Qt::Alignment alignment, const QColor& colour)
{
    QFont font = label.font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label.setFont(font);
    label.setAlignment(alignment);
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, colour);
    label.setPalette(palette);
    label.setAttribute(Qt::WA_TransparentForMouseEvents);
}

} // namespace

Splash::Splash(QWidget* parent)
    : QDialog(parent, Qt::SplashScreen | Qt::FramelessWindowHint),
      lblProductName_(this), lblCompanyProduct_(this), lblVersion_(this), lblRevision_(this),
      tmrSplash_(this)
{
    setObjectName(QStringLiteral("frmSplash"));
    setFixedSize(kWidth, kHeight);
    setModal(true);

    lblProductName_.setObjectName(QStringLiteral("lblProductName"));
    lblCompanyProduct_.setObjectName(QStringLiteral("lblCompanyProduct"));
    lblVersion_.setObjectName(QStringLiteral("lblVersion"));
    lblRevision_.setObjectName(QStringLiteral("lblRevision"));

    lblProductName_.setText(QStringLiteral("Zendpost"));
    lblCompanyProduct_.setText(QStringLiteral("Veldarco"));
    lblVersion_.setText(QString::fromStdString(TaalText("app_ver", "Version")) + QLatin1Char(' ') + VersionPart(0) +
                        QLatin1Char('.') + VersionPart(1));
    lblRevision_.setText(QString::fromStdString(TaalText("app_rev", "rev.")) + QLatin1Char(' ') + VersionPart(2));

    const QColor ink(20, 70, 40);
    StyleLabel(lblProductName_, 48, true, Qt::AlignLeft | Qt::AlignVCenter, ink);
    StyleLabel(lblCompanyProduct_, 13, false, Qt::AlignRight | Qt::AlignVCenter, ink);
    StyleLabel(lblVersion_, 15, false, Qt::AlignLeft | Qt::AlignVCenter, ink);
    StyleLabel(lblRevision_, 13, false, Qt::AlignLeft | Qt::AlignVCenter, ink);
    lblCompanyProduct_.setGeometry(kWidth - 190, 14, 176, 20);
    lblProductName_.setGeometry(28, 150, 300, 60);
    lblVersion_.setGeometry(32, 212, 200, 22);
    lblRevision_.setGeometry(32, 236, 200, 20);

    tmrSplash_.setObjectName(QStringLiteral("tmrSplash"));
    tmrSplash_.setSingleShot(true);
    tmrSplash_.setInterval(kShowMilliseconds);
    connect(&tmrSplash_, &QTimer::timeout, this, &QDialog::accept);

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(kWidth / 2, kHeight / 2));
    }
}

void Splash::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    tmrSplash_.start();
    setFocus();
}

void Splash::paintEvent(QPaintEvent* /*event*/)
{
    // The picture is drawn on a 491 x 292 design grid and stretched over the window.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), kBackground);
    p.scale(width() / double(kWidth), height() / double(kHeight));

    QLinearGradient sky(0, 0, 0, kHeight);
    sky.setColorAt(0, QColor(195, 238, 200));
    sky.setColorAt(0.6, QColor(225, 255, 225, 0));
    p.fillRect(QRectF(0, 0, kWidth, kHeight), sky);

    // Three envelopes in flight, with their trails.
    const QColor trail(120, 190, 130);
    const QPointF where[] = {{290, 45}, {360, 105}, {390, 215}};
    const qreal scale[] = {1.0, 1.4, 0.8};
    for (int i = 0; i < 3; ++i) {
        const qreal w = 70 * scale[i];
        const qreal h = 46 * scale[i];
        const QRectF body(where[i].x(), where[i].y(), w, h);
        p.setPen(QPen(trail, 2, Qt::DashLine));
        for (int k = 0; k < 3; ++k) {
            const qreal y = body.top() + h * (0.3 + 0.2 * k);
            p.drawLine(QPointF(body.left() - 90 * scale[i], y), QPointF(body.left() - 12, y));
        }
        p.setPen(QPen(QColor(30, 90, 50), 2));
        p.setBrush(Qt::white);
        p.drawRoundedRect(body, 4, 4);
        QPainterPath flap;
        flap.moveTo(body.topLeft());
        flap.lineTo(body.center().x(), body.top() + h * 0.55);
        flap.lineTo(body.topRight());
        p.setBrush(QColor(70, 160, 90));
        p.drawPath(flap);
    }

    p.setPen(QPen(QColor(30, 90, 50), 2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(1, 1, kWidth - 2, kHeight - 2));
}

void Splash::mousePressEvent(QMouseEvent* /*event*/)
{
    accept();
}

void Splash::keyPressEvent(QKeyEvent* /*event*/)
{
    accept();
}

} // namespace zendpost
