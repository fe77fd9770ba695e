#include "DataEntryTestSupport.h"
#include "TestTempDir.h"
#include "WinPath.h"
#include "h_Disk.h"

#include <QSignalSpy>

#include <cstdlib>
#include <fstream>

namespace fs = std::filesystem;
using namespace veldar;
using de_test::MessageBoxWatcher;

namespace {

// A drive root with C:\VELDAR32\{Data\, rapport.2024.txt, README, .hidden} and a D: mapped to
// another folder; E: is mapped to a folder that is not there, like a drive without a medium.
class DiskTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* old = std::getenv("ZENDPOST_ROOT");
        if (old) oldRoot = old;
        ::setenv("ZENDPOST_ROOT", (tmp.path() / "root").c_str(), 1);
        fs::create_directories(tmp.path() / "root" / "VELDAR32" / "Data");
        fs::create_directories(tmp.path() / "d");
        for (const char* name : {"rapport.2024.txt", "README", ".hidden"})
            std::ofstream(tmp.path() / "root" / "VELDAR32" / name) << "x";
        std::ofstream(tmp.path() / "d" / "op-d.txt") << "x";
        WinPath::setDriveMap({{'D', tmp.path() / "d"}, {'E', tmp.path() / "not-there"}});
    }
    void TearDown() override
    {
        WinPath::setDriveMap({});
        if (oldRoot.empty())
            ::unsetenv("ZENDPOST_ROOT");
        else
            ::setenv("ZENDPOST_ROOT", oldRoot.c_str(), 1);
    }

    static QStringList Files(h_Disk& disk)
    {
        QStringList names;
        for (int i = 0; i < disk.FileList().count(); ++i) names << disk.FileList().item(i)->text();
        return names;
    }

    zendpost_test::TempDir tmp;
    std::string oldRoot;
};

} // namespace

TEST_F(DiskTest, DrivesAreTheRootAndTheMappedLetters)
{
    h_Disk disk;
    ASSERT_EQ(disk.DriveList().count(), 3);
    EXPECT_EQ(disk.DriveList().itemData(0).toString(), "C:");
    EXPECT_EQ(disk.DriveList().itemData(1).toString(), "D:");
    EXPECT_EQ(disk.DriveList().itemData(2).toString(), "E:");
    EXPECT_TRUE(disk.DriveList().itemText(1).contains(QString::fromStdString((tmp.path() / "d").string())));
    EXPECT_EQ(disk.Disk(), "C:");
    EXPECT_EQ(disk.Directorie(), "C:\\");
}

TEST_F(DiskTest, ChoosingADriveWithoutMediumWarnsAndKeepsThePreviousDrive)
{
    QWidget form;
    auto* disk = new h_Disk(&form);
    form.show();
    QSignalSpy changes(disk, &h_Disk::Change);
    disk->setDisk("d:");
    ASSERT_EQ(disk->Disk(), "D:");
    EXPECT_EQ(disk->Directorie(), "D:\\");
    EXPECT_EQ(Files(*disk), QStringList{"op-d.txt"});
    ASSERT_GE(changes.count(), 1);
    EXPECT_EQ(changes.last().at(0).value<std::int16_t>(), 1);
    changes.clear();

    MessageBoxWatcher watcher;
    // The person's way: the drive list has the focus and the next drive is chosen by key.
    disk->DriveList().setFocus();
    QTest::keyClick(&disk->DriveList(), Qt::Key_Down);
    EXPECT_EQ(watcher.seen.count, 1);
    EXPECT_EQ(watcher.seen.title, "No Data");
    EXPECT_EQ(watcher.seen.text, "E: ??");
    EXPECT_EQ(watcher.seen.icon, QMessageBox::Warning);
    EXPECT_EQ(disk->Disk(), "D:");
    EXPECT_EQ(disk->Directorie(), "D:\\");
    EXPECT_EQ(changes.count(), 0);

    // Through the property the same rule holds.
    disk->setDisk("E:");
    EXPECT_EQ(watcher.seen.count, 2);
    EXPECT_EQ(disk->Disk(), "D:");
}

TEST_F(DiskTest, TheNoDataBoxIsWideEnoughForItsTitle)
{
    QWidget form;
    auto* disk = new h_Disk(&form);
    form.show();
    MessageBoxWatcher watcher;
    disk->setDisk("E:");
    ASSERT_EQ(watcher.seen.count, 1);
    EXPECT_EQ(watcher.seen.title, "No Data");
    // Qt leaves the title only 50 pixels beside its letters; a title bar has an icon and buttons.
    const QFontMetrics plain(QApplication::font("QMdiSubWindowTitleBar"));
    EXPECT_GT(watcher.seen.titleBarWidth, plain.horizontalAdvance("No Data") + 50);
    EXPECT_GE(watcher.seen.width, watcher.seen.titleBarWidth);
}

TEST_F(DiskTest, KeysMoveThroughTheFileListWithoutChoosingEnterChooses)
{
    de_test::Form<h_Disk> form;
    form.control->setDirectorie("C:\\VELDAR32");
    QSignalSpy changes(form.control, &h_Disk::Change);
    form.Show();
    // Tab from the box before the control: the drive list, the folder list, the file list.
    form.TabIn();
    EXPECT_EQ(QApplication::focusWidget(), &form.control->DriveList());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), &form.control->FolderList());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), &form.control->FileList());
    QTest::keyClick(&form.control->FileList(), Qt::Key_Down);
    QTest::keyClick(&form.control->FileList(), Qt::Key_Up);
    QTest::keyClick(&form.control->FileList(), Qt::Key_Down);
    EXPECT_EQ(changes.count(), 0);
    EXPECT_TRUE(form.control->BestandsNaam.isEmpty());

    ASSERT_NE(form.control->FileList().currentItem(), nullptr);
    const QString current = form.control->FileList().currentItem()->text();
    QTest::keyClick(&form.control->FileList(), Qt::Key_Return);
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.at(0).at(0).value<std::int16_t>(), 3);
    EXPECT_EQ(form.control->BestandsNaam, current);
    EXPECT_EQ(form.control->DriveDirBestandsnaam, "C:\\VELDAR32\\" + current);
}

TEST_F(DiskTest, DirectorieTakesDrivePathsOnlyAndFillsTheFileList)
{
    h_Disk disk;
    QSignalSpy changes(&disk, &h_Disk::Change);
    disk.setDirectorie("VELDAR32"); // no ":": ignored
    EXPECT_EQ(disk.Directorie(), "C:\\");
    EXPECT_EQ(changes.count(), 0);

    disk.setDirectorie("c:\\veldar32\\");
    EXPECT_EQ(disk.Directorie(), "C:\\VELDAR32"); // spelled as on disk
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.at(0).at(0).value<std::int16_t>(), 2);
    EXPECT_EQ(Files(disk), (QStringList{"README", "rapport.2024.txt"}));

    disk.setFileSelectie("*.TXT");
    EXPECT_EQ(Files(disk), QStringList{"rapport.2024.txt"});

    disk.setDirectorie("C:\\VELDAR32\\..\\..\\etc"); // leaves the drive: ignored
    EXPECT_EQ(disk.Directorie(), "C:\\VELDAR32");
}

TEST_F(DiskTest, ActivatingAFolderOpensIt)
{
    QWidget form;
    auto* disk = new h_Disk(&form);
    disk->resize(400, 200);
    form.show();
    disk->setDirectorie("C:\\VELDAR32");
    QSignalSpy changes(disk, &h_Disk::Change);
    DirListBox& folders = disk->FolderList();
    const auto found = folders.findItems("Data", Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_EQ(found.size(), 1);
    const QRect r = folders.visualItemRect(found.front());
    // A click picks the folder, Enter opens it.
    QTest::mouseClick(folders.viewport(), Qt::LeftButton, {}, r.center());
    EXPECT_EQ(changes.count(), 0);
    QTest::keyClick(&folders, Qt::Key_Return);
    EXPECT_EQ(disk->Directorie(), "C:\\VELDAR32\\Data");
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.at(0).at(0).value<std::int16_t>(), 2);
    EXPECT_TRUE(Files(*disk).isEmpty());

    // The drive's line goes back up.
    const auto root = folders.findItems("C:\\", Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_EQ(root.size(), 1);
    QTest::mouseClick(folders.viewport(), Qt::LeftButton, {}, folders.visualItemRect(root.front()).center());
    QTest::keyClick(&folders, Qt::Key_Return);
    EXPECT_EQ(disk->Directorie(), "C:\\");
}

TEST_F(DiskTest, ClickingAFileSplitsItsName)
{
    struct Case {
        const char* file;
        const char* bestand;
        const char* extensie;
    };
    const Case cases[] = {{"rapport.2024.txt", "rapport", "2024.txt"}, {"README", "README", ""}};
    QWidget form;
    auto* disk = new h_Disk(&form);
    disk->resize(400, 200);
    form.show();
    disk->setDirectorie("C:\\VELDAR32");
    for (const auto& c : cases) {
        QSignalSpy changes(disk, &h_Disk::Change);
        const auto found = disk->FileList().findItems(c.file, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << c.file;
        const QRect r = disk->FileList().visualItemRect(found.front());
        QTest::mouseClick(disk->FileList().viewport(), Qt::LeftButton, {}, r.center());
        ASSERT_EQ(changes.count(), 1) << c.file;
        EXPECT_EQ(changes.at(0).at(0).value<std::int16_t>(), 3);
        EXPECT_EQ(disk->BestandsNaam, c.file);
        EXPECT_EQ(disk->Bestand, c.bestand);
        EXPECT_EQ(disk->Extensie, c.extensie);
        EXPECT_EQ(disk->DriveDirBestandsnaam, QString("C:\\VELDAR32\\") + c.file);
    }
}

TEST_F(DiskTest, ListsShareTheWidthInColumns)
{
    struct Case {
        bool drive, dir, file;
    };
    const Case cases[] = {{true, true, true}, {false, true, true}, {true, false, true},
                          {false, false, true}, {true, true, false}, {false, true, false}};
    for (const auto& c : cases) {
        QWidget form;
        auto* disk = new h_Disk(&form);
        form.show();
        disk->resize(301, 200);
        disk->setDiskBoxVisible(c.drive);
        disk->setDirBoxVisible(c.dir);
        disk->setFileBoxVisible(c.file);
        const int columns = ((c.drive || c.dir) ? 1 : 0) + (c.file ? 1 : 0);
        const int w = 301 / columns;
        const int dh = disk->DriveList().sizeHint().height();
        EXPECT_EQ(disk->DriveList().isVisible(), c.drive);
        EXPECT_EQ(disk->FolderList().isVisible(), c.dir);
        EXPECT_EQ(disk->FileList().isVisible(), c.file);
        if (c.drive) EXPECT_EQ(disk->DriveList().geometry(), QRect(0, 0, w, dh));
        if (c.dir) EXPECT_EQ(disk->FolderList().geometry(), QRect(0, c.drive ? dh : 0, w, 200 - (c.drive ? dh : 0)));
        if (c.file) EXPECT_EQ(disk->FileList().geometry(), QRect(columns == 2 ? w : 0, 0, w, 200));
    }
}
