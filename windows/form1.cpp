#include "form1.h"

#include "catalog.h"
#include "cdcommands.h"
#include "derivedtexts.h"
#include "dialogkeys.h"
#include "disclabel.h"
#include "filelists.h"
#include "form2.h"
#include "guard.h"
#include "importreport.h"
#include "listsongs.h"
#include "mdiparent.h"
#include "prompts.h"
#include "scanner.h"
#include "settings.h"
#include "twips.h"
#include "updatepreview.h"

#include <QAbstractItemView>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStorageInfo>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace plinkard {

namespace {

QPushButton* button(QWidget* parent, const QString& name, const QString& caption) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
}

bool onDrive(const QString& path, const QString& root) {
    return path == root || path.startsWith(root.endsWith(u'/') ? root : root + u'/');
}

} // namespace

Form1::Form1(MDIParent* main) : m_main(main) {
    setObjectName(u"Form1"_s);
    setWindowTitle(u"Import MP3s"_s);
    setAttribute(Qt::WA_DeleteOnClose);
    QWidget* client = NewDialogClient(this, TwipsSize(4830, 3555));

    m_frame = new QGroupBox(client);
    m_frame->setObjectName(u"Frame1"_s);
    m_frame->setGeometry(TwipsRect(120, 120, 4575, 3375));

    m_label1 = new QLabel(u"CD &Name"_s, m_frame);
    m_label1->setObjectName(u"Label1"_s);
    m_label1->setGeometry(TwipsRect(120, 240, 855, 255));

    m_text2 = new QLineEdit(m_frame);
    m_text2->setObjectName(u"Text2"_s);
    m_text2->setGeometry(TwipsRect(960, 240, 3375, 285));

    m_label2 = new QLabel(u"&Path to Search (\"c:\\download\\mp3\")"_s, m_frame);
    m_label2->setObjectName(u"Label2"_s);
    // The folder list covers the label's lower half, so its caption has one
    // line; where the font is wider than the designed one, the label widens
    // into the free space on its right rather than lose the end of it.
    QRect label2 = TwipsRect(120, 720, 2775, 495);
    label2.setWidth(std::max(label2.width(), m_label2->sizeHint().width()));
    m_label2->setGeometry(label2);
    m_label2->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // Created after the label, so it covers the label's lower strip.
    m_dir1 = new FolderList(m_frame);
    m_dir1->setObjectName(u"Dir1"_s);
    m_dir1->setGeometry(TwipsRect(120, 960, 2895, 1890));

    m_drive1 = new DriveList(m_frame);
    m_drive1->setObjectName(u"Drive1"_s);
    m_drive1->setGeometry(TwipsRect(120, 2880, 2895, 315));

    // What a screen reader says of each control: a label names the box it
    // stands by; the folder list goes by its label's words without the
    // example path, and the drive list, which has no label, would otherwise
    // be read as its current drive.
    m_label1->setBuddy(m_text2);
    m_label2->setBuddy(m_dir1);
    m_dir1->setAccessibleName(u"Path to Search"_s);
    m_drive1->setAccessibleName(u"Drive"_s);
    m_drive1->view()->setAccessibleName(u"Drive"_s);

    m_command2 = button(m_frame, u"Command2"_s, u"&Cancel"_s);
    m_command2->setGeometry(TwipsRect(3360, 2760, 1095, 495));

    // "Import" belongs to the dialog and is drawn above the frame.
    m_command1 = button(client, u"Command1"_s, u"&Import"_s);
    m_command1->setGeometry(TwipsRect(3480, 1800, 1095, 495));
    m_command1->raise();

    QWidget::setTabOrder(m_command1, m_text2);
    QWidget::setTabOrder(m_text2, m_command2);
    QWidget::setTabOrder(m_command2, m_dir1);
    QWidget::setTabOrder(m_dir1, m_drive1);
    m_label1->setFocusPolicy(Qt::NoFocus);
    m_label2->setFocusPolicy(Qt::NoFocus);
    m_frame->setFocusPolicy(Qt::NoFocus);
    m_command1->setFocus();
    SetDialogKeys(this, m_command1, m_command2);
    KeepArrowsOffButtons(client);

    // The working folder and the drive it lies on.
    const QString start = QDir::currentPath();
    const QString startRoot = QStorageInfo(start).rootPath();
    if (m_drive1->findRoot(startRoot) < 0)
        m_drive1->insertItem(0, QDir::toNativeSeparators(startRoot), startRoot);
    m_drive1->setCurrentIndex(m_drive1->findRoot(startRoot));
    m_driveFolders.insert(startRoot, start);
    connect(m_dir1, &FolderList::pathChanged, this, [this](const QString& path) {
        const QString root = m_drive1->currentRoot();
        if (!root.isEmpty() && onDrive(path, root))
            m_driveFolders.insert(root, path);
    });
    // The root of a disc suggests its label as the CD name, selected so that
    // typing replaces it.
    connect(m_dir1, &FolderList::pathChanged, this, [this](const QString& path) {
        const QString label = SuggestedCdName(path, VolumeOf(path));
        if (label.isEmpty() || (!m_text2->text().isEmpty() && m_text2->text() != m_suggestedName))
            return;
        m_suggestedName = label;
        m_text2->setText(label);
        m_text2->selectAll();
        m_text2->setFocus();
    });
    m_dir1->setPath(start);

    connect(m_command1, &QPushButton::clicked, this,
            [this] { Guard([this] { Command1_Click(); }); });
    connect(m_command2, &QPushButton::clicked, this,
            [this] { Guard([this] { Command2_Click(); }); });
    connect(m_drive1, &QComboBox::currentIndexChanged, this,
            [this] { Guard([this] { Drive1_Change(); }); });
}

void Form1::Command1_Click() {
    WaitCursor wait;
    // A catalogue that can only be read fails here, before anything is
    // scanned, rather than at the first song.
    RequireWritableCatalog();
    CurrentAlbum = QString();
    const QString cdName = m_text2->text();
    const QString folder = m_dir1->path();
    const ScanOptions options = WindowImportOptions();
    // Importing a CD again under its name would store every song twice:
    // asked first, before anything is written.
    bool replace = false;
    if (const qint64 existing = CountCdSongs(cdName); existing > 0) {
        const int answer = Choice(
            u"The CD \"%1\" already has %2 in the catalogue \"%3\".\n\nAdd the songs of the "
            u"folder \"%4\" to it, update it from the folder (seeing what changes first), "
            u"replace its songs with them, or cancel?"_s.arg(
                cdName, Counted(existing, u"song"_s, u"songs"_s),
                QDir::toNativeSeparators(CatalogDb.FileName()), QDir::toNativeSeparators(folder)),
            {u"Add"_s, u"Up&date…"_s, u"Replace"_s, u"Cancel"_s}, 3);
        if (answer == 3)
            return;
        if (answer == 1) {
            if (!UpdateCdFromFolder(m_main, cdName, folder))
                return;
            showImported();
            return;
        }
        replace = answer == 2;
    }
    QString afterwards;
    try {
        WindowScanReport report(m_main);
        if (replace) {
            // All or nothing: a folder without songs, a failure or a No to
            // far fewer songs leaves the CD as it was.
            if (!ReplaceCd(cdName, folder, &report, {}, options).replaced)
                return;
        } else {
            ImportFolder(cdName, folder, &report, options);
        }
        afterwards = ImportReportText(report, QDir::toNativeSeparators(folder));
    } catch (...) {
        // An import that ended early keeps what it recorded: the windows
        // that show the CDs follow that too, before the failure is shown.
        m_main->NoteCatalogChanged();
        throw;
    }
    if (!replace) // a replace has brought the index up to date itself
        for (const QString& note : UpdateSearchIndex(CatalogDb))
            MsgBox(note);
    m_main->NoteCatalogChanged();
    // A folder skipped, or nothing recorded, is said before the catalogue
    // is shown, never passed over as a success.
    if (!afterwards.isEmpty())
        MsgBox(afterwards);
    showImported();
}

void Form1::showImported() {
    // The listing replaces what an earlier import left in the window, so
    // that its rows and the count in its caption agree.
    Form2* window = m_main->ShowImportResultWindow();
    window->Clear();
    ListSongs(*window, u"Updated MP3 List"_s, {}, {}, {});
    hide();
}

void Form1::Command2_Click() {
    hide();
}

void Form1::Drive1_Change() {
    const QString text = m_drive1->currentText();
    try {
        const QString root = m_drive1->currentRoot();
        m_dir1->setPath(m_driveFolders.value(root, root));
        return;
    } catch (const std::exception&) {
        // Any failure to read the drive counts as a drive without a disk.
    }
    MsgBox(u"ERROR: No disk in "_s + text);
    const QString fallback = DriveList::fallbackRoot();
    m_dir1->setPath(fallback);
    // Selecting the drive is a drive change of its own, which runs this
    // handler once more for the fallback drive.
    if (const int index = m_drive1->findRoot(fallback); index >= 0)
        m_drive1->setCurrentIndex(index);
}

} // namespace plinkard
