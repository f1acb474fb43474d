// The main window's care of its catalogue: the File menu beyond Exit
// (other catalogues, the check, the backup, exporting a result window), the
// CDs and duplicates of the Utilities menu, and the Window and Help menus.

#include "mdiparent.h"

#include "care.h"
#include "catalog.h"
#include "cdcommands.h"
#include "cdswindow.h"
#include "dialogkeys.h"
#include "form2.h"
#include "guard.h"
#include "icons.h"
#include "jetoffer.h"
#include "listsongs.h"
#include "longwork.h"
#include "prompts.h"
#include "resultmodel.h"
#include "rowformat.h"
#include "schema.h"
#include "settings.h"
#include "twips.h"
#include "version.h"
#include "volumes.h"

#include <QBoxLayout>
#include <QDate>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>

using namespace Qt::Literals::StringLiterals;

namespace plinkard {

namespace {

QAction* item(QMenu* menu, const QString& name, const QString& caption,
              const QKeySequence& shortcut = {}) {
    auto* action = new QAction(caption, menu);
    action->setObjectName(name);
    action->setShortcut(shortcut);
    return action;
}

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// The catalogue the program opens at start: "mpeg3.mdb" in the working
// folder.
QString startCatalog() {
    return QDir::cleanPath(QFileInfo(QString::fromLatin1(CatalogFileName)).absoluteFilePath());
}

const QString CatalogFilter = u"Catalogues (*.mdb);;All files (*)"_s;

// Asks where a new catalogue file goes (a new one, or a backup): the file
// chosen, or empty on Cancel. Never confirms overwriting, since the caller
// refuses an existing file with its own message.
QString askNewCatalogFile(QWidget* parent, const QString& caption, const QString& objectName,
                          const QString& start) {
    QFileDialog dialog(parent, caption, start, CatalogFilter);
    dialog.setObjectName(objectName);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(u"mdb"_s);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}
const QString CsvFilter = u"CSV files (*.csv)"_s;
const QString JsonFilter = u"JSON Lines files (*.jsonl)"_s;

// A window of a text to read and copy, with a Close button: the findings
// of a check.
class ReportWindow : public QMdiSubWindow {
public:
    ReportWindow(const QString& caption, const QString& text) {
        setObjectName(u"ReportWindow"_s);
        setAttribute(Qt::WA_DeleteOnClose);
        setWindowIcon(CabinetIcon());
        setWindowTitle(caption);
        auto* client = new QWidget;
        client->resize(TwipsSize(7200, 3600));
        setWidget(client);
        auto* findings = new QPlainTextEdit(client);
        findings->setObjectName(u"Findings"_s);
        findings->setAccessibleName(caption);
        findings->setReadOnly(true);
        findings->setPlainText(text);
        findings->verticalScrollBar()->setAccessibleName(u"Scroll up and down"_s);
        findings->horizontalScrollBar()->setAccessibleName(u"Scroll left and right"_s);
        auto* close = new QPushButton(u"&Close"_s, client);
        close->setObjectName(u"Close"_s);
        close->setAutoDefault(false);
        connect(close, &QPushButton::clicked, this, &QMdiSubWindow::close);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch();
        buttons->addWidget(close);
        auto* layout = new QVBoxLayout(client);
        layout->addWidget(findings);
        layout->addLayout(buttons);
        setFocusProxy(findings);
        KeepArrowsOffButtons(client);
    }
};

} // namespace

void MDIParent::addCatalogCareMenus(QMenu* file, QAction* exit, QMenu* utilities) {
    auto guarded = [this](QAction* action, void (MDIParent::*command)()) {
        connect(action, &QAction::triggered, this,
                [this, command] { Guard([this, command] { (this->*command)(); }); });
    };

    // File: before Exit.
    QAction* newCatalog =
        item(file, u"newcatalog_mnu"_s, u"&New Catalogue…"_s, QKeySequence(Qt::CTRL | Qt::Key_N));
    QAction* openCatalog =
        item(file, u"opencatalog_mnu"_s, u"&Open Catalogue…"_s, QKeySequence(Qt::CTRL | Qt::Key_O));
    QAction* check = item(file, u"check_mnu"_s, u"&Check Catalogue"_s);
    QAction* backup = item(file, u"backup_mnu"_s, u"&Back Up Catalogue…"_s);
    m_export =
        item(file, u"export_mnu"_s, u"&Export Results…"_s, QKeySequence(Qt::CTRL | Qt::Key_E));
    guarded(newCatalog, &MDIParent::newcatalog_mnu_Click);
    guarded(openCatalog, &MDIParent::opencatalog_mnu_Click);
    guarded(check, &MDIParent::check_mnu_Click);
    guarded(backup, &MDIParent::backup_mnu_Click);
    guarded(m_export, &MDIParent::export_mnu_Click);
    file->insertActions(exit, {newCatalog, openCatalog});
    // The recent catalogues go between this separator and the next.
    m_recentEnd = file->insertSeparator(exit);
    file->insertSeparator(m_recentEnd);
    m_fileMenu = file;
    file->insertActions(exit, {check, backup, m_export});
    file->insertSeparator(exit);
    connect(file, &QMenu::aboutToShow, this, [this] { fillRecentMenu(); });
    fillRecentMenu();

    // Utilities: below the first version's items.
    utilities->addSeparator();
    QAction* cds = item(utilities, u"cds_mnu"_s, u"&CDs…"_s);
    QAction* duplicates = item(utilities, u"duplicates_mnu"_s, u"&Duplicates"_s);
    guarded(cds, &MDIParent::cds_mnu_Click);
    guarded(duplicates, &MDIParent::duplicates_mnu_Click);
    utilities->addActions({cds, duplicates});

    // Window: arranging the children, and each open one by its caption.
    m_windowMenu = menuBar()->addMenu(u"&Window"_s);
    m_windowMenu->setObjectName(u"window_mnu"_s);
    m_windowMenu->setAccessibleName(u"Window"_s);
    connect(m_windowMenu, &QMenu::aboutToShow, this, [this] { fillWindowMenu(); });
    fillWindowMenu();

    // Help.
    QMenu* help = menuBar()->addMenu(u"&Help"_s);
    help->setObjectName(u"help_mnu"_s);
    help->setAccessibleName(u"Help"_s);
    QAction* about = item(help, u"about_mnu"_s, u"&About Plinkard"_s);
    guarded(about, &MDIParent::about_mnu_Click);
    help->addAction(about);

    // The menu bar puts the menus that do not fit into the menu of its
    // extension button, made when first needed unless the button has one:
    // given one here, it has a name for a screen reader.
    if (auto* more = menuBar()->findChild<QToolButton*>(u"qt_menubar_ext_button"_s)) {
        if (!more->menu())
            more->setMenu(new QMenu(menuBar()));
        more->menu()->setObjectName(u"more_mnu"_s);
        more->menu()->setAccessibleName(u"More menus"_s);
        more->setAccessibleName(u"More menus"_s);
    }

    // Export works on the active result window. The area tells of the
    // last deactivation as the window goes: the action is its context.
    connect(m_area, &QMdiArea::subWindowActivated, m_export,
            [exportItem = m_export](QMdiSubWindow* active) {
                exportItem->setEnabled(qobject_cast<Form2*>(active) != nullptr);
            });
    m_export->setEnabled(false);
}

void MDIParent::fillRecentMenu() {
    // An item may be the one being triggered: let go once it has been.
    for (QAction* old : std::as_const(m_recentItems)) {
        m_fileMenu->removeAction(old);
        old->setObjectName({});
        old->deleteLater();
    }
    m_recentItems.clear();
    const QStringList recent = Settings().recentCatalogs();
    for (int i = 0; i < recent.size(); ++i) {
        // "&&" shows an ampersand of the path as itself.
        QString shown = native(recent[i]);
        QAction* action = item(m_fileMenu, u"recent_mnu_%1"_s.arg(i + 1),
                               u"&%1 %2"_s.arg(i + 1).arg(shown.replace(u'&', u"&&"_s)));
        action->setData(recent[i]);
        const QString file = recent[i];
        connect(action, &QAction::triggered, this,
                [this, file] { Guard([this, file] { OpenCatalogAt(file); }); });
        m_fileMenu->insertAction(m_recentEnd, action);
        m_recentItems << action;
    }
}

void MDIParent::fillWindowMenu() {
    m_windowMenu->clear();
    const QList<QMdiSubWindow*> open = [this] {
        QList<QMdiSubWindow*> shown;
        for (QMdiSubWindow* w : m_area->subWindowList())
            if (w->isVisible())
                shown << w;
        return shown;
    }();
    QAction* cascade = m_windowMenu->addAction(u"&Cascade"_s);
    cascade->setObjectName(u"cascade_mnu"_s);
    // A maximised window is cascaded or tiled with the others, at its own
    // size or its tile's, rather than left over them.
    auto restoreMaximised = [](QMdiArea* area) {
        for (QMdiSubWindow* w : area->subWindowList())
            if (w->isVisible() && w->isMaximized())
                w->showNormal();
    };
    connect(cascade, &QAction::triggered, this, [this, restoreMaximised] {
        restoreMaximised(m_area);
        m_area->cascadeSubWindows();
    });
    QAction* tile = m_windowMenu->addAction(u"&Tile"_s);
    tile->setObjectName(u"tile_mnu"_s);
    connect(tile, &QAction::triggered, this, [this, restoreMaximised] {
        restoreMaximised(m_area);
        m_area->tileSubWindows();
    });
    QAction* closeAll = m_windowMenu->addAction(u"Close &All"_s);
    closeAll->setObjectName(u"closeall_mnu"_s);
    connect(closeAll, &QAction::triggered, m_area, &QMdiArea::closeAllSubWindows);
    for (QAction* a : {cascade, tile, closeAll})
        a->setEnabled(!open.isEmpty());
    if (open.isEmpty())
        return;
    m_windowMenu->addSeparator();
    int number = 0;
    for (QMdiSubWindow* w : open) {
        ++number;
        QString caption = w->windowTitle();
        caption.replace(u"[*][*]"_s, u"[*]"_s).replace(u'&', u"&&"_s);
        // The first nine go by their number from the keyboard.
        QAction* a =
            m_windowMenu->addAction(number <= 9 ? u"&%1 %2"_s.arg(number).arg(caption) : caption);
        a->setObjectName(u"window_mnu_%1"_s.arg(number));
        a->setCheckable(true);
        a->setChecked(w == m_area->activeSubWindow());
        connect(a, &QAction::triggered, this, [this, child = QPointer<QMdiSubWindow>(w)] {
            if (child) {
                child->showNormal();
                m_area->setActiveSubWindow(child);
            }
        });
    }
}

void MDIParent::catalogOpened() {
    const QString file = QDir::cleanPath(CatalogDb.FileName());
    setWindowTitle(file == startCatalog() ? u"Plinkard"_s
                                          : u"Plinkard - "_s + QFileInfo(file).fileName());
    setWindowFilePath(file);
    Settings settings;
    settings.addRecentCatalog(file);
    settings.sync();
    fillRecentMenu();
}

void MDIParent::newcatalog_mnu_Click() {
    const QString file =
        askNewCatalogFile(this, u"New Catalogue"_s, u"NewCatalogDialog"_s, QDir::currentPath());
    if (!file.isEmpty())
        NewCatalogAt(file);
}

void MDIParent::NewCatalogAt(const QString& fileName) {
    const QFileInfo info(fileName);
    if (info.exists() || info.isSymLink())
        throw Error(u"Cannot make a new catalogue \"%1\": that file already exists. Nothing was "
                    u"changed; give the name of a new file, or open that one with Open "
                    u"Catalogue."_s.arg(native(info.absoluteFilePath())));
    CreateCatalogFile(info.absoluteFilePath(), false);
    OpenCatalogAt(info.absoluteFilePath());
}

void MDIParent::opencatalog_mnu_Click() {
    const QString folder = QFileInfo(CatalogDb.FileName()).absolutePath();
    QFileDialog dialog(this, u"Open Catalogue"_s, folder, CatalogFilter);
    dialog.setObjectName(u"OpenCatalogDialog"_s);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    OpenCatalogAt(dialog.selectedFiles().first());
}

void MDIParent::OpenCatalogAt(const QString& jetOrCatalog) {
    // A catalogue of the first version is converted first, or not opened.
    const JetOfferResult jet = OfferJetConversion(this, jetOrCatalog, u"Cancel"_s);
    if (jet.outcome == JetOfferResult::Declined)
        return;
    const QString fileName =
        jet.outcome == JetOfferResult::Converted ? jet.catalogue : jetOrCatalog;
    if (!QFileInfo::exists(fileName)) {
        // A recent catalogue that was moved or deleted is not offered again.
        Settings settings;
        settings.removeRecentCatalog(fileName);
        settings.sync();
        fillRecentMenu();
    }
    {
        WaitCursor wait;
        // Replaces CatalogDb only when the file is a catalogue; the one open
        // stays open otherwise.
        OpenCatalogFile(fileName);
    }
    m_area->closeAllSubWindows();
    catalogOpened();
}

void MDIParent::check_mnu_Click() {
    CheckCatalog();
}

QMdiSubWindow* MDIParent::CheckCatalog() {
    const QString file = CatalogDb.IsOpen() ? CatalogDb.FileName() : QString();
    if (file.isEmpty())
        throw Error(u"The catalogue is not open."_s);
    QStringList findings;
    {
        LongWork work(m_progressLine, u"Checking the catalogue"_s);
        findings = CheckCatalogFile(file);
    }
    QString text;
    if (findings.isEmpty()) {
        text = u"The catalogue \"%1\" is sound: the check found nothing wrong."_s.arg(native(file));
    } else {
        text = u"The check of the catalogue \"%1\" found %2:"_s.arg(
            native(file), Counted(findings.size(), u"problem"_s, u"problems"_s));
        for (const QString& finding : findings)
            text += u"\n\n"_s + finding;
        if (!CatalogDb.IsOpen())
            text += u"\n\nThe catalogue is damaged and was closed: mend it as said above, or "
                    u"open another one with Open Catalogue."_s;
    }
    auto* window = new ReportWindow(u"Check Catalogue"_s, text);
    AddChild(window, Border::Sizable);
    showChild(window);
    return window;
}

void MDIParent::backup_mnu_Click() {
    const QFileInfo catalog(CatalogDb.FileName());
    const QString suggested = catalog.absoluteDir().filePath(u"%1-backup-%2.%3"_s.arg(
        catalog.completeBaseName(), QDate::currentDate().toString(Qt::ISODate),
        catalog.suffix().isEmpty() ? u"mdb"_s : catalog.suffix()));
    const QString file =
        askNewCatalogFile(this, u"Back Up Catalogue"_s, u"BackupDialog"_s, suggested);
    if (!file.isEmpty())
        BackUpCatalogTo(file);
}

void MDIParent::BackUpCatalogTo(const QString& fileName) {
    {
        LongWork work(m_progressLine, u"Backing up the catalogue"_s);
        BackupCatalog(fileName);
    }
    MsgBox(u"The catalogue \"%1\" was backed up to \"%2\"."_s.arg(
        native(CatalogDb.FileName()), native(QFileInfo(fileName).absoluteFilePath())));
}

void MDIParent::export_mnu_Click() {
    auto* window = qobject_cast<Form2*>(m_area->activeSubWindow());
    if (!window) {
        MsgBox(u"Export Results saves the rows of a result window: open one (List All, "
               u"Search, Duplicates) and make it the active window first."_s);
        return;
    }
    QPointer<Form2> target(window);
    QFileDialog dialog(this, u"Export Results"_s, QDir::currentPath());
    dialog.setObjectName(u"ExportDialog"_s);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters({CsvFilter, JsonFilter});
    dialog.setDefaultSuffix(u"csv"_s);
    connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString& filter) {
        dialog.setDefaultSuffix(filter == JsonFilter ? u"jsonl"_s : u"csv"_s);
    });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty() || !target)
        return;
    const QString file = dialog.selectedFiles().first();
    const QString suffix = QFileInfo(file).suffix().toLower();
    const bool json = suffix == u"jsonl" || suffix == u"json" ||
                      (suffix != u"csv" && dialog.selectedNameFilter() == JsonFilter);
    ExportResults(*target, file, json);
}

void MDIParent::ExportResults(const Form2& window, const QString& fileName, bool json) {
    const ResultModel& rows = *window.model();
    const QString shown = native(QFileInfo(fileName).absoluteFilePath());
    if (rows.rowCount() == 0) {
        MsgBox(u"The window \"%1\" has no rows, so nothing was exported to \"%2\"."_s.arg(
            window.Caption(), shown));
        return;
    }
    WaitCursor wait;
    // The window's six columns, as --csv --fields artist,song,album,cd,size,folder writes
    // them; JSON as --json writes its objects.
    static const std::vector<int> windowFields{ArtistField, SongNameField, AlbumField,
                                               CdField,     SizeField,     FolderField};
    const std::vector<int>& fields = json ? JsonSongFields() : windowFields;
    const QStringList columns = FieldTitles(SongFieldTitles(), fields);
    const OutputFormat format = json ? OutputFormat::Json : OutputFormat::Csv;
    SongFiles files;
    QString text;
    if (!json)
        text = CsvLine(columns, Escaping::Format);
    QSaveFile out(fileName);
    auto fail = [&](const QString& reason) {
        throw Error(u"Cannot export the results to \"%1\": %2 Nothing was written there."_s.arg(
            shown, reason));
    };
    if (!out.open(QIODevice::WriteOnly))
        fail(out.errorString() + u'.');
    QStringList cells;
    for (int row = 0; row < rows.rowCount(); ++row) {
        cells.clear();
        for (int c = 0; c < ResultModel::ColumnCount; ++c)
            cells << rows.text(row, c);
        const std::optional<QString> file =
            json ? files.File(cells[CdField], cells[PathSubItem].isEmpty()
                                                  ? std::nullopt
                                                  : std::optional<QString>(cells[PathSubItem]))
                 : std::nullopt;
        text += FormatRow(columns, SongFieldValues(cells, file, fields), format, Escaping::Format);
        if (text.size() >= 65536 || row + 1 == rows.rowCount()) {
            if (out.write(text.toUtf8()) < 0)
                fail(out.errorString() + u'.');
            text.clear();
        }
    }
    if (!out.commit())
        fail(out.errorString() + u'.');
}

void MDIParent::cds_mnu_Click() {
    if (!m_cds) {
        m_cds = new CdsWindow(this);
        AddChild(m_cds, Border::Sizable);
    } else {
        m_cds->Refresh();
    }
    showChild(m_cds);
}

CdsWindow* MDIParent::cdsWindow() const {
    return m_cds;
}

Form2* MDIParent::ShowCdSongs(const std::optional<QString>& cdName) {
    Form2* window = NewResultWindow();
    WaitCursor wait;
    ListCdSongs(*window, cdName ? u"CD \"%1\""_s.arg(*cdName) : u"Songs without a CD name"_s,
                cdName);
    return window;
}

void MDIParent::duplicates_mnu_Click() {
    std::vector<DuplicateSong> songs;
    const Matching matching = SearchMatching();
    {
        LongWork work(m_progressLine, u"Looking for songs on more than one CD"_s);
        songs = FindDuplicates(matching);
    }
    if (songs.empty()) {
        MsgBox(u"No song is on more than one CD."_s);
        return;
    }
    Form2* window = NewResultWindow();
    window->SetCaption(u"Duplicates"_s);
    window->BeginAppend();
    for (const DuplicateSong& song : songs) {
        const int row = window->ListItemsAdd(song.artist);
        window->SetSubItem(row, 1, song.song);
        window->SetSubItem(row, 3, song.cd.value_or(QString()));
    }
    window->EndAppend();
    window->SetCaption(u"Duplicates -- %1 Entries"_s.arg(songs.size()));
}

QString MDIParent::AboutText() const {
    QString text = u"Plinkard %1, released %2\n\nKeeps a catalogue of an MP3 collection.\n\n"
                   u"Licence: GNU General Public License, version 3 or later "
                   u"(GPL-3.0-or-later). This is free software: you are free to change and "
                   u"redistribute it. There is NO WARRANTY, to the extent permitted by law."_s.arg(
                       QString::fromLatin1(Version), QString::fromLatin1(ReleaseDate));
    if (CatalogDb.IsOpen())
        text += u"\n\nCatalogue: %1\nSongs: %2"_s.arg(native(CatalogDb.FileName()),
                                                      QString::number(CountSongs()));
    else
        text += u"\n\nNo catalogue is open."_s;
    return text;
}

void MDIParent::about_mnu_Click() {
    QMessageBox box(QMessageBox::NoIcon, u"About Plinkard"_s, AboutText(), QMessageBox::Ok, this);
    box.setObjectName(u"About"_s);
    box.button(QMessageBox::Ok)->setText(u"&OK"_s); // with an access key, as every box's
    box.setTextFormat(Qt::PlainText);
    box.setIconPixmap(MainIcon().pixmap(64, 64));
    box.exec();
}

} // namespace plinkard
