#pragma once
// frmMain: the view over the engine context. A toolbar, the detail view and the process view
// sharing the client area, a status bar, and a tray icon that shows and hides the window.

#include <QAction>
#include <QActionGroup>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QToolBar>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace veldar { class StateMchnView; }

namespace zendpost {

class EngineContext;

// Conversions of the window's stored placement.
inline constexpr int kTwipsPerPixel = 15;

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    // Does what the window's load does: tray icon, look, caption, placement, detail view,
    // the start button pressed, machine rows (now or when the context creates them), labels.
    explicit MainWindow(EngineContext& context, QWidget* parent = nullptr);
    ~MainWindow() override;

    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    void Set_Labels();

    // The toolbar button of a key ("start", "pause", "logging", "process", "properties", "help").
    QAction* ToolbarButton(const QString& key) const;

    // The log viewer and the options dialog are opened through these; by default they open
    // frmLog and frmOptions modally; unset, the buttons do nothing.
    std::function<void()> showLogViewer;
    std::function<void()> showOptions;
    // Asked on a close of the visible window; true lets the shutdown go on. Defaults to the
    // message box.
    std::function<bool()> confirmClose;
    // The dial-up entries the options dialog offers; none while unset.
    std::function<std::vector<std::string>()> dialUpEntries;

    // The tray icon's context menu: Show/Hide, Start, Pause, Settings…, Sent & received
    // messages…, Quit.
    QMenu& TrayMenu() { return trayMenu_; }
    // Hides a window the user sees; shows, restores and raises one that is hidden or minimised.
    void ToggleFromTray();
    // Closes through the usual question (also when the window is hidden).
    void Quit();
    // The settings, modally, with a line above them (what is left to fill in).
    void OpenOptionsWithNote(const std::string& note);
    // The tray icons' tool tip: the program's name, and what keeps it from working.
    QString TrayToolTip() const;

    // A display line of a failure: an error with its number, or a critical error.
    static bool IsFailureLine(const QString& line);

    const QSystemTrayIcon& TrayX1() const { return trayX1_; }
    const QSystemTrayIcon& TrayX2() const { return trayX2_; }

    // The two tray pictures, drawn here; the second is the alternative look's.
    static QIcon TrayPicture(bool alternative);
    // What the tray icon shows: nothing to do, a request being carried out, or a request that
    // failed since the window was last opened (a mark on the picture).
    enum class TrayState { Idle, Working, Failed };
    static QIcon TrayPicture(bool alternative, TrayState state);
    TrayState CurrentTrayState() const { return trayState_; }

    // How a failed request is shown beside the tray mark, by the setting FailureNotice: the
    // desktop's notification service (falling back to the tray's message), the tray's message,
    // or nothing. Tests replace the two ways.
    std::function<void(const QString& title, const QString& text)> showDesktopNotice;
    std::function<void(const QString& title, const QString& text)> showTrayMessage;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildToolbar();
    void Toolbar_ButtonClick(const QString& key);
    void ShowProcessView(bool process);
    void AddMachineRows();
    void LayoutClientArea();
    void ReadPlacement();
    void WritePlacement();
    void TrayX_Activated(QSystemTrayIcon::ActivationReason reason);
    void BuildTrayMenu();
    void OpenModal(const std::function<void()>& open);
    void OpenOptions(const std::string& note = {});
    void OpenLogViewer();
    void AddLine(QListWidget& list, const QString& line);
    void UpdateTray();
    void NoticeFailure(const QString& text);
    bool AskClose();

    EngineContext& ctx_;

    QToolBar tlbrZendpost_;
    QActionGroup startPauseGroup_;
    QWidget client_;
    QWidget pctbxMain_;
    QListWidget lstLogDetail_;
    QWidget pctbxProces_;
    QListWidget lstLogMain_;
    QStatusBar stbrMain_;
    QLabel panel1_;
    QLabel panel2_;
    QLabel panel3_;
    QSystemTrayIcon trayX1_;
    QSystemTrayIcon trayX2_;
    QMenu trayMenu_;
    QAction* actQuit_ = nullptr;
    // The placement as read (twips) and as placed (pixels): an unmoved window writes back
    // exactly what it read, so rounding never makes it wander.
    QRect placedTwips_;
    QRect placedPixels_;
    std::vector<std::unique_ptr<QLabel>> machineLabels_;
    std::vector<std::unique_ptr<veldar::StateMchnView>> machineViews_;
    int lstLogMainTop_ = 15;
    // A close started the shutdown: the window closes when it has ended.
    bool closeAfterShutdown_ = false;
    TrayState trayState_ = TrayState::Idle;
};

} // namespace zendpost
