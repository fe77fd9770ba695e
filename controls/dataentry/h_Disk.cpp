#include "h_Disk.h"

#include "MessageBoxTitle.h"
#include "WinPath.h"
#include "h_fileio.h"

#include <QKeyEvent>
#include <QMessageBox>
#include <QResizeEvent>
#include <QSignalBlocker>

namespace veldar {

h_Disk::h_Disk(QWidget* parent) : DataEntryControl(parent), drvList(this), dirList(this), filList(this)
{
    filList.setSelectionMode(QAbstractItemView::SingleSelection);
    RefreshDrives();
    dirList.SetPath(QStringLiteral("C:\\"));
    FillFiles();

    connect(&drvList, &QComboBox::currentIndexChanged, this, [this] { DriveRule(); });
    connect(&dirList, &DirListBox::PathChanged, this, [this] {
        FillFiles();
        emit Change(2);
    });
    // A file is chosen by a click or by Enter; the focus arriving in the list, or the arrow keys
    // moving through it, choose nothing.
    connect(&filList, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        if (item) OnFileChosen(item);
    });
    filList.installEventFilter(this);
    SetDesignSize({TwipsX(4800), TwipsY(2400)});
}

void h_Disk::RefreshDrives()
{
    const QSignalBlocker quiet(drvList);
    const QString current = Disk();
    drvList.clear();
    std::vector<char> letters = WinPath::mappedLetters();
    if (std::find(letters.begin(), letters.end(), 'C') == letters.end()) letters.insert(letters.begin(), 'C');
    std::sort(letters.begin(), letters.end());
    for (char letter : letters) {
        const QString drive = QString(QChar::fromLatin1(letter)) + u':';
        const QString where = QString::fromStdString(WinPath::driveFor(letter).string());
        drvList.addItem(drive + QStringLiteral(" [") + where + u']', drive);
    }
    if (!current.isEmpty()) SelectDrive(current.at(0));
    if (drvList.currentIndex() < 0) drvList.setCurrentIndex(0);
}

QString h_Disk::Disk() const
{
    return drvList.currentIndex() < 0 ? QString() : drvList.currentData().toString();
}

bool h_Disk::SelectDrive(QChar letter)
{
    const int i = drvList.findData(QString(letter.toUpper()) + u':');
    if (i < 0) return false;
    drvList.setCurrentIndex(i);
    return true;
}

void h_Disk::setDisk(const QString& drive)
{
    strRememberedDrive = Disk();
    {
        // A drive the list does not have leaves the selection as it is.
        const QSignalBlocker quiet(drvList);
        if (!drive.isEmpty()) SelectDrive(drive.at(0));
    }
    DriveRule();
}

void h_Disk::DriveRule()
{
    const QString drive = Disk();
    if (h_fileio().Exists_Folder((drive + u'\\').toStdString())) {
        dirList.SetPath(drive + u'\\');
        strRememberedDrive = drive;
        emit Change(1);
        return;
    }
    {
        const QSignalBlocker quiet(drvList);
        SelectDrive(strRememberedDrive.isEmpty() ? QChar(u'C') : strRememberedDrive.at(0));
    }
    QMessageBox box(QMessageBox::Warning, QStringLiteral("No Data"), drive + QStringLiteral(" ??"), QMessageBox::Ok, this);
    MakeRoomForTitle(box);
    box.exec();
}

void h_Disk::setDirectorie(const QString& path)
{
    if (!path.contains(u':')) return;
    dirList.SetPath(path);
}

void h_Disk::setFileSelectie(const QString& pattern)
{
    strPattern = pattern;
    FillFiles();
}

void h_Disk::FillFiles()
{
    filList.clear();
    for (const auto& name : WinPath::listMatches(dirList.NativePath(), strPattern.toStdString())) {
        // Dot files are hidden on this system.
        if (!name.empty() && name.front() != '.') filList.addItem(QString::fromStdString(name));
    }
}

void h_Disk::OnFileChosen(QListWidgetItem* item)
{
    BestandsNaam = item->text().trimmed();
    const qsizetype dot = BestandsNaam.indexOf(u'.');
    Bestand = dot < 0 ? BestandsNaam : BestandsNaam.left(dot);
    Extensie = dot < 0 ? QString() : BestandsNaam.mid(dot + 1);
    QString folder = dirList.Path();
    if (!folder.endsWith(u'\\')) folder += u'\\';
    DriveDirBestandsnaam = folder + BestandsNaam;
    emit Change(3);
}

bool h_Disk::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &filList && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && filList.currentItem()) OnFileChosen(filList.currentItem());
    }
    return DataEntryControl::eventFilter(watched, event);
}

void h_Disk::setDiskBoxVisible(bool visible)
{
    bDiskVisible = visible;
    LayOut();
}

void h_Disk::setDirBoxVisible(bool visible)
{
    bDirVisible = visible;
    LayOut();
}

void h_Disk::setFileBoxVisible(bool visible)
{
    bFileVisible = visible;
    LayOut();
}

void h_Disk::resizeEvent(QResizeEvent* event)
{
    LayOut();
    DataEntryControl::resizeEvent(event);
}

void h_Disk::LayOut()
{
    drvList.setVisible(bDiskVisible);
    dirList.setVisible(bDirVisible);
    filList.setVisible(bFileVisible);
    const int columns = ((bDiskVisible || bDirVisible) ? 1 : 0) + (bFileVisible ? 1 : 0);
    if (columns == 0) return;
    const int w = width() / columns;
    const int h = height();
    int top = 0;
    if (bDiskVisible) {
        const int dh = drvList.sizeHint().height();
        drvList.setGeometry(0, 0, w, dh);
        top = dh;
    }
    if (bDirVisible) dirList.setGeometry(0, top, w, h - top);
    if (bFileVisible) filList.setGeometry(columns == 2 ? w : 0, 0, w, h);
}

void h_Disk::ReadProperties(const PropertyBag& bag)
{
    setEnabled(bag.ReadProperty(QStringLiteral("Enabled"), true));
    setDiskBoxVisible(bag.ReadProperty(QStringLiteral("DiskBoxVisible"), true));
    setDirBoxVisible(bag.ReadProperty(QStringLiteral("DirBoxVisible"), true));
    setFileBoxVisible(bag.ReadProperty(QStringLiteral("FileBoxVisible"), true));
    setDisk(bag.ReadProperty(QStringLiteral("Disk"), QStringLiteral("C:")));
    setDirectorie(bag.ReadProperty(QStringLiteral("Directorie"), QStringLiteral("\\")));
    setFileSelectie(bag.ReadProperty(QStringLiteral("FileSelectie"), QStringLiteral("*.*")));
}

void h_Disk::WriteProperties(PropertyBag& bag) const
{
    bag.WriteProperty(QStringLiteral("Enabled"), Enabled(), true);
    bag.WriteProperty(QStringLiteral("DiskBoxVisible"), bDiskVisible, true);
    bag.WriteProperty(QStringLiteral("DirBoxVisible"), bDirVisible, true);
    bag.WriteProperty(QStringLiteral("FileBoxVisible"), bFileVisible, true);
    bag.WriteProperty(QStringLiteral("Disk"), Disk(), QStringLiteral("C:"));
    bag.WriteProperty(QStringLiteral("Directorie"), Directorie(), QStringLiteral("\\"));
    bag.WriteProperty(QStringLiteral("FileSelectie"), strPattern, QStringLiteral("*.*"));
}

} // namespace veldar
