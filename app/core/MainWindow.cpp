#include "core/MainWindow.h"

#include "engine/EngineContext.h"
#include "engine/ProcessValues.h"
#include "engine/Taal.h"
#include "platform/Autostart.h"
#include "platform/DesktopNotice.h"
#include "settings/frmLog.h"
#include "settings/frmOptions.h"

#include "StateMchn.h"
#include "StateMchnView.h"
#include "StringUtil.h"
#include "h_IniFile.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QKeySequence>
#include <QMessageBox>
#include <QRegularExpression>
#include <QStyle>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QShowEvent>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>

namespace zendpost {

namespace {

const QColor kZelBackground(43, 32, 78);

// Room for the lists of a long run; the oldest lines go first.
constexpr int kMaxListLines = 10000;
constexpr int kTrimListLines = 1000;

// Placement limits of the window, in pixels.
constexpr QSize kMinimumSize(250, 200);
constexpr QSize kMaximumSize(700, 600);
constexpr int kMinimumNormalHeight = 3000 / kTwipsPerPixel;

// Machine rows of the process view, in pixels.
constexpr int kRowHeight = 19;
constexpr int kRowTop = 15;
constexpr int kListTopAfterRows = 34;

struct ButtonSpec {
    const char* key;
    const char* storedText;
    const char* tipKey; // null: the stored text stays the tip
    const char* tipDefault;
};

constexpr ButtonSpec kButtons[] = {
    {"start", "vervolg automatische acties", "tlbr_start", QT_TRANSLATE_NOOP("tlbr_start", "(re)start processing")},
    {"pause", "onderbreek automatische acties", "tlbr_pause", QT_TRANSLATE_NOOP("tlbr_pause", "pause processing")},
    {"logging", "logbestanden bekijken", "tlbr_log", QT_TRANSLATE_NOOP("tlbr_log", "view logging")},
    {"process", "toggle process screen", nullptr, nullptr},
    {"properties", "instellen opties", "tlbr_props", QT_TRANSLATE_NOOP("tlbr_props", "edit properties")},
    {"help", "help", "tlbr_help", QT_TRANSLATE_NOOP("tlbr_help", "view help")},
};

QString Q(const std::string& text) { return QString::fromStdString(text); }

// The toolbar pictures, drawn rather than shipped.
QIcon ButtonPicture(const std::string& key)
{
    constexpr int kSize = 24;
    QPixmap pixmap(kSize, kSize);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    if (key == "start") {
        QPainterPath play;
        play.moveTo(6, 4);
        play.lineTo(20, 12);
        play.lineTo(6, 20);
        play.closeSubpath();
        p.fillPath(play, QColor(46, 160, 67));
        p.setPen(QPen(QColor(24, 100, 40), 1.2));
        p.drawPath(play);
    } else if (key == "pause") {
        p.setPen(QPen(QColor(20, 60, 130), 1));
        p.setBrush(QColor(60, 110, 200));
        p.drawRoundedRect(QRectF(5.5, 4.5, 5, 15), 1, 1);
        p.drawRoundedRect(QRectF(13.5, 4.5, 5, 15), 1, 1);
    } else if (key == "logging") {
        p.setPen(QPen(QColor(90, 90, 90), 1));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(5.5, 2.5, 13, 19));
        p.setPen(QPen(QColor(70, 110, 180), 1.4));
        for (int y = 7; y <= 17; y += 3) p.drawLine(QPointF(8, y), QPointF(16, y));
    } else if (key == "process") {
        const QColor dots[] = {QColor(46, 160, 67), QColor(230, 160, 30), QColor(60, 110, 200)};
        for (int i = 0; i < 3; ++i) {
            const qreal y = 4 + i * 6.5;
            p.setPen(Qt::NoPen);
            p.setBrush(dots[i]);
            p.drawEllipse(QRectF(3, y, 5, 5));
            p.setBrush(QColor(110, 110, 110));
            p.drawRect(QRectF(10, y + 1.5, 11, 2));
        }
    } else if (key == "properties") {
        p.setPen(QPen(QColor(90, 90, 90), 1.6));
        p.drawLine(QPointF(4, 8), QPointF(20, 8));
        p.drawLine(QPointF(4, 16), QPointF(20, 16));
        p.setPen(QPen(QColor(60, 60, 60), 1));
        p.setBrush(QColor(230, 160, 30));
        p.drawEllipse(QPointF(14, 8), 3, 3);
        p.setBrush(QColor(60, 110, 200));
        p.drawEllipse(QPointF(9, 16), 3, 3);
    } else if (key == "help") {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(60, 110, 200));
        p.drawEllipse(QRectF(3, 3, 18, 18));
        QFont font = p.font();
        font.setBold(true);
        font.setPixelSize(14);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(QRectF(3, 3, 18, 18), Qt::AlignCenter, QStringLiteral("?"));
    }
    return QIcon(pixmap);
}

QPixmap Envelope(int size, const QColor& body, const QColor& flap, const QColor& line)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size / 32.0;
    const QRectF rect(2 * s, 7 * s, 28 * s, 19 * s);
    p.setPen(QPen(line, std::max(1.0, 1.5 * s)));
    p.setBrush(body);
    p.drawRoundedRect(rect, 2 * s, 2 * s);
    QPainterPath fold;
    fold.moveTo(rect.topLeft());
    fold.lineTo(rect.center().x(), rect.top() + 11 * s);
    fold.lineTo(rect.topRight());
    fold.closeSubpath();
    p.setBrush(flap);
    p.drawPath(fold);
    return pixmap;
}

// The mark in the lower right corner of the tray picture: a red disc with "!" for a failure,
// a green one with an arrow while a request is carried out.
void Mark(QPixmap& pixmap, bool failed)
{
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal size = pixmap.width();
    const qreal d = size * 0.56;
    const QRectF disc(size - d, size - d, d, d);
    p.setPen(QPen(Qt::white, std::max(1.0, size / 24.0)));
    p.setBrush(failed ? QColor(200, 30, 30) : QColor(30, 140, 60));
    p.drawEllipse(disc.adjusted(0.5, 0.5, -0.5, -0.5));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    const qreal u = d / 10.0;
    const QPointF c = disc.center();
    if (failed) {
        p.drawRect(QRectF(c.x() - u * 0.9, c.y() - u * 3.6, u * 1.8, u * 4.4));
        p.drawRect(QRectF(c.x() - u * 0.9, c.y() + u * 1.8, u * 1.8, u * 1.8));
    } else {
        QPainterPath arrow;
        arrow.moveTo(c.x() - u * 3, c.y() - u * 3.5);
        arrow.lineTo(c.x() + u * 3.5, c.y());
        arrow.lineTo(c.x() - u * 3, c.y() + u * 3.5);
        arrow.closeSubpath();
        p.drawPath(arrow);
    }
}

} // namespace

QIcon MainWindow::TrayPicture(bool alternative)
{
    return TrayPicture(alternative, TrayState::Idle);
}

QIcon MainWindow::TrayPicture(bool alternative, TrayState state)
{
    const QColor body = alternative ? kZelBackground : QColor(250, 250, 240);
    const QColor flap = alternative ? QColor(230, 180, 40) : QColor(70, 130, 210);
    const QColor line = alternative ? QColor(230, 180, 40) : QColor(30, 70, 140);
    QIcon icon;
    for (int size : {16, 22, 32, 48}) {
        QPixmap pixmap = Envelope(size, body, flap, line);
        if (state != TrayState::Idle) Mark(pixmap, state == TrayState::Failed);
        icon.addPixmap(pixmap);
    }
    return icon;
}

MainWindow::MainWindow(EngineContext& context, QWidget* parent)
    : QMainWindow(parent), ctx_(context), startPauseGroup_(this)
{
    setObjectName(QStringLiteral("frmMain"));
    // What the window hook of the original did: limits to dragging.
    setMinimumSize(kMinimumSize);
    setMaximumSize(kMaximumSize);
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);

    BuildToolbar();

    client_.setObjectName(QStringLiteral("client"));
    pctbxMain_.setObjectName(QStringLiteral("pctbxMain"));
    pctbxMain_.setParent(&client_);
    lstLogDetail_.setObjectName(QStringLiteral("lstLogDetail"));
    lstLogDetail_.setParent(&pctbxMain_);
    pctbxProces_.setObjectName(QStringLiteral("pctbxProces"));
    pctbxProces_.setParent(&client_);
    lstLogMain_.setObjectName(QStringLiteral("lstLogMain"));
    lstLogMain_.setParent(&pctbxProces_);
    for (QListWidget* list : {&lstLogDetail_, &lstLogMain_}) {
        list->setUniformItemSizes(true);
        // The failure mark fits the line height of a line without one.
        list->setIconSize(QSize(12, 12));
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    }
    client_.installEventFilter(this);
    setCentralWidget(&client_);

    stbrMain_.setObjectName(QStringLiteral("stbrMain"));
    panel1_.setObjectName(QStringLiteral("panel1"));
    panel2_.setObjectName(QStringLiteral("panel2"));
    stbrMain_.addWidget(&panel1_, 1);
    panel3_.setObjectName(QStringLiteral("panel3"));
    {
        QPalette palette = panel3_.palette();
        palette.setColor(QPalette::WindowText, QColor(170, 20, 20));
        panel3_.setPalette(palette);
    }
    stbrMain_.addPermanentWidget(&panel3_);
    stbrMain_.addPermanentWidget(&panel2_);
    setStatusBar(&stbrMain_);

    // Tray icons: exactly one is shown; the window takes its picture.
    const bool bZel = Process().bZel;
    trayX1_.setObjectName(QStringLiteral("TrayX1"));
    trayX2_.setObjectName(QStringLiteral("TrayX2"));
    trayX1_.setIcon(TrayPicture(false));
    trayX2_.setIcon(TrayPicture(true));
    for (QSystemTrayIcon* tray : {&trayX1_, &trayX2_}) {
        tray->setToolTip(TrayToolTip());
        connect(tray, &QSystemTrayIcon::activated, this, &MainWindow::TrayX_Activated);
    }
    BuildTrayMenu();
    trayX1_.setContextMenu(&trayMenu_);
    trayX2_.setContextMenu(&trayMenu_);
    trayX1_.setVisible(!bZel);
    trayX2_.setVisible(bZel);
    setWindowIcon(bZel ? trayX2_.icon() : trayX1_.icon());

    for (QWidget* box : {&pctbxMain_, &pctbxProces_}) {
        box->setAutoFillBackground(true);
        QPalette palette = box->palette();
        palette.setColor(QPalette::Window, bZel ? kZelBackground : QColor(236, 240, 236));
        box->setPalette(palette);
    }

    setWindowTitle(QStringLiteral("Veldarco - Zendpost"));
    ReadPlacement();
    ShowProcessView(false);

    ctx_.bStopMachines = false;
    ToolbarButton(QStringLiteral("start"))->setChecked(true);

    for (const std::string& line : ctx_.DetailLines()) AddLine(lstLogDetail_, Q(line));
    for (const std::string& line : ctx_.ActivityLines()) AddLine(lstLogMain_, Q(line));
    panel1_.setText(Q(ctx_.StatusPanel(1)));
    panel2_.setText(Q(ctx_.StatusPanel(2)));
    panel3_.setText(Q(ctx_.StatusPanel(3)));
    panel3_.setVisible(!panel3_.text().isEmpty());
    connect(&ctx_, &EngineContext::detailAdded, this, [this](const QString& line) { AddLine(lstLogDetail_, line); });
    connect(&ctx_, &EngineContext::activityAdded, this, [this](const QString& line) { AddLine(lstLogMain_, line); });
    connect(&ctx_, &EngineContext::statusPanelChanged, this, [this](int panel, const QString& text) {
        if (panel == 1) panel1_.setText(text);
        if (panel == 2) panel2_.setText(text);
        if (panel == 3) {
            panel3_.setText(text);
            panel3_.setVisible(!text.isEmpty());
            for (QSystemTrayIcon* tray : {&trayX1_, &trayX2_}) tray->setToolTip(TrayToolTip());
        }
    });
    connect(&ctx_, &EngineContext::machinesCreated, this, &MainWindow::AddMachineRows);
    connect(&ctx_, &EngineContext::queueChanged, this, &MainWindow::UpdateTray);
    connect(&ctx_, &EngineContext::requestFailed, this, &MainWindow::NoticeFailure);
    showTrayMessage = [this](const QString& title, const QString& text) {
        QSystemTrayIcon& tray = Process().bZel ? trayX2_ : trayX1_;
        tray.showMessage(title, text, QSystemTrayIcon::Critical, 0);
    };
    showDesktopNotice = [this](const QString& title, const QString& text) {
        SendDesktopNotice(title, text, [window = QPointer<MainWindow>(this), title, text] {
            if (window && window->showTrayMessage) window->showTrayMessage(title, text);
        });
    };
    UpdateTray();
    if (!ctx_.Machines().empty()) AddMachineRows();

    ctx_.beforeStopWait = [this] {
        if (!isMinimized()) WritePlacement();
    };
    ctx_.afterStopWait = [this] {
        trayX1_.hide();
        trayX2_.hide();
    };
    connect(&ctx_, &EngineContext::shutdownFinished, this, [this] {
        if (closeAfterShutdown_) close();
    });

    showOptions = [this] { OpenModal([this] { OpenOptions(); }); };
    showLogViewer = [this] { OpenModal([this] { OpenLogViewer(); }); };

    Set_Labels();
}

MainWindow::~MainWindow()
{
    ctx_.beforeStopWait = nullptr;
    ctx_.afterStopWait = nullptr;
    // The views hold connections to the machines, which may outlive the window.
    machineViews_.clear();
    machineLabels_.clear();
}

void MainWindow::BuildToolbar()
{
    tlbrZendpost_.setObjectName(QStringLiteral("tlbrZendpost"));
    tlbrZendpost_.setMovable(false);
    tlbrZendpost_.setFloatable(false);
    tlbrZendpost_.setIconSize(QSize(24, 24));
    tlbrZendpost_.setToolButtonStyle(Qt::ToolButtonIconOnly);
    tlbrZendpost_.setContextMenuPolicy(Qt::PreventContextMenu);
    startPauseGroup_.setExclusive(true);
    for (const ButtonSpec& spec : kButtons) {
        const QString key = QString::fromLatin1(spec.key);
        QAction* button = tlbrZendpost_.addAction(ButtonPicture(spec.key), QString::fromLatin1(spec.storedText));
        button->setObjectName(key);
        button->setData(key);
        if (key == QLatin1String("start") || key == QLatin1String("pause")) {
            button->setCheckable(true);
            startPauseGroup_.addAction(button);
        }
        if (key == QLatin1String("process")) button->setCheckable(true);
        if (key == QLatin1String("properties")) button->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
        if (key == QLatin1String("logging")) button->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
        connect(button, &QAction::triggered, this, [this, key] { Toolbar_ButtonClick(key); });
        if (key == QLatin1String("pause")) tlbrZendpost_.addSeparator();
    }
    setContextMenuPolicy(Qt::NoContextMenu);
    addToolBar(Qt::TopToolBarArea, &tlbrZendpost_);

    actQuit_ = QWidget::addAction(Q(TaalText("tray_quit", "Quit")));
    actQuit_->setObjectName(QStringLiteral("actQuit"));
    actQuit_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(actQuit_, &QAction::triggered, this, &MainWindow::Quit);
}

QAction* MainWindow::ToolbarButton(const QString& key) const
{
    return tlbrZendpost_.findChild<QAction*>(key, Qt::FindDirectChildrenOnly);
}

void MainWindow::Set_Labels()
{
    for (const ButtonSpec& spec : kButtons) {
        if (!spec.tipKey) continue;
        if (QAction* button = ToolbarButton(QString::fromLatin1(spec.key)))
            button->setToolTip(Q(TaalText(spec.tipKey, spec.tipDefault)));
    }
    lstLogMain_.setToolTip(Q(TaalText("lbl_act", "Activities")));
    lstLogDetail_.setToolTip(Q(TaalText("lbl_det", "Details")));
}

void MainWindow::Toolbar_ButtonClick(const QString& key)
{
    try {
        if (key == QLatin1String("start")) {
            ctx_.bStopMachines = false;
            ctx_.WakeSupervisor();
        } else if (key == QLatin1String("pause")) {
            ctx_.bStopMachines = true;
            ctx_.WakeSupervisor();
        } else if (key == QLatin1String("logging")) {
            if (showLogViewer) showLogViewer();
        } else if (key == QLatin1String("properties")) {
            if (showOptions) showOptions();
        } else if (key == QLatin1String("help")) {
            QMessageBox::information(this, QStringLiteral("Zendpost"), QStringLiteral("help"), QMessageBox::Ok);
        } else if (key == QLatin1String("process")) {
            ShowProcessView(ToolbarButton(key)->isChecked());
        }
    } catch (const std::exception& e) {
        LogTrappedError(e, "frmMain");
    } catch (...) {
        LogTrappedError(std::runtime_error("Unknown error"), "frmMain");
    }
}

void MainWindow::ShowProcessView(bool process)
{
    pctbxMain_.setVisible(!process);
    pctbxProces_.setVisible(process);
}

void MainWindow::AddMachineRows()
{
    if (!machineViews_.empty()) return;
    const bool bZel = Process().bZel;
    int row = 0;
    for (veldar::StateMchn* machine : ctx_.Machines()) {
        const QString name = machine->objectName();
        const int top = row * kRowHeight + kRowTop;

        auto label = std::make_unique<QLabel>(name, &pctbxProces_);
        label->setObjectName(name + QStringLiteral("lbl"));
        label->setGeometry(2, top, 115, kRowHeight);
        // Level with the state text beside it.
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        if (bZel) {
            label->setAutoFillBackground(true);
            QPalette palette = label->palette();
            palette.setColor(QPalette::Window, kZelBackground);
            palette.setColor(QPalette::WindowText, Qt::white);
            label->setPalette(palette);
        }
        label->show();

        auto view = std::make_unique<veldar::StateMchnView>(*machine, &pctbxProces_);
        view->setObjectName(name);
        view->setGeometry(120, top, 300, kRowHeight);
        if (bZel) {
            // Dark state text would vanish on the dark background.
            QPalette palette = view->palette();
            palette.setColor(QPalette::WindowText, Qt::white);
            view->setPalette(palette);
        }
        view->show();

        machineLabels_.push_back(std::move(label));
        machineViews_.push_back(std::move(view));
        ++row;
        lstLogMainTop_ = row * kRowHeight + kListTopAfterRows;
    }
    LayoutClientArea();
}

void MainWindow::LayoutClientArea()
{
    if (isMinimized()) return;
    const QRect area = client_.rect();
    pctbxMain_.setGeometry(area);
    pctbxProces_.setGeometry(area);

    const int h = std::max(200, area.height());
    const int w = std::max(300, area.width());
    lstLogMain_.setGeometry(2, lstLogMainTop_, w - 4, std::max(50, h - lstLogMainTop_ - 4));
    lstLogDetail_.setGeometry(2, 5, w - 4, h < 9 ? 1 : h - 8);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &client_ && event->type() == QEvent::Resize) LayoutClientArea();
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    const bool normal = (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) == 0;
    if (normal && height() < kMinimumNormalHeight) resize(width(), kMinimumNormalHeight);
}

void MainWindow::ReadPlacement()
{
    const std::string& strIniFile = Process().strIniFile;
    // A hand-edited value past int's range would make the conversion undefined: hold it at
    // a bound no screen reaches.
    auto whole = [](const std::string& text) {
        const double v = veldar::Val(veldar::Trim(text));
        return v == v ? static_cast<int>(std::clamp(v, -1.0e9, 1.0e9)) : 0;
    };
    auto twips = [&strIniFile, &whole](const char* key) {
        const std::string text = strIniFile.empty() ? std::string("1000")
                                                    : veldar::h_IniFile().GetIniEntry("View", key, strIniFile, "1000");
        return whole(text);
    };
    auto size = [&strIniFile, &whole](const char* key) {
        const std::string text = strIniFile.empty() ? std::string("5000")
                                                    : veldar::h_IniFile().GetIniEntry("View", key, strIniFile, "5000");
        return whole(text);
    };
    placedTwips_ = QRect(twips("MainLeft"), twips("MainTop"), size("MainWidth"), size("MainHeight"));
    auto pixels = [](int value) {
        return static_cast<int>(std::lround(static_cast<double>(value) / kTwipsPerPixel));
    };
    move(pixels(placedTwips_.x()), pixels(placedTwips_.y()));
    resize(pixels(placedTwips_.width()), pixels(placedTwips_.height()));
    // What the window really got (size limits apply): only a change from this is written back.
    placedPixels_ = QRect(pos(), QWidget::size());
}

void MainWindow::WritePlacement()
{
    const std::string& strIniFile = Process().strIniFile;
    if (strIniFile.empty()) return;
    veldar::h_IniFile ini;
    const QPoint place = pos();
    auto twips = [](int now, int placed, int read) { return std::to_string(now == placed ? read : now * kTwipsPerPixel); };
    ini.WriteIniEntry(twips(place.x(), placedPixels_.x(), placedTwips_.x()), "View", "MainLeft", strIniFile);
    ini.WriteIniEntry(twips(place.y(), placedPixels_.y(), placedTwips_.y()), "View", "MainTop", strIniFile);
    ini.WriteIniEntry(twips(width(), placedPixels_.width(), placedTwips_.width()), "View", "MainWidth", strIniFile);
    ini.WriteIniEntry(twips(height(), placedPixels_.height(), placedTwips_.height()), "View", "MainHeight",
                      strIniFile);
}

void MainWindow::TrayX_Activated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::DoubleClick) return;
    ToggleFromTray();
}

void MainWindow::ToggleFromTray()
{
    // A minimised window counts as hidden: the user cannot see it, so the icon brings it back.
    if (isVisible() && !isMinimized()) {
        hide();
        return;
    }
    showNormal();
    raise();
    activateWindow();
}

void MainWindow::BuildTrayMenu()
{
    trayMenu_.setObjectName(QStringLiteral("trayMenu"));
    auto add = [this](const char* name, const QString& text, auto slot) {
        QAction* action = trayMenu_.addAction(text);
        action->setObjectName(QString::fromLatin1(name));
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    QAction* showHide = add("trayShowHide", Q(TaalText("tray_show", "Show")), [this] { ToggleFromTray(); });
    trayMenu_.addSeparator();
    QAction* start = add("trayStart", Q(TaalText("tray_start", "Start")), [this] { ToolbarButton(QStringLiteral("start"))->trigger(); });
    QAction* pause = add("trayPause", Q(TaalText("tray_pause", "Pause")), [this] { ToolbarButton(QStringLiteral("pause"))->trigger(); });
    start->setCheckable(true);
    pause->setCheckable(true);
    trayMenu_.addSeparator();
    add("traySettings", Q(TaalText("tray_settings", "Settings…")), [this] { Toolbar_ButtonClick(QStringLiteral("properties")); });
    add("trayLog", Q(TaalText("tray_log", "Sent && received messages…")),
        [this] { Toolbar_ButtonClick(QStringLiteral("logging")); });
    trayMenu_.addSeparator();
    QAction* autostart = add("trayAutostart", Q(TaalText("tray_autostart", "Start with the session")), [this](bool on) {
        std::string error;
        if (!SetAutostart(on, QCoreApplication::applicationFilePath().toStdString(), error))
            LogLine(error, lvlserious, true);
    });
    autostart->setCheckable(true);
    trayMenu_.addSeparator();
    add("trayQuit", Q(TaalText("tray_quit", "Quit")), [this] { Quit(); });

    // The menu tells what the window and the machines do at the moment it opens.
    connect(&trayMenu_, &QMenu::aboutToShow, this, [this, showHide, start, pause, autostart] {
        autostart->setChecked(AutostartEnabled());
        showHide->setText(isVisible() && !isMinimized() ? Q(TaalText("tray_hide", "Hide")) : Q(TaalText("tray_show", "Show")));
        start->setChecked(ToolbarButton(QStringLiteral("start"))->isChecked());
        pause->setChecked(ToolbarButton(QStringLiteral("pause"))->isChecked());
    });
}

void MainWindow::OpenModal(const std::function<void()>& open)
{
    // One modal window at a time: a second request (from the tray) brings the open one forward.
    if (QWidget* modal = QApplication::activeModalWidget()) {
        modal->raise();
        modal->activateWindow();
        return;
    }
    open();
}

void MainWindow::OpenOptionsWithNote(const std::string& note)
{
    OpenModal([this, note] { OpenOptions(note); });
}

QString MainWindow::TrayToolTip() const
{
    QString tip;
    if (ctx_.Working())
        tip = Q(TaalText("tray_working", "Zendpost: working, %1 waiting")).arg(ctx_.WaitingRequests());
    else if (ctx_.WaitingRequests() > 0)
        tip = Q(TaalText("tray_waiting", "Zendpost: %1 waiting")).arg(ctx_.WaitingRequests());
    else
        tip = Q(TaalText("tray_idle", "Zendpost: nothing to do"));
    // What keeps the program from its work (a missing command folder) comes right after.
    const std::string trouble = ctx_.StatusPanel(3);
    if (!trouble.empty()) tip += QLatin1Char('\n') + Q(trouble);
    const std::vector<std::string>& failures = ctx_.UnseenFailures();
    if (!failures.empty()) {
        tip += QLatin1Char('\n') +
               Q(TaalText("tray_failed", "Failed since the window was last opened: %1")).arg(failures.size());
        // The newest few; the window's lists hold them all.
        constexpr std::size_t kShown = 3;
        for (std::size_t i = failures.size() > kShown ? failures.size() - kShown : 0; i < failures.size(); ++i)
            tip += QLatin1Char('\n') + Q(failures[i]);
    }
    return tip;
}

void MainWindow::OpenOptions(const std::string& note)
{
    frmOptionsSources sources;
    sources.bZel = Process().bZel;
    sources.strBrowseTitle = TaalText("GETDIR", "Select directory");
    sources.dialUpEntries = dialUpEntries;
    frmOptions dialog(ctx_.OProps, std::move(sources), this);
    if (!note.empty()) {
        auto* line = new QLabel(Q(note), &dialog);
        line->setObjectName(QStringLiteral("lblNote"));
        line->setWordWrap(true);
        if (auto* layout = qobject_cast<QBoxLayout*>(dialog.layout()))
            layout->insertWidget(0, line);
        else
            line->hide();
    }
    dialog.exec();
}

void MainWindow::OpenLogViewer()
{
    frmLog viewer(Process().strProcFile, this);
    viewer.exec();
}

void MainWindow::Quit()
{
    if (ctx_.bCloseRequest && !Process().bDebug) return;
    // A visible window asks in its close; a hidden one asks here, since the user chose Quit.
    if (!isVisible() && !AskClose()) return;
    close();
}

bool MainWindow::IsFailureLine(const QString& line)
{
    static const QRegularExpression failure(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d - (Critical )?Error -?\\d+: "));
    return failure.match(line).hasMatch();
}

void MainWindow::AddLine(QListWidget& list, const QString& line)
{
    if (list.count() >= kMaxListLines) {
        for (int i = 0; i < kTrimListLines; ++i) {
            const std::unique_ptr<QListWidgetItem> oldest(list.takeItem(0));
        }
    }
    list.addItem(line);
    QListWidgetItem* item = list.item(list.count() - 1);
    // Long lines are cut at the list's edge: the tip holds the whole text.
    item->setToolTip(line);
    if (IsFailureLine(line)) {
        item->setIcon(style()->standardIcon(QStyle::SP_MessageBoxWarning));
        item->setForeground(QColor(170, 20, 20));
    }
    list.setCurrentRow(list.count() - 1);
    list.scrollToBottom();
}

void MainWindow::UpdateTray()
{
    const std::vector<std::string>& failures = ctx_.UnseenFailures();
    const TrayState state = !failures.empty() ? TrayState::Failed
                            : ctx_.Working()  ? TrayState::Working
                                              : TrayState::Idle;
    // A picture is drawn only when the state changes.
    if (state != trayState_) {
        trayState_ = state;
        trayX1_.setIcon(TrayPicture(false, state));
        trayX2_.setIcon(TrayPicture(true, state));
    }
    const QString tip = TrayToolTip();
    trayX1_.setToolTip(tip);
    trayX2_.setToolTip(tip);
}

void MainWindow::NoticeFailure(const QString& text)
{
    const std::string how = veldar::ToUpper(veldar::Trim(ctx_.OProps.strFailureNotice));
    if (how == "NONE") return;
    const QString title = Q(TaalText("notice_failed", "Zendpost: a request failed"));
    // An unknown value is the default: the desktop's notification.
    if (how == "TRAY") {
        if (showTrayMessage) showTrayMessage(title, text);
    } else if (showDesktopNotice) {
        showDesktopNotice(title, text);
    }
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    ctx_.FailuresSeen();
}

void MainWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // A window brought to the front is a window looked at.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) ctx_.FailuresSeen();
}

bool MainWindow::AskClose()
{
    if (confirmClose) return confirmClose();
    return QMessageBox::question(this, Q(TaalText("close_title", "Close Zendpost?")),
                                 Q(TaalText("close_text", "All background processing will be stopped!")),
                                 QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel) == QMessageBox::Ok;
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (closeAfterShutdown_ && !ctx_.ShuttingDown()) {
        closeAfterShutdown_ = false;
        event->accept();
        return;
    }
    // A close while the shutdown already waits has nothing left to start.
    if (ctx_.ShuttingDown() || (ctx_.bCloseRequest && !Process().bDebug)) {
        event->ignore();
        return;
    }
    if (isVisible() && !AskClose()) {
        event->ignore();
        return;
    }
    // The window stays while the workers stop; the end of the shutdown ends the process, or
    // in a debug run closes the window.
    closeAfterShutdown_ = true;
    event->ignore();
    ctx_.Unload_ShutDown();
}

} // namespace zendpost
