// The import dialog: a CD name, a drive and a folder, and "Import".
#pragma once

#include <QHash>
#include <QMdiSubWindow>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace plinkard {

class DriveList;
class FolderList;
class MDIParent;

class Form1 : public QMdiSubWindow {
    Q_OBJECT
public:
    // A new dialog on the program's working folder, not shown yet; main
    // holds the import result window. Closing the dialog discards it.
    explicit Form1(MDIParent* main);

    // "Import": imports the current folder's tree under the typed CD name,
    // lists the catalogue into the import result window and hides the
    // dialog.
    void Command1_Click();
    // "Cancel": hides the dialog.
    void Command2_Click();
    // The drive list's current drive changed: the folder list moves to
    // that drive's current folder, or, when the drive cannot be read, says
    // so and falls back to the root volume.
    void Drive1_Change();

private:
    // After an import: the catalogue listed into the import result window,
    // and the dialog hidden.
    void showImported();

    MDIParent* m_main;
    QGroupBox* m_frame;
    QLabel* m_label1;
    QLineEdit* m_text2;
    QLabel* m_label2;
    FolderList* m_dir1;
    DriveList* m_drive1;
    QPushButton* m_command1;
    QPushButton* m_command2;
    // The folder last shown on each drive, by root path: the drive's
    // current folder when the drive list comes back to it.
    QHash<QString, QString> m_driveFolders;
    // The CD name last filled in from a disc's label (disclabel.h): it is
    // replaced by the next disc's, a name the user typed never is.
    QString m_suggestedName;
};

} // namespace plinkard
