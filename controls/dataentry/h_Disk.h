#pragma once
// Drive, folder and file lists side by side for picking a file. The drives are the letters the
// path layer resolves: C: (the drive root) and those of its [Drives] map.

#include "DataEntryControl.h"
#include "DirListBox.h"

#include <QComboBox>
#include <QListWidget>

#include <cstdint>

namespace veldar {

class h_Disk : public DataEntryControl {
    Q_OBJECT
    Q_PROPERTY(QString Disk READ Disk WRITE setDisk)
    Q_PROPERTY(QString Directorie READ Directorie WRITE setDirectorie)
    Q_PROPERTY(QString FileSelectie READ FileSelectie WRITE setFileSelectie)

public:
    explicit h_Disk(QWidget* parent = nullptr);

    // The file last clicked: its name, the parts before and after the first ".", and the full path.
    QString Bestand;
    QString Extensie;
    QString BestandsNaam;
    QString DriveDirBestandsnaam;

    // "C:"
    QString Disk() const;
    // Selects the drive when the list has it and runs the drive rule.
    void setDisk(const QString& drive);
    QString Directorie() const { return dirList.Path(); }
    // Only a path with a drive (a ":") is taken.
    void setDirectorie(const QString& path);
    QString FileSelectie() const { return strPattern; }
    void setFileSelectie(const QString& pattern);

    bool DiskBoxVisible() const { return bDiskVisible; }
    void setDiskBoxVisible(bool visible);
    bool DirBoxVisible() const { return bDirVisible; }
    void setDirBoxVisible(bool visible);
    bool FileBoxVisible() const { return bFileVisible; }
    void setFileBoxVisible(bool visible);

    // Fills the drive list again from the path layer's letters.
    void RefreshDrives();

    void ReadProperties(const PropertyBag& bag) override;
    void WriteProperties(PropertyBag& bag) const override;

    QComboBox& DriveList() { return drvList; }
    DirListBox& FolderList() { return dirList; }
    QListWidget& FileList() { return filList; }

signals:
    // 1: a drive was taken, 2: the folder changed, 3: a file was clicked.
    void Change(std::int16_t iActie);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void DriveRule();
    void FillFiles();
    void OnFileChosen(QListWidgetItem* item);
    void LayOut();
    bool SelectDrive(QChar letter);

    QComboBox drvList;
    DirListBox dirList;
    QListWidget filList;
    QString strPattern = QStringLiteral("*.*");
    QString strRememberedDrive = QStringLiteral("C:");
    bool bDiskVisible = true;
    bool bDirVisible = true;
    bool bFileVisible = true;
};

} // namespace veldar
