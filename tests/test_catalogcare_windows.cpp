// The windows' care of the catalogue, driven as the user drives it: the CDs
// and duplicates windows, the import's question about a CD that exists, the
// File, Window and Help menus. What the command line can do they do through
// the same functions, so the tool run on the same catalogue is the measure.

#include "cdcommands.h"
#include "cddetails.h"
#include "cdproperties.h"
#include "cdswindow.h"
#include "derivedtexts.h"
#include "desktop.h"
#include "disclabel.h"
#include "filelists.h"
#include "form1.h"
#include "form2.h"
#include "form3.h"
#include "guard.h"
#include "listsongs.h"
#include "mdiparent.h"
#include "resultmodel.h"
#include "scanner.h"
#include "settings.h"
#include "updatepreview.h"

#include "clirun.h"
#include "programfixture.h"
#include "testsupport.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSortFilterProxyModel>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

#include <fcntl.h>
#include <unistd.h>

using namespace plinkard;
using namespace plinkard::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// The tool run in the working folder on p's catalogue, pending writes
// committed first.
Run runToolOn(const Program& p, const QStringList& args) {
    CatalogDb.Commit();
    return runTool(args, p.folder());
}

// Every row of the three tables, as text, in row id order.
QStringList dump(Database& db) {
    QStringList out;
    for (const QString& table : {u"Song"_s, u"Album"_s, u"Song_With_Album"_s}) {
        Recordset rs = db.OpenRecordset(u"SELECT * FROM %1 ORDER BY rowid"_s.arg(table));
        for (; !rs.EOF_(); rs.MoveNext()) {
            QStringList cells{table};
            for (int i = 0; i < rs.FieldCount(); ++i)
                cells << rs.Fields(i).toString();
            out << cells.join(u'|');
        }
    }
    return out;
}
QStringList dumpFile(const QString& path) {
    Database db = DBEngine::OpenDatabase(path);
    return dump(db);
}

// The CDs window's rows as the tool's TSV lines show them.
QStringList cdRows(const CdsWindow* w) {
    QStringList out;
    const QAbstractItemModel* m = w->list()->model();
    for (int r = 0; r < m->rowCount(); ++r)
        out << QStringList{m->index(r, 0).data().toString(), m->index(r, 1).data().toString(),
                           m->index(r, 2).data().toString(), m->index(r, 3).data().toString()}
                   .join(u'\t');
    return out;
}

QStringList lines(const QString& text) {
    QStringList l = text.split(u'\n');
    if (!l.isEmpty() && l.last().isEmpty())
        l.removeLast();
    return l;
}

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
}

// Answers the next modal box of class T that opens, pressing the button
// with that text, and records its text.
template <class T> void answerNextBox(const QString& button, QString* text = nullptr) {
    QTimer::singleShot(0, [button, text] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<T*>(w); box && box->isVisible()) {
                if (text)
                    *text = box->text();
                for (QAbstractButton* b : box->buttons())
                    if (b->text() == button)
                        b->click();
                return;
            }
    });
}

// What a preview window showed: its counts, the tabs' captions, the number
// of rows of each list, whether each sorts, and whether Cancel is the default.
struct PreviewSeen {
    bool shown = false;
    QString counts;
    QStringList tabs;
    QList<int> rows;
    bool sortable = true;
    bool cancelByDefault = false;
};

// Waits for the next preview window of an update and presses button
// ("Apply" or "Cancel"), after running before, when given; records what it
// showed. Pressed Apply leaves a window that stays (a refusal) to the next
// call.
void answerNextPreview(const QString& button, PreviewSeen* seen, std::function<void()> before = {},
                       std::function<void()> after = {}) {
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [=] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* preview = qobject_cast<UpdatePreview*>(w);
            if (!preview || !preview->isVisible())
                continue;
            poll->stop();
            poll->deleteLater();
            seen->shown = true;
            seen->counts = preview->findChild<QLabel*>(u"Counts"_s)->text();
            for (int i = 0; i < preview->lists()->count(); ++i) {
                seen->tabs << preview->lists()->tabText(i);
                auto* list = qobject_cast<QTreeWidget*>(preview->lists()->widget(i));
                seen->rows << list->topLevelItemCount();
                seen->sortable = seen->sortable && list->isSortingEnabled();
            }
            seen->cancelByDefault = preview->findChild<QPushButton*>(u"Cancel"_s)->isDefault() &&
                                    !preview->findChild<QPushButton*>(u"Apply"_s)->isDefault();
            if (before)
                before();
            preview->findChild<QPushButton*>(button)->click();
            if (after)
                after();
            return;
        }
    });
    poll->start();
}

// Three CDs, one only letter case apart, with an album folder each song.
const QStringList SmallCollection = {
    u"one/[Ann] Hits/[Ann] First.mp3"_s, u"one/[Bob] Solo/[Bob] Second.mp3"_s,
    u"two/[Ann] Hits/[Ann] First.mp3"_s, u"two/[Cy] Mix/[Cy] Third.mp3"_s,
    u"three/[Dee] Dee/[Dee] Fourth.mp3"_s};
const QList<QPair<QString, QString>> SmallImports = {
    {u"one"_s, u"Rock"_s}, {u"two"_s, u"rock"_s}, {u"three"_s, u"Rock 2"_s}};

} // namespace

class TestCatalogCareWindows : public QObject {
    Q_OBJECT
    ScopedConfigHome m_config;

private Q_SLOTS:
    void cdsWindowShowsTheToolsCds();
    void cdSongsWindowHoldsThatCdOnly();
    void cdCommands_data();
    void cdCommands();
    void importGuard_data();
    void importGuard();
    void cdsFollowAnImportThatEndsEarly();
    void cdsWindowUpdatesACd();
    void duplicatesAsTheTool();
    void exportEqualsTheTool_data();
    void exportEqualsTheTool();
    void openRefusesWhatIsNoCatalogue_data();
    void openRefusesWhatIsNoCatalogue();
    void openAnotherCatalogue();
    void recentCatalogsSurviveARestart();
    void backupNeverOverwrites();
    void checkShowsFindings();
    void staysResponsiveDuringALongCheck();
    void windowMenu();
    void aboutBox();
    void discLabel_data();
    void discLabel();
    void folderColumnAndRowMenu();
    void cdProperties();
};

void TestCatalogCareWindows::cdsWindowShowsTheToolsCds() {
    ScriptedPrompts prompts;
    Program p(SmallCollection, SmallImports);
    // A CD without a name, as another program may store one.
    CatalogDb.Execute(u"INSERT INTO Song (Song_Name, Artist) VALUES ('Loose', 'Eve')"_s);
    p.trigger(u"cds_mnu"_s);
    CdsWindow* w = p.main->cdsWindow();
    QVERIFY(w && w->isVisible());
    const Run cds = runToolOn(p, {u"cds"_s});
    QCOMPARE(cds.status, 0);
    QCOMPARE(cdRows(w), lines(cds.out));
    QCOMPARE(w->windowTitle(), u"CDs -- 4 CDs"_s);

    // Sorted by songs, then back by name, by clicks on the headers.
    w->list()->sortByColumn(1, Qt::DescendingOrder);
    QCOMPARE(cdRows(w).first().section(u'\t', 0, 0), u"Rock"_s);
    w->list()->sortByColumn(0, Qt::AscendingOrder);
    QCOMPARE(cdRows(w), lines(cds.out));
}

void TestCatalogCareWindows::cdSongsWindowHoldsThatCdOnly() {
    ScriptedPrompts prompts;
    Program p(SmallCollection, SmallImports);
    p.trigger(u"cds_mnu"_s);
    CdsWindow* w = p.main->cdsWindow();
    QVERIFY(w->selectCd(u"Rock"_s));
    // Enter on the row, as a double click.
    QTest::keyClick(w->list(), Qt::Key_Return);
    const QList<Form2*> results = p.shown<Form2>();
    QCOMPARE(results.size(), 1);
    const ResultModel* m = results[0]->model();
    QCOMPARE(m->rowCount(), 2); // not "rock", not "Rock 2"
    for (int r = 0; r < m->rowCount(); ++r)
        QCOMPARE(m->text(r, 3), u"Rock"_s);
    QCOMPARE(results[0]->Caption(), u"CD \"Rock\" -- 2 Entries"_s);
}

void TestCatalogCareWindows::cdCommands_data() {
    QTest::addColumn<QString>("how");      // button, key or menu
    QTest::addColumn<QString>("command");  // remove, rename
    QTest::addColumn<QString>("newName");  // rename's answer
    QTest::addColumn<int>("pick");         // the confirmation's answer
    QTest::addColumn<QStringList>("tool"); // the same change by the tool; none: no change
    QTest::addColumn<QString>("question"); // words of the confirmation
    QTest::newRow("remove by button") << u"RemoveCd"_s << u"remove"_s << QString() << 0
                                      << QStringList{u"remove"_s, u"--cd"_s, u"Rock"_s, u"--yes"_s}
                                      << u"takes 2 songs, 2 album links and 1 album out"_s;
    QTest::newRow("remove by Delete")
        << u"Delete"_s << u"remove"_s << QString() << 0
        << QStringList{u"remove"_s, u"--cd"_s, u"Rock"_s, u"--yes"_s} << u"Remove the CD"_s;
    QTest::newRow("remove cancelled")
        << u"RemoveCd"_s << u"remove"_s << QString() << 1 << QStringList() << u"Remove the CD"_s;
    QTest::newRow("rename by button")
        << u"RenameCd"_s << u"rename"_s << u"Jazz"_s << 0
        << QStringList{u"rename-cd"_s, u"Rock"_s, u"Jazz"_s, u"--yes"_s}
        << u"gives its 2 songs the CD name \"Jazz\""_s;
    QTest::newRow("rename by F2, merging")
        << u"F2"_s << u"rename"_s << u"Rock 2"_s << 0
        << QStringList{u"rename-cd"_s, u"Rock"_s, u"Rock 2"_s, u"--yes"_s}
        << u"already exists with 1 song"_s;
    QTest::newRow("rename cancelled")
        << u"RenameCd"_s << u"rename"_s << u"Jazz"_s << 1 << QStringList() << u"Rename the CD"_s;
}

void TestCatalogCareWindows::cdCommands() {
    QFETCH(QString, how);
    QFETCH(QString, command);
    QFETCH(QString, newName);
    QFETCH(int, pick);
    QFETCH(QStringList, tool);
    QFETCH(QString, question);
    ScriptedPrompts prompts;
    Program p(SmallCollection, SmallImports);
    // The same catalogue beside it, for the tool.
    CatalogDb.Commit();
    QTemporaryDir other;
    const QString copy = other.filePath(u"copy.mdb"_s);
    QVERIFY(QFile::copy(p.catalog.path, copy));
    const QStringList before = dump(CatalogDb);

    p.trigger(u"cds_mnu"_s);
    CdsWindow* w = p.main->cdsWindow();
    QVERIFY(w->selectCd(u"Rock"_s));
    prompts.answers.push_back(newName);
    prompts.picks.push_back(pick);
    if (how == u"Delete" || how == u"F2")
        QTest::keyClick(w->list(), how == u"Delete" ? Qt::Key_Delete : Qt::Key_F2);
    else
        QTest::mouseClick(w->findChild<QPushButton*>(how), Qt::LeftButton);
    QCOMPARE(prompts.chosen.size(), size_t(1));
    QVERIFY2(prompts.chosen[0].text.contains(question), qPrintable(prompts.chosen[0].text));
    QCOMPARE(prompts.chosen[0].choices.last(), u"Cancel"_s);
    // Cancel is what Enter or Escape answers.
    QCOMPARE(prompts.chosen[0].fallback, int(prompts.chosen[0].choices.size()) - 1);
    // A merge says what became of the details, as rename-cd does.
    const QStringList expectedMessages =
        how == u"F2" ? QStringList{u"The CD \"Rock 2\" keeps its own details (notes, location, "
                                   u"volume), but no single folder any more; those of \"Rock\" "
                                   u"were dropped."_s}
                     : QStringList{};
    QCOMPARE(prompts.messages, expectedMessages);

    if (tool.isEmpty()) {
        QCOMPARE(dump(CatalogDb), before);
        QCOMPARE(cdRows(w).size(), 3);
        return;
    }
    const Run run = runTool(tool + QStringList{u"--catalog"_s, copy}, other.path());
    QCOMPARE(run.status, 0);
    CatalogDb.Commit();
    QCOMPARE(dump(CatalogDb), dumpFile(copy));
    // The window followed the change.
    const Run cds = runToolOn(p, {u"cds"_s});
    QCOMPARE(cdRows(w), lines(cds.out));
    // A renamed CD stays the one chosen, under its new name.
    if (command == u"rename") {
        QVERIFY(w->currentCd());
        QCOMPARE(w->currentCd()->name, std::optional<QString>(newName));
    }
}

void TestCatalogCareWindows::importGuard_data() {
    QTest::addColumn<QString>("folder");  // imported again under "Rock" (5 songs)
    QTest::addColumn<int>("pick");        // Add, Update, Replace, Cancel
    QTest::addColumn<QString>("preview"); // Update: the button pressed in its preview
    QTest::addColumn<QList<bool>>("yes"); // answers to the far-fewer question
    QTest::addColumn<int>("songs");       // of the CD afterwards; -1: unchanged
    QTest::addColumn<QString>("message"); // words of a refusal shown
    QTest::newRow("Add") << u"one"_s << 0 << QString() << QList<bool>() << 7 << QString();
    QTest::newRow("Replace") << u"more"_s << 2 << QString() << QList<bool>() << 3 << QString();
    QTest::newRow("Cancel") << u"one"_s << 3 << QString() << QList<bool>() << -1 << QString();
    QTest::newRow("Replace from a folder without songs")
        << u"empty"_s << 2 << QString() << QList<bool>() << -1 << u"Rock"_s;
    // Fewer than half the songs: asked, No the safe answer.
    QTest::newRow("Replace by far fewer, No")
        << u"few"_s << 2 << QString() << QList<bool>{false} << -1 << QString();
    QTest::newRow("Replace by far fewer, Yes")
        << u"few"_s << 2 << QString() << QList<bool>{true} << 1 << QString();
    // Rock's songs from "more" are kept, those from "one" go.
    QTest::newRow("Update, applied")
        << u"more"_s << 1 << u"Apply"_s << QList<bool>() << 3 << QString();
    QTest::newRow("Update, cancelled in the preview")
        << u"more"_s << 1 << u"Cancel"_s << QList<bool>() << -1 << QString();
    QTest::newRow("Update from a folder without songs")
        << u"empty"_s << 1 << QString() << QList<bool>() << -1 << u"not updated"_s;
    QTest::newRow("Update removing most songs, No")
        << u"few"_s << 1 << u"Apply"_s << QList<bool>{false} << -1 << QString();
}

void TestCatalogCareWindows::importGuard() {
    QFETCH(QString, folder);
    QFETCH(int, pick);
    QFETCH(QString, preview);
    QFETCH(QList<bool>, yes);
    QFETCH(int, songs);
    QFETCH(QString, message);
    ScriptedPrompts prompts;
    PreviewSeen seen, again;
    // Where the update was not applied, the preview stays: cancelled then.
    if (!preview.isEmpty())
        answerNextPreview(preview, &seen, {}, [&] {
            if (preview == u"Apply"_s && songs < 0)
                answerNextPreview(u"Cancel"_s, &again);
        });
    Program p(SmallCollection + QStringList{u"few/[Zed] Only.mp3"_s, u"more/[Y] 1.mp3"_s,
                                            u"more/[Y] 2.mp3"_s, u"more/[Y] 3.mp3"_s},
              SmallImports + QList<QPair<QString, QString>>{{u"more"_s, u"Rock"_s}});
    QVERIFY(QDir(p.folder()).mkpath(u"empty"_s));
    CatalogDb.Commit();
    const QStringList before = dump(CatalogDb);
    const qint64 had = CountCdSongs(u"Rock"_s);
    Form1* dialog = p.main->importDialog();
    QVERIFY(dialog);
    dialog->findChild<QLineEdit*>(u"Text2"_s)->setText(u"Rock"_s);
    dialog->findChild<FolderList*>(u"Dir1"_s)->setPath(p.folder() + u'/' + folder);
    prompts.picks.push_back(pick);
    for (bool y : yes)
        prompts.choices.push_back(y);
    QTest::mouseClick(dialog->findChild<QPushButton*>(u"Command1"_s), Qt::LeftButton);

    QCOMPARE(prompts.chosen.size(), size_t(1));
    QCOMPARE(prompts.chosen[0].choices,
             (QStringList{u"Add"_s, u"Up&date…"_s, u"Replace"_s, u"Cancel"_s}));
    QCOMPARE(seen.shown, !preview.isEmpty());
    if (folder == u"more"_s && seen.shown) {
        QCOMPARE(seen.counts, u"Updating the CD \"Rock\" from the folder \"%1\": 0 added, 2 "
                              u"gone, 0 changed, 3 unchanged."_s.arg(
                                  QDir::toNativeSeparators(p.folder() + u"/more"_s)));
        QCOMPARE(seen.tabs, (QStringList{u"A&dded (0)"_s, u"&Gone (2)"_s, u"C&hanged (0)"_s}));
        QCOMPARE(seen.rows, (QList<int>{0, 2, 0}));
        QVERIFY(seen.sortable);
        QVERIFY(seen.cancelByDefault);
    }
    QVERIFY2(prompts.chosen[0].text.contains(u"\"Rock\" already has %1 songs"_s.arg(had)),
             qPrintable(prompts.chosen[0].text));
    QCOMPARE(prompts.questions.size(), size_t(yes.size()));
    if (message.isEmpty())
        QVERIFY2(prompts.messages.isEmpty(), qPrintable(prompts.messages.join(u'\n')));
    else
        QVERIFY2(prompts.messages.value(0).contains(message),
                 qPrintable(prompts.messages.value(0)));
    if (songs < 0) {
        CatalogDb.Commit();
        QCOMPARE(dump(CatalogDb), before);
        QVERIFY(dialog->isVisible()); // still there to choose again
        return;
    }
    QCOMPARE(CountCdSongs(u"Rock"_s), songs);
    QVERIFY(!dialog->isVisible());
}

// The CDs window's Up&date…: the folder asked for, the recorded one offered
// first; the preview's Apply refused while the CD changed since the preview,
// then applied once previewed again.
void TestCatalogCareWindows::cdsWindowUpdatesACd() {
    ScriptedPrompts prompts;
    Program p(SmallCollection +
                  QStringList{u"jazz/[Kid] Blue.mp3"_s, u"jazz/Late/[Kid] Late.mp3"_s},
              SmallImports);
    const QString jazz = QDir(p.folder()).filePath(u"jazz"_s);
    CurrentAlbum = QString();
    ImportFolder(u"Jazz"_s, jazz);
    UpdateSearchIndex(CatalogDb);
    p.makeFiles({u"jazz/Late/[Kid] Later.mp3"_s});
    p.trigger(u"cds_mnu"_s);
    CdsWindow* w = p.main->cdsWindow();
    QVERIFY(w->selectCd(u"Jazz"_s));
    auto* update = w->findChild<QPushButton*>(u"UpdateCd"_s);
    QVERIFY(update && update->isEnabled());
    QCOMPARE(update->text(), u"Up&date…"_s);

    for (const bool changeMeanwhile : {true, false}) {
        QString offered;
        QTimer::singleShot(0, [&] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* ask = qobject_cast<QFileDialog*>(top); ask && ask->isVisible()) {
                    offered = ask->directory().absolutePath();
                    ask->selectFile(jazz);
                    QMetaObject::invokeMethod(ask, "accept");
                }
        });
        PreviewSeen seen, again;
        answerNextPreview(
            u"Apply"_s, &seen,
            [&] {
                if (changeMeanwhile) // as another window or program would
                    CatalogDb.Execute(
                        u"UPDATE Song SET Artist = 'Kidd' WHERE Song_Name = 'Blue'"_s);
            },
            [&] {
                if (changeMeanwhile) // the refused preview stays
                    answerNextPreview(u"Cancel"_s, &again);
            });
        QTest::mouseClick(update, Qt::LeftButton);
        QCOMPARE(offered, jazz);
        QVERIFY(seen.shown);
        if (changeMeanwhile) {
            QVERIFY(again.shown);
            QVERIFY2(
                prompts.messages.value(0).contains(u"changed since the update was previewed"_s),
                qPrintable(prompts.messages.join(u'\n')));
            QCOMPARE(CountCdSongs(u"Jazz"_s), 2);
            prompts.messages.clear();
        } else {
            QVERIFY2(seen.counts.endsWith(u"1 added, 0 gone, 1 changed, 1 unchanged."_s),
                     qPrintable(seen.counts));
            QVERIFY2(prompts.messages.isEmpty(), qPrintable(prompts.messages.join(u'\n')));
            QCOMPARE(CountCdSongs(u"Jazz"_s), 3);
        }
    }
    QVERIFY2(cdRows(w).contains(u"Jazz\t3\t1\t"_s), qPrintable(cdRows(w).join(u'\n')));
}

// A name given up at the fix-up prompt in the top folder ends the import
// there; the song recorded before it stays, and the CDs window shows it.
void TestCatalogCareWindows::cdsFollowAnImportThatEndsEarly() {
    ScriptedPrompts prompts; // the fix-up prompt answered with Cancel
    Program p(SmallCollection + QStringList{u"early/[A] First.mp3"_s, u"early/_bad.mp3"_s},
              SmallImports);
    p.trigger(u"cds_mnu"_s);
    CdsWindow* w = p.main->cdsWindow();
    Form1* dialog = p.main->importDialog();
    QVERIFY(dialog);
    dialog->findChild<QLineEdit*>(u"Text2"_s)->setText(u"Early"_s);
    dialog->findChild<FolderList*>(u"Dir1"_s)->setPath(p.folder() + u"/early"_s);
    QTest::mouseClick(dialog->findChild<QPushButton*>(u"Command1"_s), Qt::LeftButton);

    QCOMPARE(CountCdSongs(u"Early"_s), 1);
    CatalogDb.Commit();
    QCOMPARE(cdRows(w), lines(runToolOn(p, {u"cds"_s}).out));
}

void TestCatalogCareWindows::duplicatesAsTheTool() {
    ScriptedPrompts prompts;
    Program p(SmallCollection, SmallImports);
    p.trigger(u"duplicates_mnu"_s);
    const QList<Form2*> results = p.shown<Form2>();
    QCOMPARE(results.size(), 1);
    const Run dups = runToolOn(p, {u"duplicates"_s});
    QCOMPARE(dups.status, 0);
    QStringList shown;
    const ResultModel* m = results[0]->model();
    for (int r = 0; r < m->rowCount(); ++r)
        shown << QStringList{m->text(r, 0), m->text(r, 1), m->text(r, 3)}.join(u'\t');
    QCOMPARE(shown, lines(dups.out));
    QCOMPARE(results[0]->Caption(), u"Duplicates -- 2 Entries"_s);

    // None found: said, and no window.
    RemoveCd(u"rock"_s);
    p.trigger(u"duplicates_mnu"_s);
    QCOMPARE(prompts.messages, QStringList{u"No song is on more than one CD."_s});
    QCOMPARE(p.shown<Form2>().size(), 1);
}

void TestCatalogCareWindows::exportEqualsTheTool_data() {
    QTest::addColumn<bool>("json");
    QTest::addColumn<bool>("sorted");
    QTest::newRow("CSV") << false << false;
    QTest::newRow("JSON Lines") << true << false;
    QTest::newRow("CSV, sorted by song") << false << true;
    QTest::newRow("JSON Lines, sorted by song") << true << true;
}

void TestCatalogCareWindows::exportEqualsTheTool() {
    QFETCH(bool, json);
    QFETCH(bool, sorted);
    ScriptedPrompts prompts;
    // Values that need the formats' escapes, and a file size.
    Program p({u"in/[A, \"the\" band] Zulu.mp3"_s, u"in/[Ann] Échec.mp3"_s,
               u"in/Deep, \"er\"/[Bea] Alpha.mp3"_s, u"in/[Ann Lee] Mid.mp3"_s},
              {{u"in"_s, u"CD, one"_s}});
    CatalogDb.Execute(u"UPDATE Song SET File_size = 4096 WHERE Artist = 'Bea'"_s);
    CatalogDb.Execute(u"UPDATE Song SET Song_Name = 'two' || char(10) || 'lines' WHERE Artist = "
                      u"'Ann Lee'"_s);
    p.trigger(u"search_mnu"_s);
    Form3* search = p.shown<Form3>().value(0);
    QVERIFY(search);
    search->findChild<QLineEdit*>(u"Text1"_s)->setText(u"a"_s);
    QTest::mouseClick(search->findChild<QPushButton*>(u"Command1"_s), Qt::LeftButton);
    Form2* window = p.shown<Form2>().value(0);
    QVERIFY2(prompts.messages.isEmpty(), qPrintable(prompts.messages.join(u'\n')));
    QVERIFY(window);
    QCOMPARE(window->model()->rowCount(), 4);
    p.main->mdiArea()->setActiveSubWindow(window);
    QVERIFY(p.action(u"export_mnu"_s)->isEnabled());
    if (sorted)
        window->LV_ColumnClick(2);

    QTemporaryDir out;
    const QString file = out.filePath(json ? u"rows.jsonl"_s : u"rows.csv"_s);
    p.main->ExportResults(*window, file, json);
    // The window's six columns; JSON with every field the tool writes.
    const Run byTool =
        runToolOn(p, json ? QStringList{u"search"_s, u"--artist"_s, u"a"_s, u"--json"_s}
                          : QStringList{u"search"_s, u"--artist"_s, u"a"_s, u"--csv"_s,
                                        u"--fields"_s, u"artist,song,album,cd,size,folder"_s});
    QCOMPARE(byTool.status, 0);
    const QByteArray exported = fileBytes(file);
    if (!sorted) {
        QCOMPARE(exported, byTool.out.toUtf8());
        return;
    }
    // The same records, in the window's order.
    const QString separator = json ? u"\n"_s : u"\r\n"_s;
    QStringList records = QString::fromUtf8(exported).split(separator, Qt::SkipEmptyParts);
    QStringList expected = byTool.out.split(separator, Qt::SkipEmptyParts);
    QCOMPARE(QStringList(records).size(), expected.size());
    if (!json)
        QCOMPARE(records.takeFirst(), expected.takeFirst()); // the header
    QStringList sortedRecords = records, sortedExpected = expected;
    sortedRecords.sort();
    sortedExpected.sort();
    QCOMPARE(sortedRecords, sortedExpected);
    if (json)
        for (int r = 0; r < records.size(); ++r)
            QCOMPARE(QJsonDocument::fromJson(records[r].toUtf8())[u"Song"_s].toString(),
                     window->model()->text(r, 1));
}

void TestCatalogCareWindows::openRefusesWhatIsNoCatalogue_data() {
    QTest::addColumn<QByteArray>("content"); // of the file; "-" none
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing") << QByteArray("-") << u"does not exist"_s;
    QTest::newRow("text") << QByteArray("Song list\nnot a database\n") << u"not a catalogue"_s;
    QTest::newRow("database without the tables") << QByteArray("sqlite") << u"Song"_s;
}

void TestCatalogCareWindows::openRefusesWhatIsNoCatalogue() {
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    ScriptedPrompts prompts;
    Program p(SmallCollection, SmallImports);
    p.trigger(u"cds_mnu"_s);
    QTemporaryDir other;
    const QString file = other.filePath(u"other.mdb"_s);
    if (content == "sqlite") {
        Database db;
        DBEngine::CreateDatabase(file, "CREATE TABLE Notes(x);");
    } else if (content != "-") {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    QString failure;
    try {
        p.main->OpenCatalogAt(file);
    } catch (const Error& e) {
        failure = e.message();
    }
    QVERIFY2(failure.contains(reason), qPrintable(failure));
    QVERIFY2(failure.contains(QDir::toNativeSeparators(other.path())), qPrintable(failure));
    // The catalogue open before stays open, with its windows.
    QCOMPARE(QDir::cleanPath(CatalogDb.FileName()), QDir::cleanPath(p.catalog.path));
    QCOMPARE(p.main->windowTitle(), u"Plinkard"_s);
    QVERIFY(p.main->cdsWindow());
    QVERIFY(!Settings().recentCatalogs().contains(QDir::cleanPath(file)));
}

void TestCatalogCareWindows::openAnotherCatalogue() {
    ScriptedPrompts prompts;
    Program p(SmallCollection, SmallImports);
    p.trigger(u"cds_mnu"_s);
    p.trigger(u"listall_mnu"_s);
    QTemporaryDir other;
    const QString file = other.filePath(u"Jazz & Blues.mdb"_s);
    p.main->NewCatalogAt(file);
    QCOMPARE(QDir::cleanPath(CatalogDb.FileName()), QDir::cleanPath(file));
    QCOMPARE(p.main->windowTitle(), u"Plinkard - Jazz & Blues.mdb"_s);
    // The old catalogue's windows are gone.
    QTRY_VERIFY(p.main->mdiArea()->subWindowList().isEmpty());
    QCOMPARE(Settings().recentCatalogs().value(0), QDir::cleanPath(file));
    QCOMPARE(CountSongs(), 0);

    // Never over a file that is there.
    QVERIFY(!Guard([&] { p.main->NewCatalogAt(file); }));
    QVERIFY2(prompts.messages.value(0).contains(u"already exists"_s),
             qPrintable(prompts.messages.value(0)));

    // Back to the one of the working folder, from the recent catalogues.
    QMenu* fileMenu = p.main->findChild<QMenu*>(u"File_mnu"_s);
    Q_EMIT fileMenu->aboutToShow();
    QAction* second = p.action(u"recent_mnu_2"_s);
    QVERIFY(second->isVisible());
    QCOMPARE(second->text(), u"&2 "_s + QDir::toNativeSeparators(p.catalog.path));
    second->trigger();
    QCOMPARE(QDir::cleanPath(CatalogDb.FileName()), QDir::cleanPath(p.catalog.path));
    QCOMPARE(p.main->windowTitle(), u"Plinkard"_s);
    QCOMPARE(CountSongs(), 5);
}

void TestCatalogCareWindows::recentCatalogsSurviveARestart() {
    ScriptedPrompts prompts;
    QTemporaryDir other;
    QStringList made;
    {
        Program p;
        for (const QString& name : {u"a.mdb"_s, u"b.mdb"_s}) {
            made.prepend(QDir::cleanPath(other.filePath(name)));
            p.main->NewCatalogAt(other.filePath(name));
        }
        made << QDir::cleanPath(p.catalog.path);
    }
    // A new run, in another working folder.
    Program next;
    QMenu* fileMenu = next.main->findChild<QMenu*>(u"File_mnu"_s);
    Q_EMIT fileMenu->aboutToShow();
    QStringList shown;
    for (int i = 1; i <= Settings::RecentCount; ++i)
        if (QAction* a = next.action(u"recent_mnu_%1"_s.arg(i)); a && a->isVisible())
            shown << a->data().toString();
    QCOMPARE(shown, QStringList{QDir::cleanPath(next.catalog.path)} + made);
}

void TestCatalogCareWindows::backupNeverOverwrites() {
    ScriptedPrompts prompts;
    Program p(SmallCollection, SmallImports);
    QTemporaryDir out;
    const QString copy = out.filePath(u"copy.mdb"_s);
    p.main->BackUpCatalogTo(copy);
    QVERIFY2(prompts.messages.value(0).contains(u"was backed up to"_s),
             qPrintable(prompts.messages.value(0)));
    QCOMPARE(dumpFile(copy), dump(CatalogDb));

    QFile other(out.filePath(u"other.mdb"_s));
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.write("mine");
    other.close();
    QVERIFY(!Guard([&] { p.main->BackUpCatalogTo(other.fileName()); }));
    QVERIFY2(prompts.messages.value(1).contains(u"already exists"_s),
             qPrintable(prompts.messages.value(1)));
    QCOMPARE(fileBytes(other.fileName()), QByteArray("mine"));
}

void TestCatalogCareWindows::checkShowsFindings() {
    ScriptedPrompts prompts;
    Program p(SmallCollection, SmallImports);
    QMdiSubWindow* report = p.main->CheckCatalog();
    auto* text = report->findChild<QPlainTextEdit*>(u"Findings"_s);
    QVERIFY2(text->toPlainText().contains(u"is sound"_s), qPrintable(text->toPlainText()));
    QCOMPARE(report->windowTitle(), u"Check Catalogue"_s);

    // A link to a song that is not there, as another program may leave.
    CatalogDb.Execute(u"INSERT INTO Song_With_Album (Song_ID, Album_ID) VALUES (999, 1)"_s);
    report = p.main->CheckCatalog();
    text = report->findChild<QPlainTextEdit*>(u"Findings"_s);
    QVERIFY2(text->toPlainText().contains(u"found 1 problem:"_s), qPrintable(text->toPlainText()));
    QVERIFY2(text->toPlainText().contains(u"999"_s), qPrintable(text->toPlainText()));
}

void TestCatalogCareWindows::staysResponsiveDuringALongCheck() {
    ScriptedPrompts prompts;
    Program p;
    // Enough songs that the whole-file check runs for a while.
    CatalogDb.Execute(
        u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000000) "
        u"INSERT INTO Song (Song_Name, Artist, CD_Location) SELECT 'Song ' || i, "
        u"'Artist ' || (i % 997), 'CD ' || (i % 13) FROM n"_s);
    CatalogDb.Commit();
    int ticks = 0;
    QTimer timer;
    timer.setInterval(1);
    connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();
    QElapsedTimer clock;
    clock.start();
    QString progress;
    connect(&timer, &QTimer::timeout, [&] {
        if (p.main->progressLine()->isVisible())
            progress = p.main->progressLine()->text();
    });
    p.main->CheckCatalog();
    const qint64 took = clock.elapsed();
    timer.stop();
    if (took < 3 * DBEngine::StatementTickInterval.count())
        QSKIP("the check was too quick to show anything here");
    // Timers ran while the check read; without the ticks they would not
    // have run at all until it ended.
    QVERIFY2(ticks >= 2, qPrintable(u"%1 ticks in %2 ms"_s.arg(ticks).arg(took)));
    if (took > 1000)
        QVERIFY2(progress.startsWith(u"Checking the catalogue"_s), qPrintable(progress));
    QVERIFY(!p.main->progressLine()->isVisible());
}

void TestCatalogCareWindows::windowMenu() {
    ScriptedPrompts prompts;
    Program p(SmallCollection, SmallImports);
    p.trigger(u"listall_mnu"_s);
    p.trigger(u"cds_mnu"_s);
    QMenu* menu = p.main->findChild<QMenu*>(u"window_mnu"_s);
    Q_EMIT menu->aboutToShow();
    QStringList items;
    for (QAction* a : menu->actions())
        if (!a->isSeparator() && a->objectName().startsWith(u"window_mnu_"_s))
            items << (a->isChecked() ? u"* "_s : u"  "_s) + a->text();
    QCOMPARE(items, (QStringList{u"  &1 Import MP3s"_s, u"  &2 MP3 List -- 5 Entries"_s,
                                 u"* &3 CDs -- 3 CDs"_s}));
    // Choosing one makes it active.
    p.action(u"window_mnu_2"_s)->trigger();
    QCOMPARE(p.main->mdiArea()->activeSubWindow(), p.shown<Form2>().value(0));
    p.trigger(u"closeall_mnu"_s);
    QTRY_VERIFY(p.main->mdiArea()->subWindowList().isEmpty());
    Q_EMIT menu->aboutToShow();
    QVERIFY(!p.action(u"cascade_mnu"_s)->isEnabled());
}

void TestCatalogCareWindows::aboutBox() {
    ScriptedPrompts prompts;
    Program p(SmallCollection, SmallImports);
    QString text;
    answerNextBox<QMessageBox>(u"&OK"_s, &text);
    p.trigger(u"about_mnu"_s);
    for (const QString& part :
         {u"Plinkard 0."_s, u"released 20"_s, u"GPL-3.0-or-later"_s,
          u"Catalogue: "_s + QDir::toNativeSeparators(p.catalog.path), u"Songs: 5"_s})
        QVERIFY2(text.contains(part), qPrintable(part + u" not in: "_s + text));
}

void TestCatalogCareWindows::discLabel_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("root");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("fileSystem");
    QTest::addColumn<bool>("system");
    QTest::addColumn<bool>("removable");
    QTest::addColumn<QString>("suggested");
    QTest::newRow("optical disc at its root")
        << u"/media/cdrom"_s << u"/media/cdrom"_s << u"BEST_OF_1999"_s << u"iso9660"_s << false
        << false << u"BEST_OF_1999"_s;
    QTest::newRow("UDF disc, root written with a slash")
        << u"/mnt/dvd/"_s << u"/mnt/dvd"_s << u"Mix"_s << u"udf"_s << false << false << u"Mix"_s;
    QTest::newRow("USB stick") << u"/mnt/stick"_s << u"/mnt/stick"_s << u"Car Music"_s << u"vfat"_s
                               << false << true << u"Car Music"_s;
    QTest::newRow("desktop's removable media")
        << u"/run/media/me/CARD"_s << u"/run/media/me/CARD"_s << u"CARD"_s << u"exfat"_s << false
        << false << u"CARD"_s;
    QTest::newRow("a folder on the disc")
        << u"/media/cdrom/disc 1"_s << u"/media/cdrom"_s << u"BEST"_s << u"iso9660"_s << false
        << false << QString();
    QTest::newRow("no label") << u"/media/cdrom"_s << u"/media/cdrom"_s << QString() << u"iso9660"_s
                              << false << false << QString();
    QTest::newRow("fixed disk") << u"/data"_s << u"/data"_s << u"Data"_s << u"ext4"_s << false
                                << false << QString();
    QTest::newRow("the system's own, removable or not")
        << u"/"_s << u"/"_s << u"debian"_s << u"ext4"_s << true << true << QString();
}

void TestCatalogCareWindows::discLabel() {
    QFETCH(QString, folder);
    QFETCH(QString, root);
    QFETCH(QString, label);
    QFETCH(QString, fileSystem);
    QFETCH(bool, system);
    QFETCH(bool, removable);
    QFETCH(QString, suggested);
    QCOMPARE(SuggestedCdName(folder, {root, label, fileSystem, system, removable}), suggested);
}

namespace {

// Records what the desktop was asked to open.
class FakeDesktop : public Desktop {
public:
    bool OpenUrl(const QUrl& url) override {
        opened << url;
        return true;
    }
    QList<QUrl> opened;
};

// The entries of the rows' menu, opened for row as the keyboard opens it:
// each one's text, "-" before it where disabled.
QStringList rowMenu(Form2* window, int row, QMenu** menu) {
    window->LV()->setCurrentIndex(window->model()->index(row, 0));
    QTest::keyClick(window->LV(), Qt::Key_F10, Qt::ShiftModifier);
    *menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QStringList entries;
    if (*menu)
        for (const QAction* a : (*menu)->actions())
            if (!a->isSeparator() && !a->text().startsWith(u"Sort by"_s))
                entries << (a->isEnabled() ? QString() : u"-"_s) + a->text();
    return entries;
}

} // namespace

// The sixth column shows the song's folder below the CD's; the rows' menu
// opens the file (a Windows-1252 name by its own bytes) and its folder
// through the desktop while the CD is reachable, and else says why.
void TestCatalogCareWindows::folderColumnAndRowMenu() {
    ScriptedPrompts prompts;
    Program p({u"music/Live/Disc 2/[Nina Simone] Sinnerman.mp3"_s}, {});
    const QByteArray legacy = QFile::encodeName(p.folder()) + "/music/[Caf\xe9] Cr\xe8me.mp3";
    const int fd = ::open(legacy.constData(), O_CREAT | O_WRONLY, 0644);
    QVERIFY(fd >= 0);
    ::close(fd);
    const auto removeLegacy = qScopeGuard([&] { ::unlink(legacy.constData()); });
    p.importFolder(u"music"_s, u"Live CD"_s);
    CatalogDb.Commit();
    FakeDesktop desktop;
    const ScopedDesktop installed(desktop);
    p.trigger(u"listall_mnu"_s);
    Form2* window = p.shown<Form2>().value(0);
    QVERIFY(window);
    const ResultModel* m = window->model();
    QCOMPARE(m->headerData(5, Qt::Horizontal).toString(), u"Folder"_s);
    QCOMPARE(m->rowCount(), 2);
    QCOMPARE(m->data(m->index(0, 5)).toString(), QString()); // the CD's own folder
    QCOMPARE(m->data(m->index(1, 5)).toString(), u"Live/Disc 2"_s);

    QMenu* menu = nullptr;
    QCOMPARE(rowMenu(window, 1, &menu), (QStringList{u"Open Containing Folder"_s, u"Play"_s}));
    menu->actions().at(1)->trigger(); // Play
    menu->close();
    QCOMPARE(rowMenu(window, 0, &menu), (QStringList{u"Open Containing Folder"_s, u"Play"_s}));
    menu->actions().at(1)->trigger();
    menu->actions().at(0)->trigger();
    menu->close();
    QVERIFY2(prompts.messages.isEmpty(), qPrintable(prompts.messages.join(u'\n')));
    const QString music = p.folder() + u"/music"_s;
    QCOMPARE(desktop.opened.size(), 3);
    QCOMPARE(desktop.opened[0].toLocalFile(),
             music + u"/Live/Disc 2/[Nina Simone] Sinnerman.mp3"_s);
    QCOMPARE(desktop.opened[1].toEncoded(), "file://" +
                                                QFile::encodeName(music).toPercentEncoding("/") +
                                                "/%5BCaf%E9%5D%20Cr%E8me.mp3");
    QCOMPARE(desktop.opened[2].toLocalFile(), music);

    // A path another program made to lead outside the folder is refused.
    CatalogDb.Execute(u"UPDATE Song SET Path = '../../etc/passwd' WHERE Song_Name = 'Sinnerman'"_s);
    window->Clear();
    ListSongs(*window, {}, {}, {}, {});
    const QStringList refused = rowMenu(window, 1, &menu);
    menu->close();
    QCOMPARE(refused.size(), 3);
    QVERIFY2(refused[0].startsWith(u"-"_s) && refused[0].contains(u"leads outside"_s),
             qPrintable(refused[0]));
    QCOMPARE(refused.mid(1), (QStringList{u"-Open Containing Folder"_s, u"-Play"_s}));

    // The folder gone (the disc taken out): the menu says which volume held it.
    QVERIFY(QDir().rename(music, p.folder() + u"/elsewhere"_s));
    const QStringList gone = rowMenu(window, 0, &menu);
    menu->close();
    QVERIFY2(gone.size() == 3 && gone[0].contains(u"not reachable now"_s) &&
                 gone[0].contains(QDir::toNativeSeparators(music)),
             qPrintable(gone.join(u'\n')));
    QCOMPARE(desktop.opened.size(), 3);
    // Gone between the menu and the choice: a message, nothing opened.
    QVERIFY_THROWS_EXCEPTION(Error, OpenSong(u"Live CD"_s, u"Live/x.mp3"_s, OpenWhat::Song));
}

// Properties shows the CD's details and edits its Notes and Location, as
// edit-cd does.
void TestCatalogCareWindows::cdProperties() {
    ScriptedPrompts prompts;
    Program p(SmallCollection, SmallImports);
    p.trigger(u"cds_mnu"_s);
    CdsWindow* w = p.main->cdsWindow();
    QVERIFY(w->selectCd(u"Rock"_s));
    auto* button = w->findChild<QPushButton*>(u"Properties"_s);
    QVERIFY(button && button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
    auto* dialog = w->findChild<CdProperties*>();
    QVERIFY(dialog && dialog->isVisible());
    const std::optional<CdDetails> d = ReadCdDetails(u"Rock"_s);
    QVERIFY(d && d->folder);
    QCOMPARE(dialog->findChild<QLabel*>(u"Folder"_s)->text(), QDir::toNativeSeparators(*d->folder));
    QCOMPARE(dialog->findChild<QLabel*>(u"Reachable"_s)->text(),
             QDir::toNativeSeparators(*d->folder));
    QCOMPARE(dialog->findChild<QLabel*>(u"Imported"_s)->text(), *d->imported);
    const QString notes = u"\"Live\", 1999\n'; DROP TABLE CD_Details; --"_s;
    dialog->notes()->setPlainText(notes);
    dialog->location()->setPlainText(u"Shelf 3"_s);
    QTest::mouseClick(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok),
                      Qt::LeftButton);
    QTRY_VERIFY(!w->findChild<CdProperties*>());
    QCOMPARE(ReadCdDetails(u"Rock"_s)->notes, notes);
    QCOMPARE(ReadCdDetails(u"Rock"_s)->location, u"Shelf 3"_s);
    const Run json = runToolOn(p, {u"cds"_s, u"--json"_s});
    QVERIFY2(json.out.contains(u"\"Location\":\"Shelf 3\""_s), qPrintable(json.out));

    // Opened again, it shows them; clearing the location writes no value.
    QTest::keyClick(w->list(), Qt::Key_Return, Qt::AltModifier);
    dialog = w->findChild<CdProperties*>();
    QVERIFY(dialog);
    QCOMPARE(dialog->notes()->toPlainText(), notes);
    dialog->location()->clear();
    QTest::mouseClick(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok),
                      Qt::LeftButton);
    QTRY_VERIFY(!w->findChild<CdProperties*>());
    QCOMPARE(ReadCdDetails(u"Rock"_s)->location, std::nullopt);
    QCOMPARE(ReadCdDetails(u"Rock"_s)->notes, notes);
    QVERIFY2(prompts.messages.isEmpty(), qPrintable(prompts.messages.join(u'\n')));
}

QTEST_MAIN(TestCatalogCareWindows)
#include "test_catalogcare_windows.moc"
