/*
 * Tests h_dialog::BrowseForFolder by opening a real Qt folder chooser and driving it from a
 * polling timer, because the call blocks until the chooser closes. whenChooserOpens must be armed
 * before BrowseForFolder is called. Its callback records what the chooser shows and then accepts
 * or rejects it. ZENDPOST_ROOT points at a temporary directory, so the Windows-style start folder
 * resolves inside it.
 */
#include "h_dialog.h"

#include "TestEnvVar.h"
#include "TestFiles.h"
#include "TestTempDir.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace veldar;
using namespace zendpost_test;

namespace {

// Acts on the chooser as soon as it is up; checks again until it is.
void whenChooserOpens(std::function<void(QFileDialog*)> act)
{
    // Parenting to qApp lets the timer outlive this function. Polling is needed because the modal
    // chooser only appears once BrowseForFolder is running its own event loop.
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, act] {
        // Until the chooser is shown, activeModalWidget is null or another widget, qobject_cast
        // yields null, and the tick does nothing; the timer tries again 10 ms later.
        if (auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            // Stopping before act keeps a later tick from acting on some other modal dialog;
            // deleteLater defers the delete so the timer is not destroyed inside its own timeout
            // slot.
            timer->stop();
            timer->deleteLater();
            act(chooser);
        }
    });
    timer->start(10);
}

} // namespace

TEST(BrowseForFolder, CancelReturnsTheDefaultFolderUnchanged)
{
    TempDir dir;
    EnvVar root("ZENDPOST_ROOT", dir.path().string());
    // The folder exists only as "Stuur", so the shownFolder check proves that "C:\\STUUR" was
    // matched to it without regard to case.
    std::filesystem::create_directories(dir.path() / "Stuur");
    QString shownTitle;
    QString shownFolder;
    whenChooserOpens([&](QFileDialog* chooser) {
        shownTitle = chooser->windowTitle();
        shownFolder = chooser->directory().absolutePath();
        chooser->reject();
    });
    h_dialog dialog;
    EXPECT_EQ(dialog.BrowseForFolder(nullptr, CSIDL_DRIVES, "Map kiezen", BIF_RETURNONLYFSDIRS, "C:\\STUUR"),
              "C:\\STUUR");
    EXPECT_EQ(shownTitle, "Map kiezen");
    EXPECT_EQ(shownFolder.toStdString(), (dir.path() / "Stuur").string());
}

TEST(BrowseForFolder, ReturnsTheChosenFolder)
{
    TempDir dir;
    EnvVar root("ZENDPOST_ROOT", dir.path().string());
    const auto chosen = dir.path() / "Uit";
    std::filesystem::create_directories(chosen);
    whenChooserOpens([&](QFileDialog* chooser) {
        // Opening the folder itself: selecting an entry would race the chooser's background listing.
        chooser->setDirectory(QString::fromStdString(chosen.string()));
        static_cast<QDialog*>(chooser)->accept(); // runs the chooser's own accept
    });
    h_dialog dialog;
    // On accept the result is the host path of the chooser's current folder, not a Windows-style
    // path.
    EXPECT_EQ(dialog.BrowseForFolder(nullptr, CSIDL_DRIVES, "Map", BIF_RETURNONLYFSDIRS, "C:\\"), chosen.string());
}
