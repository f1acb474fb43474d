// The windows, driven as the user drives them: menus, buttons, lists.

#include "filelists.h"
#include "form1.h"
#include "form2.h"
#include "form3.h"
#include "guard.h"
#include "importreport.h"
#include "mdiparent.h"
#include "qtprompts.h"
#include "resultmodel.h"
#include "scanner.h"
#include "settings.h"
#include "twips.h"

#include "programfixture.h"
#include "testsupport.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QFile>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScreen>
#include <QStorageInfo>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QTreeView>
#include <QtTest>

#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace plinkard;
using namespace plinkard::test;
using namespace Qt::Literals::StringLiterals;

namespace {

template <class T> T* named(QObject* parent, const QString& name) {
    T* child = parent ? parent->findChild<T*>(name) : nullptr;
    if (!child)
        qWarning("no %s named %s", T::staticMetaObject.className(), qPrintable(name));
    return child;
}

void processDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void click(QWidget* parent, const QString& button) {
    auto* b = named<QPushButton>(parent, button);
    QVERIFY(b);
    QTest::mouseClick(b, Qt::LeftButton);
}

// Each row as "artist|song|album|cd", in list order.
QStringList rows(const Form2* window) {
    QStringList out;
    const ResultModel* m = window->model();
    for (int r = 0; r < m->rowCount(); ++r)
        out << QStringList{m->text(r, 0), m->text(r, 1), m->text(r, 2), m->text(r, 3)}.join(u'|');
    return out;
}

QStringList column(const Form2* window, int c) {
    QStringList out;
    for (int r = 0; r < window->model()->rowCount(); ++r)
        out << window->model()->text(r, c);
    return out;
}

int songCount() {
    Recordset rs = CatalogDb.OpenRecordset(u"SELECT COUNT(*) FROM Song"_s);
    return rs.Fields(0).toInt();
}

QByteArray describe(QPoint p) {
    return QByteArray::number(p.x()) + ',' + QByteArray::number(p.y());
}
QByteArray describe(QRect r) {
    return describe(r.topLeft()) + ' ' + QByteArray::number(r.width()) + 'x' +
           QByteArray::number(r.height());
}

// The widgets that take the focus with Tab, in the order Tab visits them.
QStringList tabOrder(QWidget* first, int count) {
    QStringList names{first->objectName()};
    for (QWidget* w = first->nextInFocusChain(); w != first && names.size() < count;
         w = w->nextInFocusChain())
        if ((w->focusPolicy() & Qt::TabFocus) && !w->objectName().isEmpty() &&
            !w->objectName().startsWith(u"qt_"))
            names << w->objectName();
    return names;
}

// Four rows, artists b, A, a, C, for the sorts of columnClick and
// keyboardSort.
void fillSortFixture(Form2* window) {
    const QList<QStringList> data = {{u"b"_s, u"x"_s, u"  Zed"_s, u"9"_s},
                                     {u"A"_s, u"y"_s, u" Alpha"_s, u"10"_s},
                                     {u"a"_s, u"z"_s, u"Beta"_s, u"2"_s},
                                     {u"C"_s, u"w"_s, u" Beta"_s, u""_s}};
    window->BeginAppend();
    for (const QStringList& row : data) {
        const int item = window->ListItemsAdd(row[0]);
        for (int s = 1; s < 4; ++s)
            window->SetSubItem(item, s, row[s]);
    }
    window->EndAppend();
}

} // namespace

class TestWindows : public QObject {
    Q_OBJECT
    ScopedConfigHome m_config; // the recent catalogues and the geometry the windows keep

private Q_SLOTS:
    // The tests' own settings folder (m_config), emptied before each test.
    void init() { QFile::remove(Settings().fileName()); }
    void startUp();
    void geometryAcrossRuns_data();
    void geometryAcrossRuns();
    void layout_data();
    void layout();
    void importThroughForm1();
    void importReport();
    void importOptions();
    void windows1252Names();
    void systemEntriesReported();
    void countedReportTexts_data();
    void countedReportTexts();
    void cancelledPromptInTopFolder();
    void cancelAndClose();
    void dialogKeys_data();
    void dialogKeys();
    void unreadableDrive();
    void listAll();
    void search_data();
    void search();
    void matchAccentsLoosely();
    void searchDialogs();
    void columnClick_data();
    void columnClick();
    void columnsFit_data();
    void columnsFit();
    void fittedColumnWidths_data();
    void fittedColumnWidths();
    void resizeMinimiseRestore();
    void selectAndCopy();
    void commitWhenIdle();
    void exitCommand_data();
    void exitCommand();
    void guardKeepsRunning();
    void guardShowsFailureText_data();
    void guardShowsFailureText();
    void startUpFailure_data();
    void startUpFailure();
    void createOffer_data();
    void createOffer();
    void qtPrompts();
    void placement_data();
    void placement();
    void keptInside_data();
    void keptInside();
    void accessibleNames_data();
    void accessibleNames();
    void noUnnamedControl();
    void keyboardSort_data();
    void keyboardSort();
    void systemMenu_data();
    void systemMenu();
    void boxOwner();
    void inputBoxShowsName_data();
    void inputBoxShowsName();
};

void TestWindows::startUp() {
    ScriptedPrompts prompts;
    Program p;
    QVERIFY(p.main);
    QVERIFY(p.main->isVisible());
    QCOMPARE(p.main->windowTitle(), u"Plinkard"_s);
    QVERIFY(!p.main->windowIcon().isNull());
    QVERIFY(CatalogDb.IsOpen());
    QVERIFY(CurrentAlbum.isEmpty());
    QVERIFY(prompts.messages.isEmpty());
    QVERIFY(prompts.questions.empty()); // a catalogue is there: nothing to offer

    // The menus, each caption with its access key (the underline adds no
    // letter), the conventional shortcuts beside them. Each item as "name|caption|shortcut", "-" a
    // separator; hidden items (no recent catalogue yet beyond this one) left out.
    const QList<QPair<QString, QStringList>> menus = {
        {u"File_mnu|&File"_s,
         {u"newcatalog_mnu|&New Catalogue…|Ctrl+N"_s, u"opencatalog_mnu|&Open Catalogue…|Ctrl+O"_s,
          u"-"_s, u"recent_mnu_1|&1 "_s + QDir::toNativeSeparators(p.folder()) + u"/mpeg3.mdb|"_s,
          u"-"_s, u"check_mnu|&Check Catalogue|"_s, u"backup_mnu|&Back Up Catalogue…|"_s,
          u"export_mnu|&Export Results…|Ctrl+E"_s, u"-"_s, u"exit_mnu|E&xit|"_s}},
        {u"util_mnu|&Utilities"_s,
         {u"listall_mnu|&List All|Ctrl+L"_s, u"search_mnu|&Search|Ctrl+F"_s,
          u"import_mnu|&Import Data|Ctrl+I"_s, u"-"_s, u"cds_mnu|&CDs…|"_s,
          u"duplicates_mnu|&Duplicates|"_s, u"-"_s, u"filesizes_mnu|&Record File Sizes|"_s,
          u"otheraudio_mnu|&Other Audio Files|"_s, u"-"_s, u"loose_mnu|&Match Accents Loosely|"_s}},
        {u"window_mnu|&Window"_s,
         {u"cascade_mnu|&Cascade|"_s, u"tile_mnu|&Tile|"_s, u"closeall_mnu|Close &All|"_s, u"-"_s,
          u"window_mnu_1|&1 Import MP3s|"_s}},
        {u"help_mnu|&Help"_s, {u"about_mnu|&About Plinkard|"_s}}};
    const QList<QAction*> bar = p.main->menuBar()->actions();
    QCOMPARE(bar.size(), menus.size());
    for (int i = 0; i < menus.size(); ++i) {
        QMenu* menu = bar[i]->menu();
        QCOMPARE(menu->objectName() + u'|' + bar[i]->text(), menus[i].first);
        Q_EMIT menu->aboutToShow(); // the lists filled as they are when opened
        QStringList items;
        for (QAction* a : menu->actions()) {
            if (a->isSeparator())
                items << u"-"_s;
            else if (a->isVisible())
                items << a->objectName() + u'|' + a->text() + u'|' +
                             a->shortcut().toString(QKeySequence::PortableText);
        }
        QCOMPARE(items.join(u"; "), menus[i].second.join(u"; "));
        QCOMPARE(menu->accessibleName(), bar[i]->text().remove(u'&'));
    }
    // Every menu and item has an access key, none shared within its menu
    // or the menu bar.
    auto accessKeys = [](const QList<QAction*>& actions, const QString& where) {
        QSet<QKeySequence> keys;
        for (const QAction* a : actions) {
            if (a->isSeparator() || !a->isVisible())
                continue;
            const QKeySequence key = QKeySequence::mnemonic(a->text());
            QVERIFY2(!key.isEmpty(), qPrintable(where + u": "_s + a->text()));
            QVERIFY2(!keys.contains(key), qPrintable(where + u": "_s + a->text()));
            keys.insert(key);
        }
    };
    accessKeys(bar, u"menu bar"_s);
    for (const QAction* a : bar) {
        accessKeys(a->menu()->actions(), a->text());
        if (QTest::currentTestFailed())
            return;
    }

    // The client area at its place on the screen, the import dialog inside.
    QWidget* client = p.main->mdiArea();
    QCOMPARE(QRect(client->mapToGlobal(QPoint(0, 0)), client->size()),
             TwipsRect(2805, 3690, 8790, 4440));
    Form1* dialog = p.form1();
    QVERIFY(dialog && dialog->isVisible());
    QCOMPARE(p.main->mdiArea()->activeSubWindow(), dialog);
    QVERIFY(QTest::qWaitForWindowActive(p.main.get()));
    QTRY_COMPARE(QApplication::focusWidget(), named<QWidget>(dialog, u"Command1"_s));
    QCOMPARE(dialog->windowTitle(), u"Import MP3s"_s);
    QCOMPARE(named<QLineEdit>(dialog, u"Text2"_s)->text(), QString());
    QCOMPARE(named<FolderList>(dialog, u"Dir1"_s)->path(), p.folder());
    QCOMPARE(named<DriveList>(dialog, u"Drive1"_s)->currentRoot(),
             QStorageInfo(p.folder()).rootPath());
}

void TestWindows::geometryAcrossRuns_data() {
    QTest::addColumn<bool>("useMenu");   // "Exit", or the close box
    QTest::addColumn<bool>("maximised"); // else moved and made larger
    QTest::newRow("Exit, moved and larger") << true << false;
    QTest::newRow("close box, moved and larger") << false << false;
    QTest::newRow("close box, maximised") << false << true;
}

// The main window comes back as the last run left it.
void TestWindows::geometryAcrossRuns() {
    QFETCH(bool, useMenu);
    QFETCH(bool, maximised);
    ScriptedPrompts prompts;
    QRect normal;
    {
        Program p;
        const QRect designed = p.main->geometry();
        normal = designed.translated(40, 30).adjusted(0, 0, 120, 60);
        p.main->setGeometry(normal);
        if (maximised)
            p.main->showMaximized();
        QTimer::singleShot(0, p.main.get(), [&] {
            if (useMenu)
                p.trigger(u"exit_mnu"_s);
            else
                p.main->close();
        });
        QCOMPARE(QApplication::exec(), 0);
        CatalogDb.Close();
    }
    Program again;
    QVERIFY(again.main);
    QCOMPARE(again.main->isMaximized(), maximised);
    if (maximised)
        again.main->showNormal();
    QTRY_COMPARE(again.main->geometry(), normal);
    QVERIFY(prompts.messages.isEmpty());
}

void TestWindows::layout_data() {
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QRect>("twips"); // relative to the control's container
    QTest::addColumn<QString>("caption");
    // "exact"; "widens": as designed, or wider to show the whole caption;
    // "gives way": as designed, or starting where Label1 ends with the
    // designed right edge.
    QTest::addColumn<QString>("fit");

    const QString f1 = u"Form1"_s, f3 = u"Form3"_s, exact = u"exact"_s;
    QTest::newRow("Form1 frame") << f1 << "Frame1" << QRect(120, 120, 4575, 3375) << "" << exact;
    QTest::newRow("Form1 Label1") << f1 << "Label1" << QRect(120, 240, 855, 255) << "CD &Name"
                                  << exact;
    QTest::newRow("Form1 Text2") << f1 << "Text2" << QRect(960, 240, 3375, 285) << "" << exact;
    QTest::newRow("Form1 Label2") << f1 << "Label2" << QRect(120, 720, 2775, 495)
                                  << "&Path to Search (\"c:\\download\\mp3\")"
                                  << "widens";
    QTest::newRow("Form1 Dir1") << f1 << "Dir1" << QRect(120, 960, 2895, 1890) << "" << exact;
    QTest::newRow("Form1 Drive1") << f1 << "Drive1" << QRect(120, 2880, 2895, 315) << "" << exact;
    QTest::newRow("Form1 Command1")
        << f1 << "Command1" << QRect(3480, 1800, 1095, 495) << "&Import" << exact;
    QTest::newRow("Form1 Command2")
        << f1 << "Command2" << QRect(3360, 2760, 1095, 495) << "&Cancel" << exact;
    QTest::newRow("Form3 Label1") << f3 << "Label1" << QRect(0, 120, 1095, 255) << "Sea&rch String"
                                  << "widens";
    QTest::newRow("Form3 Text1") << f3 << "Text1" << QRect(1080, 120, 5415, 285) << ""
                                 << "gives way";
    QTest::newRow("Form3 Option1")
        << f3 << "Option1" << QRect(0, 600, 735, 255) << "&Artist" << exact;
    QTest::newRow("Form3 Option2")
        << f3 << "Option2" << QRect(840, 600, 855, 255) << "&Song" << exact;
    QTest::newRow("Form3 Option3")
        << f3 << "Option3" << QRect(1800, 600, 855, 255) << "A&lbum" << exact;
    QTest::newRow("Form3 Option4")
        << f3 << "Option4" << QRect(2760, 600, 975, 255) << "C&D" << exact;
    QTest::newRow("Form3 Command1")
        << f3 << "Command1" << QRect(3840, 600, 975, 375) << "F&ind" << exact;
    QTest::newRow("Form3 Command2")
        << f3 << "Command2" << QRect(5040, 600, 1095, 375) << "&Cancel" << exact;
}

void TestWindows::layout() {
    QFETCH(QString, form);
    QFETCH(QString, control);
    QFETCH(QRect, twips);
    QFETCH(QString, caption);
    QFETCH(QString, fit);
    ScriptedPrompts prompts;
    Program p;
    QMdiSubWindow* window = p.dialog(form);
    QVERIFY(window);
    QWidget* w = named<QWidget>(window, control);
    QVERIFY(w);
    const QRect expected = TwipsRect(twips.x(), twips.y(), twips.width(), twips.height());
    QCOMPARE(w->y(), expected.y());
    QCOMPARE(w->height(), expected.height());
    if (fit == u"exact") {
        QCOMPARE(w->geometry(), expected);
    } else if (fit == u"widens") {
        QCOMPARE(w->x(), expected.x());
        QVERIFY(w->width() >= std::max(expected.width(), w->sizeHint().width()));
    } else {
        const QWidget* label = named<QWidget>(window, u"Label1"_s);
        QVERIFY(label);
        QCOMPARE(w->geometry().right(), expected.right());
        QCOMPARE(w->x(),
                 label->width() > Twips(1095) ? label->geometry().right() + 1 : expected.x());
    }
    QCOMPARE(w->property("text").toString(), caption);
    if (auto* b = qobject_cast<QPushButton*>(w))
        QVERIFY(!b->isDefault() && !b->autoDefault());
}

void TestWindows::importThroughForm1() {
    ScriptedPrompts prompts;
    Program p({u"music/[Solo] First.mp3"_s, u"music/[Band] Greatest/[Band] Hit.mp3"_s});
    Form1* dialog = p.form1();
    QVERIFY(dialog);
    QCOMPARE(dialog->widget()->size(), TwipsSize(4830, 3555));
    QVERIFY(dialog->minimumSize() == dialog->maximumSize());
    QCOMPARE(tabOrder(named<QWidget>(dialog, u"Command1"_s), 5),
             QStringList({u"Command1"_s, u"Text2"_s, u"Command2"_s, u"Dir1"_s, u"Drive1"_s}));

    // A single click only highlights "music"; Enter opens it.
    auto* dir1 = named<FolderList>(dialog, u"Dir1"_s);
    const QList<QTreeWidgetItem*> found = dir1->findItems(u"music"_s, Qt::MatchRecursive);
    QCOMPARE(found.size(), 1);
    QTest::mouseClick(dir1->viewport(), Qt::LeftButton, {},
                      dir1->visualItemRect(found[0]).center());
    QCOMPARE(dir1->currentItem(), found[0]);
    QCOMPARE(dir1->path(), p.folder());
    QTest::keyClick(dir1, Qt::Key_Return);
    QCOMPARE(dir1->path(), QDir(p.folder()).filePath(u"music"_s));

    QTest::keyClicks(named<QLineEdit>(dialog, u"Text2"_s), u" CD 1 "_s);
    click(dialog, u"Command1"_s);
    QVERIFY(prompts.messages.isEmpty());
    QVERIFY(!dialog->isVisible());
    Form2* result = p.main->importResultWindow();
    QVERIFY(result && result->isVisible());
    QCOMPARE(result->Caption(), u"Updated MP3 List -- 2 Entries"_s);
    QStringList first = rows(result);
    first.sort();
    QCOMPARE(first, QStringList({u"Band|Hit| Greatest| CD 1 "_s, u"Solo|First| | CD 1 "_s}));
    QCOMPARE(CurrentAlbum, u"[Band] Greatest"_s);

    // Again with the window open, sorted by the user: the same dialog as it
    // was, the same window with the second listing in place of the first,
    // as "List All" shows the catalogue now, and the count of its rows.
    result->LV_ColumnClick(2);
    p.trigger(u"import_mnu"_s);
    QCOMPARE(p.form1(), dialog);
    QVERIFY(dialog->isVisible());
    QCOMPARE(named<QLineEdit>(dialog, u"Text2"_s)->text(), u" CD 1 "_s);
    prompts.picks = {0, 0}; // the CD has songs: added to, both times
    click(dialog, u"Command1"_s);
    QCOMPARE(p.main->importResultWindow(), result);
    QCOMPARE(result->Caption(), u"Updated MP3 List -- 4 Entries"_s);
    QCOMPARE(result->model()->rowCount(), 4);
    QCOMPARE(result->LV()->header()->sortIndicatorSection(), -1);
    p.trigger(u"listall_mnu"_s);
    QCOMPARE(rows(result), rows(p.shown<Form2>().last()));
    p.shown<Form2>().last()->close();

    // Closed in between: a new window with the new listing only.
    result->close();
    processDeletes();
    QVERIFY(!p.main->importResultWindow());
    p.trigger(u"import_mnu"_s);
    click(dialog, u"Command1"_s);
    Form2* fresh = p.main->importResultWindow();
    QVERIFY(fresh && fresh->isVisible());
    QCOMPARE(fresh->Caption(), u"Updated MP3 List -- 6 Entries"_s);
    QCOMPARE(fresh->model()->rowCount(), 6);
    QCOMPARE(p.shown<Form2>().size(), 1);
}

// Counts the paints a widget receives.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// An import that skips folders: while it runs past half a second the main
// window's progress line shows the songs recorded and the folder being read,
// painted at once with no event handled in between; afterwards one message
// names the first five skipped folders and counts the rest.
void TestWindows::importReport() {
    QStringList files;
    for (int i = 1; i <= 7; ++i)
        files << u"music/Sub%1/[S] Song %1.mp3"_s.arg(i) << u"music/Sub%1/_bad.mp3"_s.arg(i);
    Program p(files);
    QVERIFY(QTest::qWaitForWindowExposed(p.main.get()));
    auto* line = named<QLabel>(p.main.get(), u"ImportProgress"_s);
    QVERIFY(line);
    PaintCounter painted;
    line->installEventFilter(&painted);
    bool timerRan = false;
    // Tied to an object of this test, so a timer that has not run when the
    // test ends never runs into the next one's stack.
    QObject timerContext;
    QTimer::singleShot(0, &timerContext, [&] { timerRan = true; });
    ActingPrompts prompts;
    int asked = 0;
    QString shownAtSecond;
    bool visibleAtFirst = true;
    prompts.action = [&] {
        if (++asked == 1) {
            visibleAtFirst = line->isVisible();
            QThread::msleep(600); // the import is slow from here on
        } else if (asked == 2) {
            shownAtSecond = line->isVisible() && painted.paints > 0 ? line->text() : QString();
            QVERIFY(!timerRan);
        }
    };
    const QString music = QDir(p.folder()).filePath(u"music"_s);
    named<FolderList>(p.form1(), u"Dir1"_s)->setPath(music);

    click(p.form1(), u"Command1"_s);

    QVERIFY(!visibleAtFirst);
    QVERIFY2(shownAtSecond.startsWith(u"Importing: 2 songs recorded. Reading "_s) &&
                 shownAtSecond.endsWith(u"Sub2"_s),
             qPrintable(shownAtSecond));
    QVERIFY(!line->isVisible());
    QCOMPARE(p.main->importResultWindow()->Caption(), u"Updated MP3 List -- 7 Entries"_s);
    QCOMPARE(prompts.messages.size(), 1);
    const QString& text = prompts.messages[0];
    QVERIFY2(text.startsWith(u"The import skipped 7 folders"_s), qPrintable(text));
    for (int i = 1; i <= 7; ++i) {
        const QString folder = QDir::toNativeSeparators(music + u"/Sub%1"_s.arg(i));
        QCOMPARE(text.contains(u"Skipped the rest of the folder \"%1\" and the folders below "
                               u"it: The file \"_bad.mp3\" was not recorded: its fix-up prompt "
                               u"was cancelled."_s.arg(folder)),
                 i <= 5);
    }
    QVERIFY2(text.endsWith(u"\n\nand 2 more folders."_s), qPrintable(text));
}

// Names that are not UTF-8 lead the folder list into their folder, are
// recorded as Windows-1252, and the message after the import names them.
void TestWindows::windows1252Names() {
    Program p;
    const QByteArray music = QFile::encodeName(p.folder()) + "/music";
    const QByteArray folder = music + "/Caf\xe9";
    const QByteArray file = folder + "/[Beyonc\xe9] D\xe9j\xe0 Vu.mp3";
    const auto cleanup = qScopeGuard([&] {
        unlink(file.constData());
        rmdir(folder.constData());
        rmdir(music.constData());
    });
    QVERIFY(mkdir(music.constData(), 0755) == 0 && mkdir(folder.constData(), 0755) == 0);
    QVERIFY(::close(::creat(file.constData(), 0644)) == 0);
    const QString shownMusic = QFile::decodeName(music);
    auto* list = named<FolderList>(p.form1(), u"Dir1"_s);
    list->setPath(shownMusic + u"/Caf\u00e9"_s);
    QCOMPARE(list->path(), shownMusic + u"/Caf\u00e9"_s);
    list->setPath(shownMusic);
    ActingPrompts prompts;

    click(p.form1(), u"Command1"_s);

    QCOMPARE(
        Rows(u"SELECT Artist, Song_Name, Album_Name FROM Song INNER JOIN Song_With_Album ON "
             u"Song.Song_ID = Song_With_Album.Song_ID INNER JOIN Album ON "
             u"Album.Album_ID = Song_With_Album.Album_ID"_s),
        (std::vector<QStringList>{{u"Beyonc\u00e9"_s, u"D\u00e9j\u00e0 Vu"_s, u"Caf\u00e9"_s}}));
    const QString shownFolder = QDir::toNativeSeparators(shownMusic + u"/Caf\u00e9"_s);
    QCOMPARE(prompts.messages,
             QStringList{u"2 file and folder names were not UTF-8; they were read as "
                         u"Windows-1252:\n%1\n%1%2[Beyonc\u00e9] D\u00e9j\u00e0 Vu.mp3"_s.arg(
                             shownFolder, QDir::separator())});
}

// A named pipe and a folder that fails, below the folder imported: the one
// message after the import names both, and the songs beside them are
// recorded.
void TestWindows::systemEntriesReported() {
    Program p({u"music4/[A] a.mp3"_s, u"music4/Sub/_bad.mp3"_s});
    const QString music = QDir(p.folder()).filePath(u"music4"_s);
    QVERIFY(mkfifo(QFile::encodeName(music + u"/[P] Pipe.mp3"_s).constData(), 0644) == 0);
    named<FolderList>(p.form1(), u"Dir1"_s)->setPath(music);
    ActingPrompts prompts;

    click(p.form1(), u"Command1"_s);

    QCOMPARE(p.main->importResultWindow()->Caption(), u"Updated MP3 List -- 1 Entries"_s);
    const QString shown = QDir::toNativeSeparators(music);
    QCOMPARE(prompts.messages,
             QStringList{u"The import skipped 1 folder; what it recorded elsewhere is in the "
                         u"catalogue.\n\nSkipped the rest of the folder \"%1%2Sub\" and the "
                         u"folders below it: The file \"_bad.mp3\" was not recorded: its fix-up "
                         u"prompt was cancelled.\n\nThe import left out 1 system entry named "
                         u"like a song: it is no file it could record.\n\nSkipped the file "
                         u"\"[P] Pipe.mp3\" in the folder \"%1\": it is a named pipe (FIFO), "
                         u"not a file."_s.arg(shown, QDir::separator())});
}

// The messages after an import that count what it skipped, left out or read
// as Windows-1252: the heading for one and for more, the first five named,
// and how many more past those, for one and for more.
void TestWindows::countedReportTexts_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("heading");
    QTest::addColumn<QString>("lead"); // before each one named
    QTest::addColumn<QString>("tail");
    const QString folders = u"; what it recorded elsewhere is in the catalogue."_s;
    const QString entry = u"The import left out 1 system entry named like a song: it is no file "
                          u"it could record."_s;
    const QString entries = u"The import left out %1 system entries named like songs: they are "
                            u"no files it could record."_s;
    const QString name = u"1 file or folder name was not UTF-8; it was read as Windows-1252:"_s;
    const QString names =
        u"%1 file and folder names were not UTF-8; they were read as Windows-1252:"_s;
    const QString skipped = u"\n\nSkipped "_s;
    QTest::newRow("1 folder") << u"folders"_s << 1 << u"The import skipped 1 folder"_s + folders
                              << skipped << QString();
    QTest::newRow("5 folders") << u"folders"_s << 5 << u"The import skipped 5 folders"_s + folders
                               << skipped << QString();
    QTest::newRow("6 folders") << u"folders"_s << 6 << u"The import skipped 6 folders"_s + folders
                               << skipped << u"\n\nand 1 more folder."_s;
    QTest::newRow("8 folders") << u"folders"_s << 8 << u"The import skipped 8 folders"_s + folders
                               << skipped << u"\n\nand 3 more folders."_s;
    QTest::newRow("1 entry") << u"entries"_s << 1 << entry << skipped << QString();
    QTest::newRow("2 entries") << u"entries"_s << 2 << entries.arg(2) << skipped << QString();
    QTest::newRow("6 entries") << u"entries"_s << 6 << entries.arg(6) << skipped
                               << u"\n\nand 1 more entry."_s;
    QTest::newRow("7 entries") << u"entries"_s << 7 << entries.arg(7) << skipped
                               << u"\n\nand 2 more entries."_s;
    QTest::newRow("1 name") << u"names"_s << 1 << name << u"\n"_s << QString();
    QTest::newRow("5 names") << u"names"_s << 5 << names.arg(5) << u"\n"_s << QString();
    QTest::newRow("6 names") << u"names"_s << 6 << names.arg(6) << u"\n"_s
                             << u"\nand 1 more name."_s;
    QTest::newRow("9 names") << u"names"_s << 9 << names.arg(9) << u"\n"_s
                             << u"\nand 4 more names."_s;
}

void TestWindows::countedReportTexts() {
    QFETCH(QString, kind);
    QFETCH(int, count);
    QFETCH(QString, heading);
    QFETCH(QString, lead);
    QFETCH(QString, tail);
    std::vector<SkippedBranch> branches;
    std::vector<SkippedFile> files;
    QStringList paths, named;
    for (int i = 1; i <= count; ++i) {
        const QString folder = u"/music/Sub %1"_s.arg(i);
        branches.push_back({folder, u"_bad.mp3"_s, u"Its fix-up prompt was cancelled."_s});
        files.push_back({folder, u"[P] Pipe.mp3"_s, u"It is a named pipe (FIFO), not a file."_s});
        paths << folder + u"/Caf\u00e9"_s;
        if (i <= 5)
            named << (kind == u"folders"_s   ? branches.back().Text()
                      : kind == u"entries"_s ? files.back().Text()
                                             : paths.back());
    }
    const QString text = kind == u"folders"_s   ? SkippedFoldersText(branches)
                         : kind == u"entries"_s ? SystemEntriesText(files)
                                                : Windows1252NamesText(paths);
    QCOMPARE(text, heading + lead + named.join(lead) + tail);
}

// Cancelling the prompt for a file of the folder being imported ends the
// import: the message names the file as listed and its folder, and says the
// rest was skipped.
void TestWindows::cancelledPromptInTopFolder() {
    ScriptedPrompts prompts;
    Program p({u"music2/[A] a.mp3"_s, u"music2/bad top.mp3"_s, u"music2/Sub/[B] b.mp3"_s});
    const QString music = QDir(p.folder()).filePath(u"music2"_s);
    named<FolderList>(p.form1(), u"Dir1"_s)->setPath(music);

    click(p.form1(), u"Command1"_s);

    QCOMPARE(prompts.messages.size(), 1);
    QCOMPARE(prompts.messages[0],
             u"The file \"bad top.mp3\" was not recorded: its fix-up prompt was cancelled. It is "
             u"in the folder \"%1\", the folder being imported, so the import ended at this "
             u"file: the rest of that folder and all of its subfolders were skipped."_s.arg(
                 QDir::toNativeSeparators(music)));
    QVERIFY(p.form1()->isVisible());
}

void TestWindows::cancelAndClose() {
    ScriptedPrompts prompts;
    Program p;
    p.makeFiles({u"[A] Song.mp3"_s});
    Form1* dialog = p.form1();
    named<QLineEdit>(dialog, u"Text2"_s)->setText(u"Kept"_s);
    click(dialog, u"Command2"_s);
    QVERIFY(!dialog->isVisible());
    QVERIFY(!p.main->importResultWindow());
    QCOMPARE(songCount(), 0);

    // "Import Data" shows the same dialog; again while it is on screen, no
    // second one.
    p.trigger(u"import_mnu"_s);
    p.trigger(u"import_mnu"_s);
    QCOMPARE(p.form1(), dialog);
    QVERIFY(dialog->isVisible());
    QCOMPARE(p.main->findChildren<Form1*>().size(), 1);
    QCOMPARE(named<QLineEdit>(dialog, u"Text2"_s)->text(), u"Kept"_s);

    // The close box discards it; the next one starts afresh.
    dialog->close();
    processDeletes();
    QVERIFY(!p.form1());
    QVERIFY(p.main->isVisible());
    p.trigger(u"import_mnu"_s);
    QVERIFY(p.form1() && p.form1()->isVisible());
    QCOMPARE(named<QLineEdit>(p.form1(), u"Text2"_s)->text(), QString());
    QCOMPARE(named<FolderList>(p.form1(), u"Dir1"_s)->path(), p.folder());
    QVERIFY(prompts.messages.isEmpty());
}

void TestWindows::dialogKeys_data() {
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("focus"); // the control with the focus
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("outcome"); // "run", "cancelled" or "stays"
    const int enter = Qt::Key_Return, keypad = Qt::Key_Enter, escape = Qt::Key_Escape;
    const QString f1 = u"Form1"_s, f3 = u"Form3"_s;
    QTest::newRow("Form1, Enter in the CD name") << f1 << "Text2" << enter << "run";
    QTest::newRow("Form1, keypad Enter on the drive list") << f1 << "Drive1" << keypad << "run";
    QTest::newRow("Form1, Enter on Cancel presses it") << f1 << "Command2" << enter << "cancelled";
    QTest::newRow("Form1, Enter in the folder list opens a folder")
        << f1 << "Dir1" << enter << "stays";
    QTest::newRow("Form1, Escape") << f1 << "Text2" << escape << "cancelled";
    QTest::newRow("Form3, Enter in the search box") << f3 << "Text1" << enter << "run";
    QTest::newRow("Form3, Enter on an option") << f3 << "Option2" << enter << "run";
    QTest::newRow("Form3, Escape") << f3 << "Option1" << escape << "cancelled";
}

// Enter presses "Import" or "Find" (or the button with the focus), Escape
// presses "Cancel".
void TestWindows::dialogKeys() {
    QFETCH(QString, form);
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(QString, outcome);
    ScriptedPrompts prompts;
    Program p({u"sub/[A] One.mp3"_s});
    QMdiSubWindow* dialog = p.dialog(form);
    QVERIFY(dialog);
    QVERIFY(QTest::qWaitForWindowActive(p.main.get()));
    auto* control = named<QWidget>(dialog, focus);
    QVERIFY(control);
    control->setFocus();
    if (focus == u"Dir1") {
        auto* dir1 = static_cast<FolderList*>(control);
        dir1->setCurrentItem(dir1->findItems(u"sub"_s, Qt::MatchRecursive).value(0));
    }
    QTest::keyClick(control, Qt::Key(key),
                    key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);

    QCOMPARE(dialog->isVisible(), outcome == u"stays");
    QCOMPARE(p.shown<Form2>().size(), qsizetype(outcome == u"run" ? 1 : 0));
    QCOMPARE(songCount(), form == u"Form1" && outcome == u"run" ? 1 : 0);
    if (focus == u"Dir1")
        QCOMPARE(static_cast<FolderList*>(control)->path(), QDir(p.folder()).filePath(u"sub"_s));
}

void TestWindows::unreadableDrive() {
    ScriptedPrompts prompts;
    Program p;
    Form1* dialog = p.form1();
    named<QLineEdit>(dialog, u"Text2"_s)->setText(u"Untouched"_s);
    auto* drive1 = named<DriveList>(dialog, u"Drive1"_s);
    auto* dir1 = named<FolderList>(dialog, u"Dir1"_s);
    // A drive whose root cannot be read, as a drive without a disk.
    drive1->addItem(u"z: [NODISK]"_s, u"/no/such/volume"_s);
    drive1->setCurrentIndex(drive1->count() - 1);

    QCOMPARE(prompts.messages, QStringList{u"ERROR: No disk in z: [NODISK]"_s});
    QCOMPARE(drive1->currentRoot(), u"/"_s);
    // The fallback drive's current folder: the working folder if it lies on
    // the root volume.
    const QString expected = QStorageInfo(p.folder()).rootPath() == u"/" ? p.folder() : u"/"_s;
    QCOMPARE(dir1->path(), expected);
    QCOMPARE(named<QLineEdit>(dialog, u"Text2"_s)->text(), u"Untouched"_s);
}

void TestWindows::listAll() {
    ScriptedPrompts prompts;
    Program p;
    p.trigger(u"listall_mnu"_s);
    QCOMPARE(prompts.messages, QStringList{u"Not Matches Found!"_s});
    QCOMPARE(p.shown<Form2>().size(), 1);
    Form2* empty = p.shown<Form2>()[0];
    QCOMPARE(empty->Caption(), u"MP3 List"_s);
    QCOMPARE(empty->model()->rowCount(), 0);
    QVERIFY(!empty->windowIcon().isNull());

    p.makeFiles({u"in/[A] One.mp3"_s, u"in/[B] Two.mp3"_s, u"in/[C] Three.mp3"_s});
    p.importFolder(u"in"_s, u"cd"_s);
    p.trigger(u"listall_mnu"_s);
    p.trigger(u"listall_mnu"_s);
    const QList<Form2*> windows = p.shown<Form2>();
    QCOMPARE(windows.size(), 3);
    QVERIFY(windows[1] != windows[2]);
    for (Form2* w : windows.mid(1)) {
        QCOMPARE(w->Caption(), u"MP3 List -- 3 Entries"_s);
        QCOMPARE(w->model()->rowCount(), 3);
    }
    QCOMPARE(empty->model()->rowCount(), 0);
    QCOMPARE(prompts.messages.size(), 1);
}

// Utilities > Match Accents Loosely: searches and the duplicates ignore
// accents while it is checked, and the next start finds it as it was left.
void TestWindows::matchAccentsLoosely() {
    ScopedConfigHome config; // the option set here is not seen by other tests
    ScriptedPrompts prompts;
    auto program = std::make_unique<Program>();
    Program& p = *program;
    p.makeFiles({u"a/[Björk] Jóga.mp3"_s, u"a/[Bjork] Army of Me.mp3"_s, u"b/[BJORK] Joga.mp3"_s});
    p.importFolder(u"a"_s, u"CD1"_s);
    p.importFolder(u"b"_s, u"CD2"_s);
    auto* loose = p.main->findChild<QAction*>(u"loose_mnu"_s);
    QVERIFY(loose && loose->isCheckable() && !loose->isChecked());

    auto search = [&] {
        p.trigger(u"search_mnu"_s);
        Form3* dialog = p.shown<Form3>().value(0);
        QTest::keyClicks(named<QLineEdit>(dialog, u"Text1"_s), u"bjork"_s);
        click(dialog, u"Command1"_s);
        QStringList found = column(p.shown<Form2>().last(), 1);
        found.sort();
        return found;
    };
    QCOMPARE(search(), (QStringList{u"Army of Me"_s, u"Joga"_s}));
    p.trigger(u"duplicates_mnu"_s);
    QCOMPARE(prompts.messages, QStringList{u"No song is on more than one CD."_s});

    loose->trigger();
    QVERIFY(loose->isChecked());
    QCOMPARE(search(), (QStringList{u"Army of Me"_s, u"Joga"_s, u"Jóga"_s}));
    p.trigger(u"duplicates_mnu"_s);
    Form2* duplicates = p.shown<Form2>().last();
    QCOMPARE(duplicates->Caption(), u"Duplicates -- 2 Entries"_s);
    QCOMPARE(column(duplicates, 1), (QStringList{u"Jóga"_s, u"Joga"_s}));

    program.reset();
    Program again;
    QVERIFY(again.main->findChild<QAction*>(u"loose_mnu"_s)->isChecked());
}

void TestWindows::search_data() {
    QTest::addColumn<int>("option"); // 1 Artist, 2 Song, 3 Album, 4 CD, 0 none
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("songs"); // sorted; empty: "Not Matches Found!"

    QTest::newRow("artist") << 1 << "abb" << QStringList{u"SOS"_s, u"Waterloo"_s};
    QTest::newRow("song") << 2 << "Boy" << QStringList{u"Danny Boy"_s};
    QTest::newRow("album") << 3 << "Gold" << QStringList{u"SOS"_s, u"Waterloo"_s};
    QTest::newRow("cd") << 4 << "CD2" << QStringList{u"Help"_s};
    QTest::newRow("none selected")
        << 0 << "ignored" << QStringList{u"Danny Boy"_s, u"Help"_s, u"SOS"_s, u"Waterloo"_s};
    QTest::newRow("empty text") << 1 << ""
                                << QStringList{u"Danny Boy"_s, u"Help"_s, u"SOS"_s, u"Waterloo"_s};
    QTest::newRow("single quote") << 1 << "O'B" << QStringList{u"Danny Boy"_s};
    QTest::newRow("double quote") << 2 << "\"" << QStringList{};
    QTest::newRow("title marker") << 1 << "[*]" << QStringList{};
}

void TestWindows::search() {
    QFETCH(int, option);
    QFETCH(QString, text);
    QFETCH(QStringList, songs);
    ScriptedPrompts prompts;
    Program p;
    p.makeFiles({u"a/[Abba] Gold/[Abba] Waterloo.mp3"_s, u"a/[Abba] Gold/[Abba] SOS.mp3"_s,
                 u"a/[O'Brien] Danny Boy.mp3"_s, u"b/[Beatles] Help.mp3"_s});
    p.importFolder(u"a"_s, u"CD1"_s);
    p.importFolder(u"b"_s, u"CD2"_s);

    p.trigger(u"search_mnu"_s);
    QCOMPARE(p.shown<Form3>().size(), 1);
    Form3* dialog = p.shown<Form3>()[0];
    QCOMPARE(dialog->windowTitle(), u"Search"_s);
    QVERIFY(dialog->option(1)->isChecked());
    if (option == 0)
        dialog->option(1)->group()->setExclusive(false);
    for (int i = 1; i <= 4; ++i)
        dialog->option(i)->setChecked(i == option);
    QTest::keyClicks(named<QLineEdit>(dialog, u"Text1"_s), text);
    click(dialog, u"Command1"_s);

    QVERIFY(!dialog->isVisible());
    QCOMPARE(p.shown<Form2>().size(), 1);
    Form2* result = p.shown<Form2>()[0];
    const QString caption = u"Search for \""_s + text + u'"';
    if (songs.isEmpty()) {
        QCOMPARE(prompts.messages, QStringList{u"Not Matches Found!"_s});
        QCOMPARE(result->Caption(), caption);
        QCOMPARE(result->model()->rowCount(), 0);
        return;
    }
    QVERIFY2(prompts.messages.isEmpty(), qPrintable(prompts.messages.join(u'\n')));
    QCOMPARE(result->Caption(),
             caption + u" -- "_s + QString::number(songs.size()) + u" Entries"_s);
    QStringList found = column(result, 1);
    found.sort();
    QCOMPARE(found, songs);
}

void TestWindows::searchDialogs() {
    ScriptedPrompts prompts;
    Program p;
    p.trigger(u"search_mnu"_s);
    Form3* first = p.shown<Form3>().value(0);
    QVERIFY(first);
    first->option(3)->setChecked(true);
    named<QLineEdit>(first, u"Text1"_s)->setText(u"typed"_s);
    p.trigger(u"search_mnu"_s);
    QCOMPARE(p.shown<Form3>().size(), 2);
    Form3* second = p.shown<Form3>()[1];
    QVERIFY(second->option(1)->isChecked());
    QVERIFY(QTest::qWaitForWindowActive(p.main.get()));
    QTRY_COMPARE(QApplication::focusWidget(), named<QWidget>(second, u"Text1"_s));
    QCOMPARE(named<QLineEdit>(second, u"Text1"_s)->text(), QString());
    QCOMPARE(tabOrder(named<QWidget>(second, u"Text1"_s), 7),
             QStringList({u"Text1"_s, u"Option1"_s, u"Option2"_s, u"Option3"_s, u"Option4"_s,
                          u"Command1"_s, u"Command2"_s}));
    QCOMPARE(second->widget()->size(), TwipsSize(6585, 1170));

    click(first, u"Command2"_s);
    QCOMPARE(p.shown<Form3>(), QList<Form3*>{second});
    QVERIFY(p.shown<Form2>().isEmpty());
    QVERIFY(prompts.messages.isEmpty());
}

void TestWindows::columnClick_data() {
    QTest::addColumn<int>("section");          // 0-based, as the header counts
    QTest::addColumn<QStringList>("artists");  // after the first click
    QTest::addColumn<QStringList>("reversed"); // after a second click
    // Rows before: b, A, a, C (see columnClick); equal texts keep the order
    // they had before each click.
    QTest::newRow("Artist, letter case ignored, stable")
        << 0 << QStringList{u"A"_s, u"a"_s, u"b"_s, u"C"_s}
        << QStringList{u"C"_s, u"b"_s, u"A"_s, u"a"_s};
    QTest::newRow("Song") << 1 << QStringList{u"C"_s, u"b"_s, u"A"_s, u"a"_s}
                          << QStringList{u"a"_s, u"A"_s, u"b"_s, u"C"_s};
    QTest::newRow("Album, leading blanks count") << 2 << QStringList{u"b"_s, u"A"_s, u"C"_s, u"a"_s}
                                                 << QStringList{u"a"_s, u"C"_s, u"A"_s, u"b"_s};
    QTest::newRow("CD as text, not number") << 3 << QStringList{u"C"_s, u"A"_s, u"a"_s, u"b"_s}
                                            << QStringList{u"b"_s, u"a"_s, u"A"_s, u"C"_s};
    QTest::newRow("File Size, all empty") << 4 << QStringList{u"b"_s, u"A"_s, u"a"_s, u"C"_s}
                                          << QStringList{u"b"_s, u"A"_s, u"a"_s, u"C"_s};
}

void TestWindows::columnClick() {
    QFETCH(int, section);
    QFETCH(QStringList, artists);
    QFETCH(QStringList, reversed);
    ScriptedPrompts prompts;
    Program p;
    Form2* window = p.main->NewResultWindow();
    QAbstractItemModelTester tester(window->model(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    fillSortFixture(window);
    QCOMPARE(column(window, 0), QStringList({u"b"_s, u"A"_s, u"a"_s, u"C"_s}));
    QHeaderView* header = window->LV()->header();
    QCOMPARE(header->sortIndicatorSection(), -1);

    // Clicks on the header: ascending, the other way round, ascending again.
    const QPoint at(header->sectionViewportPosition(section) + 5, header->height() / 2);
    const QList<QPair<QStringList, Qt::SortOrder>> clicks = {{artists, Qt::AscendingOrder},
                                                             {reversed, Qt::DescendingOrder}};
    for (const auto& [shown, order] : clicks) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(column(window, 0), shown);
        QVERIFY(header->isSortIndicatorShown());
        QCOMPARE(header->sortIndicatorSection(), section);
        QCOMPARE(header->sortIndicatorOrder(), order);
    }
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
    // Another column starts ascending.
    const int other = (section + 1) % ResultModel::ColumnCount;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(other) + 5, header->height() / 2));
    QCOMPARE(header->sortIndicatorSection(), other);
    QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
}

void TestWindows::columnsFit_data() {
    QTest::addColumn<QString>("song"); // of each of 3000 rows; null: no rows
    QTest::addColumn<bool>("shared");  // the columns want more than the list has
    QTest::newRow("empty window: the titles") << QString() << false;
    QTest::newRow("short texts") << u"Hey Jude"_s << false;
    QTest::newRow("a long title") << QString(300, u'W') << true;
}

// Every title is in view whole and no column is wider than its longest
// text; where the texts want more than the list has, the list's width is
// shared; a column sized by hand stays so, also when the window is
// maximised and restored.
void TestWindows::columnsFit() {
    QFETCH(QString, song);
    QFETCH(bool, shared);
    ScriptedPrompts prompts;
    Program p;
    p.main->resize(900, 700); // room for the designed size
    Form2* window = p.main->NewResultWindow();
    if (!song.isNull()) {
        window->BeginAppend();
        for (int r = 0; r < 3000; ++r) {
            const int item = window->ListItemsAdd(u"Abba"_s);
            window->SetSubItem(item, 1, song);
            window->SetSubItem(item, 2, u" Gold"_s);
            window->SetSubItem(item, 3, u"CD1"_s);
        }
        window->EndAppend();
    }
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QHeaderView* header = window->LV()->header();
    const QFontMetrics metrics(window->LV()->font());
    auto check = [&] {
        const int room = window->LV()->viewport()->width();
        for (int c = 0; c < ResultModel::ColumnCount; ++c) {
            const QByteArray name = header->model()->headerData(c, Qt::Horizontal).toByteArray();
            QVERIFY2(header->sectionSize(c) >= header->sectionSizeHint(c), name);
            // No wider than the title or the text, with the cell's margins.
            const int text = window->model()->rowCount() > 0
                                 ? metrics.horizontalAdvance(window->model()->text(0, c))
                                 : 0;
            QVERIFY2(header->sectionSize(c) <= std::max(header->sectionSizeHint(c), text + 24),
                     name);
        }
        if (shared)
            QVERIFY2(header->length() <= room && header->length() >= room - 5,
                     qPrintable(u"%1 of %2"_s.arg(header->length()).arg(room)));
        else
            QVERIFY(header->length() <= room);
    };
    check();
    const int songWidth = header->sectionSize(1);
    window->showMaximized();
    check();
    QCOMPARE(header->sectionSize(1) > songWidth, shared);
    window->showNormal();
    check();
    QCOMPARE(header->sectionSize(1), songWidth);

    // Sized by hand: kept through a maximise and a later append.
    header->resizeSection(0, 150);
    window->showMaximized();
    window->showNormal();
    window->BeginAppend();
    window->ListItemsAdd(u"x"_s);
    window->EndAppend();
    QCOMPARE(header->sectionSize(0), 150);
}

void TestWindows::fittedColumnWidths_data() {
    QTest::addColumn<QList<int>>("wanted");
    QTest::addColumn<QList<int>>("least");
    QTest::addColumn<int>("room");
    QTest::addColumn<QList<int>>("widths");
    QTest::newRow("all fit: as wanted")
        << QList<int>{50, 100} << QList<int>{40, 40} << 400 << QList<int>{50, 100};
    QTest::newRow("shared in proportion")
        << QList<int>{100, 300} << QList<int>{10, 10} << 200 << QList<int>{50, 150};
    QTest::newRow("a share below its least gets its least")
        << QList<int>{20, 980} << QList<int>{40, 40} << 500 << QList<int>{40, 460};
    QTest::newRow("no room: every column its least")
        << QList<int>{200, 300} << QList<int>{40, 60} << 50 << QList<int>{40, 60};
    QTest::newRow("a title wider than its texts")
        << QList<int>{10, 50} << QList<int>{30, 30} << 400 << QList<int>{30, 50};
}

void TestWindows::fittedColumnWidths() {
    QFETCH(QList<int>, wanted);
    QFETCH(QList<int>, least);
    QFETCH(int, room);
    QFETCH(QList<int>, widths);
    const std::vector<int> fitted =
        FittedColumnWidths({wanted.begin(), wanted.end()}, {least.begin(), least.end()}, room);
    QCOMPARE(QList<int>(fitted.begin(), fitted.end()), widths);
}

void TestWindows::resizeMinimiseRestore() {
    ScriptedPrompts prompts;
    Program p;
    // Large enough for the result window's designed size.
    p.main->resize(760, 560);
    Form2* window = p.main->NewResultWindow();
    QTreeView* lv = window->LV();
    QCOMPARE(window->windowTitle(), u"Form2"_s);
    QCOMPARE(window->widget()->size(), TwipsSize(6585, 4080));
    QCOMPARE(lv->geometry(), window->widget()->rect());

    window->resize(window->width() - 100, window->height() - 50);
    QCOMPARE(lv->geometry(), window->widget()->rect());
    const QSize before = lv->size();
    window->showMinimized();
    QCOMPARE(lv->size(), before);
    window->showMaximized();
    QCOMPARE(lv->geometry(), window->widget()->rect());
    QVERIFY(lv->width() > before.width());
    window->showNormal();
    QCOMPARE(lv->geometry(), window->widget()->rect());
    QCOMPARE(lv->size(), before);
}

void TestWindows::selectAndCopy() {
    ScriptedPrompts prompts;
    Program p;
    Form2* window = p.main->NewResultWindow();
    for (int r = 0; r < 3; ++r) {
        const int item = window->ListItemsAdd(u"artist%1"_s.arg(r));
        window->SetSubItem(item, 1, u"song%1"_s.arg(r));
        window->SetSubItem(item, 3, u"cd%1"_s.arg(r));
    }
    QTreeView* lv = window->LV();
    QTest::keyClick(lv, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(lv->selectionModel()->selectedRows().size(), 3);

    lv->selectionModel()->clearSelection();
    for (int r : {2, 0})
        lv->selectionModel()->select(window->model()->index(r, 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QTest::keyClick(lv, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(),
             u"artist0\tsong0\t\tcd0\t\t\nartist2\tsong2\t\tcd2\t\t"_s);
}

void TestWindows::commitWhenIdle() {
    ScriptedPrompts prompts;
    Program p;
    CatalogDb.Execute(u"INSERT INTO Album (Album_Name) VALUES ('pending')"_s);
    QVERIFY(CatalogDb.HasPendingWrites());
    // The event loop waits for the next event: the write is committed.
    QEventLoop loop;
    QTimer::singleShot(20, &loop, &QEventLoop::quit);
    loop.exec();
    QVERIFY(!CatalogDb.HasPendingWrites());
}

void TestWindows::exitCommand_data() {
    QTest::addColumn<bool>("useMenu"); // "Exit", or the main window's close box
    QTest::newRow("Exit") << true;
    QTest::newRow("close box") << false;
}

void TestWindows::exitCommand() {
    QFETCH(bool, useMenu);
    ScriptedPrompts prompts;
    Program p;
    p.trigger(u"listall_mnu"_s);
    p.trigger(u"search_mnu"_s);
    click(p.form1(), u"Command2"_s); // a hidden dialog holds nothing open
    prompts.messages.clear();
    CatalogDb.Execute(u"INSERT INTO Album (Album_Name) VALUES ('last')"_s);
    QTimer::singleShot(0, p.main.get(), [&] {
        if (useMenu)
            p.trigger(u"exit_mnu"_s);
        else
            p.main->close();
    });
    QCOMPARE(QApplication::exec(), 0);
    QVERIFY(prompts.messages.isEmpty());
    // Exit closes the catalogue; the close box leaves that to the end of
    // the program.
    QCOMPARE(CatalogDb.IsOpen(), !useMenu);
    CatalogDb.Close();

    OpenCatalogFile(p.catalog.path);
    Recordset rs = CatalogDb.OpenRecordset(u"SELECT COUNT(*) FROM Album"_s);
    QCOMPARE(rs.Fields(0).toInt(), 1);
}

void TestWindows::guardKeepsRunning() {
    ScriptedPrompts prompts;
    Program p({u"gone/[A] B.mp3"_s});
    p.importFolder(u"gone"_s, u"cd"_s);

    // A malformed pattern: the search fails, the dialog stays for another try.
    p.trigger(u"search_mnu"_s);
    Form3* dialog = p.shown<Form3>().value(0);
    QVERIFY(dialog);
    named<QLineEdit>(dialog, u"Text1"_s)->setText(u"["_s);
    click(dialog, u"Command1"_s);
    QCOMPARE(prompts.messages.size(), 1);
    QVERIFY(dialog->isVisible());
    QCOMPARE(p.shown<Form2>().value(0)->Caption(), u"Search for \"[\""_s);

    // A folder that went away after it was opened: the import fails, the
    // dialog stays, nothing is listed.
    auto* dir1 = named<FolderList>(p.form1(), u"Dir1"_s);
    dir1->setPath(QDir(p.folder()).filePath(u"gone"_s));
    QVERIFY(QDir(p.folder()).filePath(u"gone"_s) == dir1->path());
    QVERIFY(QDir(dir1->path()).removeRecursively());
    click(p.form1(), u"Command1"_s);
    QCOMPARE(prompts.messages.size(), 2);
    QVERIFY2(prompts.messages[1].contains(u"gone"), qPrintable(prompts.messages[1]));
    QVERIFY(p.form1()->isVisible());
    QVERIFY(!p.main->importResultWindow());

    // Opening a folder that cannot be read leaves the folder list as it was.
    const QString before = dir1->path();
    auto* item = new QTreeWidgetItem(dir1->currentItem(), {u"missing"_s});
    item->setData(0, Qt::UserRole, QDir(p.folder()).filePath(u"missing"_s));
    dir1->setCurrentItem(item);
    QTest::keyClick(dir1, Qt::Key_Return);
    QCOMPARE(prompts.messages.size(), 3);
    QCOMPARE(dir1->path(), before);

    // And the program goes on.
    QVERIFY(p.main->isVisible());
    p.trigger(u"listall_mnu"_s);
    QCOMPARE(prompts.messages.size(), 3);
    QCOMPARE(p.shown<Form2>().last()->Caption(), u"MP3 List -- 1 Entries"_s);
}

void TestWindows::guardShowsFailureText_data() {
    QTest::addColumn<int>("kind"); // 0 Error, 1 another std::exception, 2 anything else
    QTest::addColumn<QString>("shown");
    QTest::newRow("Error") << 0 << u"Cannot list the folder \"/x\": Permission denied"_s;
    QTest::newRow("std::exception") << 1 << u"bad things"_s;
    QTest::newRow("not an exception class") << 2 << u"An unexpected failure stopped the command."_s;
}

// Whatever a handler throws is shown with its own text, and Guard returns.
void TestWindows::guardShowsFailureText() {
    QFETCH(int, kind);
    QFETCH(QString, shown);
    ScriptedPrompts prompts;
    const bool ran = Guard([&] {
        if (kind == 0)
            throw Error(shown);
        if (kind == 1)
            throw std::runtime_error(shown.toStdString());
        throw 42;
    });
    QVERIFY(!ran);
    QCOMPARE(prompts.messages, QStringList{shown});
    QVERIFY(Guard([] {}));
    QCOMPARE(prompts.messages.size(), 1);
}

void TestWindows::startUpFailure_data() {
    QTest::addColumn<QByteArray>("content"); // of mpeg3.mdb; null: a link to nowhere
    QTest::newRow("not a catalogue") << QByteArray("not a database, only text\n").repeated(200);
    QTest::newRow("no tables") << QByteArray("");
    QTest::newRow("link to nowhere") << QByteArray();
}

void TestWindows::startUpFailure() {
    QFETCH(QByteArray, content);
    ScriptedPrompts prompts;
    prompts.choices = {true}; // would create a catalogue, were it asked
    QTemporaryDir dir;
    if (content.isNull()) {
        QVERIFY(QFile::link(dir.filePath(u"gone.mdb"_s), dir.filePath(u"mpeg3.mdb"_s)));
    } else {
        QFile f(dir.filePath(u"mpeg3.mdb"_s));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    const QString previous = QDir::currentPath();
    QDir::setCurrent(dir.path());
    std::unique_ptr<MDIParent> main = StartUp();
    QDir::setCurrent(previous);

    QVERIFY(!main);
    QVERIFY(!CatalogDb.IsOpen());
    QVERIFY(prompts.questions.empty()); // what is there is never replaced
    QCOMPARE(prompts.messages.size(), 1);
    const QString& text = prompts.messages[0];
    QVERIFY2(text.contains(u"mpeg3.mdb") && text.contains(u"plinkard-catalog create"),
             qPrintable(text));
    for (QWidget* w : QApplication::topLevelWidgets())
        QVERIFY2(!w->isVisible(), qPrintable(w->objectName()));
    QVERIFY(!QFileInfo::exists(dir.filePath(u"gone.mdb"_s)));
}

void TestWindows::createOffer_data() {
    QTest::addColumn<bool>("create");     // the answer: Create or Quit
    QTest::addColumn<bool>("folderGone"); // the working folder removed before the start
    QTest::newRow("Create") << true << false;
    QTest::newRow("Quit") << false << false;
    QTest::newRow("Create where none can be made") << true << true;
}

void TestWindows::createOffer() {
    QFETCH(bool, create);
    QFETCH(bool, folderGone);
    CatalogDb.Close();
    ScriptedPrompts prompts;
    prompts.choices = {create};
    QTemporaryDir dir;
    const QString folder = QDir(dir.path()).canonicalPath();
    const QString previous = QDir::currentPath();
    QDir::setCurrent(folder);
    if (folderGone)
        QVERIFY(QDir(folder).removeRecursively());
    std::unique_ptr<MDIParent> main = StartUp();
    QDir::setCurrent(previous);

    QCOMPARE(prompts.questions.size(), size_t(1));
    const ScriptedPrompts::Asked& asked = prompts.questions[0];
    QCOMPARE(asked.accept, u"Create"_s);
    QCOMPARE(asked.reject, u"Quit"_s);
    if (!folderGone)
        QVERIFY2(asked.text.contains(u"\"%1\""_s.arg(QDir::toNativeSeparators(folder))) &&
                     asked.text.contains(u"mpeg3.mdb"),
                 qPrintable(asked.text));
    const QString file = QDir(folder).filePath(u"mpeg3.mdb"_s);
    if (!create || folderGone) {
        QVERIFY(!main);
        QVERIFY(!CatalogDb.IsOpen());
        QVERIFY(!QFileInfo::exists(file));
        for (QWidget* w : QApplication::topLevelWidgets())
            QVERIFY2(!w->isVisible(), qPrintable(w->objectName()));
        // Quit was the user's word: nothing more is shown. A failure says
        // what went wrong.
        QCOMPARE(prompts.messages.size(), qsizetype(folderGone ? 1 : 0));
        if (folderGone)
            QVERIFY2(prompts.messages[0].startsWith(u"Cannot create the catalogue \"mpeg3.mdb\""),
                     qPrintable(prompts.messages[0]));
        return;
    }

    // The program runs on the new catalogue, with the import dialog open.
    QVERIFY(main && main->isVisible());
    QVERIFY(CatalogDb.IsOpen());
    QVERIFY(prompts.messages.isEmpty());
    QVERIFY(main->importDialog() && main->importDialog()->isVisible());
    QCOMPARE(named<FolderList>(main->importDialog(), u"Dir1"_s)->path(), folder);
    // It is the catalogue that "plinkard-catalog create" writes.
    const auto schema = [] {
        return Rows(u"SELECT type, name, sql FROM sqlite_master ORDER BY name"_s);
    };
    const std::vector<QStringList> made = schema();
    QCOMPARE(Count(u"Song"_s), 0);
    main.reset();
    CatalogDb.Close();
    QTemporaryDir other;
    const QString reference = other.filePath(u"mpeg3.mdb"_s);
    CreateCatalogFile(reference, false);
    OpenCatalogFile(reference);
    QCOMPARE(made, schema());
    CatalogDb.Close();
}

void TestWindows::qtPrompts() {
    QtPrompts qt;
    QString seen;
    // Answers the next box as soon as it is up, after noting its title: act
    // checks and answers it. A failing check returns from act early; the box
    // is then closed, and the test stops at once instead of waiting on a box
    // that nobody answers.
    auto answer = [&](const std::function<void(QWidget*)>& act) {
        QTimer::singleShot(0, [&seen, act] {
            auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            QVERIFY2(box, "no modal box is up");
            seen = box->windowTitle();
            act(box);
            if (box->isVisible())
                box->reject();
        });
    };

    answer([](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        QVERIFY(box);
        QCOMPARE(box->icon(), QMessageBox::NoIcon);
        QCOMPARE(box->standardButtons(), QMessageBox::Ok);
        QCOMPARE(box->button(QMessageBox::Ok)->text(), u"&OK"_s);
        QCOMPARE(box->textFormat(), Qt::PlainText);
        QCOMPARE(box->text(), u"<b>as typed</b>"_s);
        box->accept();
    });
    qt.MsgBox(u"<b>as typed</b>"_s);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(seen, u"Plinkard"_s);

    answer([](QWidget* w) {
        auto* box = qobject_cast<QInputDialog*>(w);
        QVERIFY(box);
        QCOMPARE(box->labelText(), u"&Prompt"_s); // with the access key of its box
        QCOMPARE(box->textValue(), u"default.mp3"_s);
        box->setTextValue(u"edited.mp3"_s);
        box->accept();
    });
    QCOMPARE(qt.InputBox(u"Prompt"_s, u"Title"_s, u"default.mp3"_s), u"edited.mp3"_s);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(seen, u"Title"_s);

    answer([](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
    QCOMPARE(qt.InputBox(u"Prompt"_s, u"Title"_s, u"default.mp3"_s), QString());

    // A question: its two buttons, the one asked for the default (Enter);
    // Escape chooses the second.
    for (const bool accept : {true, false}) {
        const auto byDefault = accept ? Prompts::Default::Accept : Prompts::Default::Reject;
        answer([accept](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            QVERIFY(box);
            QCOMPARE(box->icon(), QMessageBox::NoIcon);
            QCOMPARE(box->textFormat(), Qt::PlainText);
            QCOMPARE(box->text(), u"<b>Make it?</b>"_s);
            QStringList captions;
            for (QAbstractButton* b : box->buttons())
                captions << b->text();
            captions.sort();
            QCOMPARE(captions, QStringList({u"&Create"_s, u"&Quit"_s}));
            QCOMPARE(box->defaultButton()->text(), accept ? u"&Create"_s : u"&Quit"_s);
            if (accept)
                QTest::keyClick(box, Qt::Key_Return);
            else
                QTest::keyClick(box, Qt::Key_Escape);
        });
        QCOMPARE(qt.Question(u"<b>Make it?</b>"_s, u"Create"_s, u"Quit"_s, byDefault), accept);
        QCOMPARE(seen, u"Plinkard"_s);
    }
}

void TestWindows::placement_data() {
    QTest::addColumn<QSize>("clientSize"); // of the main window; empty: as designed
    QTest::newRow("designed main window") << QSize();
    QTest::newRow("larger main window") << QSize(760, 540);
}

void TestWindows::placement() {
    QFETCH(QSize, clientSize);
    ScriptedPrompts prompts;
    Program p({u"in/[A] One.mp3"_s});
    p.importFolder(u"in"_s, u"cd"_s);
    QMdiArea* area = p.main->mdiArea();
    if (clientSize.isValid())
        p.main->resize(p.main->size() + clientSize - area->size());
    const QRect client = area->viewport()->rect();
    auto inside = [&](const QMdiSubWindow* w) {
        return w->objectName().toLatin1() + ' ' + describe(w->geometry()) + " in " +
               describe(client);
    };
    QMdiSubWindow* previous = p.form1();
    QVERIFY2(client.contains(previous->geometry()), inside(previous));
    QCOMPARE(previous->pos(), client.topLeft());

    // Three "List All" first, then more windows until the cascade has come
    // round to the top-left again: each run down the diagonal starts one
    // place to the right of the last, and no window lies exactly over
    // another before that.
    bool cameRound = false;
    QPoint runStart = client.topLeft();
    QSet<std::pair<int, int>> places{{previous->x(), previous->y()}};
    for (int n = 0; n < 400 && !cameRound; ++n) {
        p.trigger(n >= 3 && n % 2 ? u"search_mnu"_s : u"listall_mnu"_s);
        QMdiSubWindow* w = area->subWindowList(QMdiArea::CreationOrder).last();
        QVERIFY(w != previous && w->isVisible());
        QVERIFY2(client.contains(w->geometry()), inside(w));
        const int step = previous->contentsMargins().top();
        const QPoint next = previous->pos() + QPoint(step, step);
        if (w->pos() != next) {
            // Only where the next place would have left the area.
            QVERIFY2(!client.contains(QRect(next, w->size())), inside(w));
            const QPoint right = runStart + QPoint(step, 0);
            if (w->pos() == client.topLeft()) {
                QVERIFY2(!client.contains(QRect(right, w->size())), inside(w));
                cameRound = true;
            } else {
                QCOMPARE(w->pos(), right);
            }
            runStart = w->pos();
        }
        QVERIFY2(cameRound || !places.contains({w->x(), w->y()}), inside(w));
        places.insert({w->x(), w->y()});
        if (qobject_cast<Form2*>(w)) {
            // The designed size where it fits the area; else made smaller,
            // leaving room for three more places.
            const QSize designed = TwipsSize(6585, 4080).grownBy(w->contentsMargins());
            QCOMPARE(w->width(), designed.width() <= client.width() ? designed.width()
                                                                    : client.width() - 3 * step);
            QCOMPARE(w->height(), designed.height() <= client.height()
                                      ? designed.height()
                                      : client.height() - 3 * step);
        }
        previous = w;
    }
    QVERIFY(cameRound);
    QVERIFY(prompts.messages.isEmpty());

    // A hidden dialog shown again after the main window became smaller
    // comes back inside the area.
    Form1* dialog = p.form1();
    dialog->move(client.right() + 1 - dialog->width(), client.top());
    click(dialog, u"Command2"_s);
    p.main->resize(p.main->width() - 100, p.main->height());
    p.trigger(u"import_mnu"_s);
    QVERIFY(dialog->isVisible());
    QVERIFY2(area->viewport()->rect().contains(dialog->geometry()), inside(dialog));

    // With every child closed, the next starts the cascade afresh.
    area->closeAllSubWindows();
    processDeletes();
    p.trigger(u"listall_mnu"_s);
    QCOMPARE(area->subWindowList().size(), 1);
    QCOMPARE(area->subWindowList()[0]->pos(), QPoint(0, 0));
}

void TestWindows::keptInside_data() {
    QTest::addColumn<QRect>("window");
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QRect>("expected");
    // The frame taken round the window: 4 pixels, a title bar of 24.
    const QRect designed(187, 227, 586, 315);
    QTest::newRow("inside: as designed") << designed << QRect(0, 0, 1280, 1024) << designed;
    QTest::newRow("right and bottom off (scaled twice)")
        << designed << QRect(0, 0, 640, 512) << QRect(50, 193, 586, 315);
    QTest::newRow("left and top off")
        << QRect(-50, 10, 300, 200) << QRect(0, 0, 1280, 1024) << QRect(4, 24, 300, 200);
    QTest::newRow("larger than the screen")
        << QRect(10, 10, 900, 700) << QRect(0, 0, 640, 480) << QRect(4, 24, 632, 452);
    QTest::newRow("inside a second screen")
        << QRect(1300, 100, 586, 315) << QRect(1280, 0, 1280, 1024) << QRect(1300, 100, 586, 315);
    QTest::newRow("frame only off")
        << QRect(0, 0, 100, 100) << QRect(0, 0, 640, 480) << QRect(4, 24, 100, 100);
}

void TestWindows::keptInside() {
    QFETCH(QRect, window);
    QFETCH(QRect, screen);
    QFETCH(QRect, expected);
    QCOMPARE(KeptInside(window, QMargins(4, 24, 4, 4), screen), expected);
}

void TestWindows::accessibleNames_data() {
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("name");
    const QString f1 = u"Form1"_s, f3 = u"Form3"_s;
    QTest::newRow("CD name box") << f1 << "Text2"
                                 << "CD Name";
    QTest::newRow("folder list") << f1 << "Dir1"
                                 << "Path to Search";
    QTest::newRow("folder list's hidden header") << f1 << "Dir1 header"
                                                 << "Folder";
    QTest::newRow("drive list, not its drive") << f1 << "Drive1"
                                               << "Drive";
    QTest::newRow("Import") << f1 << "Command1"
                            << "Import";
    QTest::newRow("Cancel of Form1") << f1 << "Command2"
                                     << "Cancel";
    QTest::newRow("search box") << f3 << "Text1"
                                << "Search String";
    QTest::newRow("Artist") << f3 << "Option1"
                            << "Artist";
    QTest::newRow("Song") << f3 << "Option2"
                          << "Song";
    QTest::newRow("Album") << f3 << "Option3"
                           << "Album";
    QTest::newRow("CD") << f3 << "Option4"
                        << "CD";
    QTest::newRow("Find") << f3 << "Command1"
                          << "Find";
    QTest::newRow("Cancel of Form3") << f3 << "Command2"
                                     << "Cancel";
    QTest::newRow("result list, by its caption") << u"Form2"_s << "LV"
                                                 << "MP3 List -- 1 Entries";
}

void TestWindows::accessibleNames() {
    QFETCH(QString, form);
    QFETCH(QString, control);
    QFETCH(QString, name);
    ScriptedPrompts prompts;
    Program p({u"in/[A] One.mp3"_s});
    p.importFolder(u"in"_s, u"cd"_s);
    QMdiSubWindow* window = p.dialog(form);
    if (form == u"Form2") {
        p.trigger(u"listall_mnu"_s);
        window = p.shown<Form2>().value(0);
    }
    QVERIFY(window);
    const bool header = control.endsWith(u" header");
    QWidget* w = named<QWidget>(window, control.section(u' ', 0, 0));
    QVERIFY(w);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    QVERIFY(a);
    if (header) {
        QAccessibleInterface* list = a;
        a = nullptr;
        for (int c = 0; c < list->childCount() && !a; ++c)
            if (list->child(c)->role() == QAccessible::ColumnHeader)
                a = list->child(c);
        QVERIFY(a);
    }
    QCOMPARE(a->text(QAccessible::Name), name);
}

namespace {

// Every accessible object below a, with a role a user acts on or reads,
// that has no name: "role objectName (class)" for each.
void unnamedControls(QAccessibleInterface* a, QStringList& out, int depth = 0) {
    static const QSet<QAccessible::Role> controls = {
        QAccessible::Window,       QAccessible::Button,       QAccessible::RadioButton,
        QAccessible::CheckBox,     QAccessible::EditableText, QAccessible::ComboBox,
        QAccessible::List,         QAccessible::Tree,         QAccessible::Table,
        QAccessible::ColumnHeader, QAccessible::MenuItem,     QAccessible::PopupMenu,
        QAccessible::PageTab,      QAccessible::SpinBox,      QAccessible::Slider,
        QAccessible::ScrollBar,    QAccessible::ButtonMenu,   QAccessible::ButtonDropDown};
    // A hidden menu item (an unused entry of the recent catalogues) is not
    // offered to anyone; the items of a menu not open now are walked all
    // the same.
    if (const auto* action = a ? qobject_cast<const QAction*>(a->object()) : nullptr;
        action && !action->isVisible())
        return;
    if (!a || depth > 20)
        return;
    if (controls.contains(a->role()) && a->text(QAccessible::Name).trimmed().isEmpty()) {
        const QObject* o = a->object();
        out << u"%1 %2 (%3)"_s.arg(QString::number(a->role(), 16), o ? o->objectName() : QString(),
                                   o ? QString::fromLatin1(o->metaObject()->className())
                                     : QString());
    }
    // The rows of a list are its data; an empty cell is an empty value.
    if (a->role() == QAccessible::Tree || a->role() == QAccessible::List ||
        a->role() == QAccessible::Table) {
        for (int c = 0; c < a->childCount(); ++c)
            if (a->child(c)->role() == QAccessible::ColumnHeader)
                unnamedControls(a->child(c), out, depth + 1);
        return;
    }
    for (int c = 0; c < a->childCount(); ++c)
        unnamedControls(a->child(c), out, depth + 1);
}

} // namespace

void TestWindows::noUnnamedControl() {
    ScriptedPrompts prompts;
    Program p({u"in/[A] One.mp3"_s});
    p.importFolder(u"in"_s, u"cd"_s);
    p.trigger(u"listall_mnu"_s);
    p.trigger(u"search_mnu"_s);
    // The main window and its children, and the popup menus (menus of the
    // menu bar, system menus, the sort menu) that stand as windows of
    // their own.
    QStringList unnamed;
    for (QWidget* w : QApplication::topLevelWidgets())
        unnamedControls(QAccessible::queryAccessibleInterface(w), unnamed);
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u", ")));
}

void TestWindows::keyboardSort_data() {
    QTest::addColumn<bool>("menuKey"); // the menu key, else Shift+F10
    QTest::addColumn<int>("entry");    // 0-based, as the menu lists them
    QTest::addColumn<QStringList>("artists");
    // Rows before: b, A, a, C; sorted as a click on that header sorts.
    QTest::newRow("Shift+F10, Artist") << false << 0 << QStringList{u"A"_s, u"a"_s, u"b"_s, u"C"_s};
    QTest::newRow("Shift+F10, Album") << false << 2 << QStringList{u"b"_s, u"A"_s, u"C"_s, u"a"_s};
    QTest::newRow("menu key, CD") << true << 3 << QStringList{u"C"_s, u"A"_s, u"a"_s, u"b"_s};
}

void TestWindows::keyboardSort() {
    QFETCH(bool, menuKey);
    QFETCH(int, entry);
    QFETCH(QStringList, artists);
    ScriptedPrompts prompts;
    Program p;
    Form2* window = p.main->NewResultWindow();
    fillSortFixture(window);
    QTreeView* lv = window->LV();
    lv->setFocus();
    QVERIFY(QTest::qWaitForWindowActive(p.main.get()));
    if (menuKey) {
        // What the platform sends the focus widget for the menu key.
        QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(1, 1),
                                lv->mapToGlobal(QPoint(1, 1)));
        QApplication::sendEvent(lv, &event);
    } else {
        QTest::keyClick(lv, Qt::Key_F10, Qt::ShiftModifier);
    }
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QVERIFY(menu);
    // The row's own entries first: disabled, as its song has no path (the
    // first line says so); the keys pass over them.
    QStringList entries;
    for (const QAction* a : menu->actions())
        if (!a->isSeparator())
            entries << (a->isEnabled() ? a->text() : u"-"_s);
    QCOMPARE(entries, QStringList({u"-"_s, u"-"_s, u"-"_s, u"Sort by Artist"_s, u"Sort by Song"_s,
                                   u"Sort by Album"_s, u"Sort by CD"_s, u"Sort by File Size"_s,
                                   u"Sort by Folder"_s}));
    for (int i = 0; i <= entry; ++i)
        QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Return);
    QTRY_VERIFY(!menu->isVisible());
    QCOMPARE(column(window, 0), artists);
    QVERIFY(prompts.messages.isEmpty());
}

void TestWindows::systemMenu_data() {
    QTest::addColumn<QString>("form");
    QTest::addColumn<QStringList>("entries"); // shown, "-" where disabled
    QTest::addColumn<int>("key");             // chosen next
    const QStringList fixed{u"Move"_s, u"Close"_s};
    QTest::newRow("import dialog: move") << u"Form1"_s << fixed << int(Qt::Key_M);
    QTest::newRow("search dialog: move") << u"Form3"_s << fixed << int(Qt::Key_M);
    QTest::newRow("result window: maximise")
        << u"Form2"_s << QStringList{u"-Restore"_s, u"Move"_s,     u"Size"_s,
                                     u"Minimize"_s, u"Maximize"_s, u"Close"_s}
        << int(Qt::Key_X);
}

void TestWindows::systemMenu() {
    QFETCH(QString, form);
    QFETCH(QStringList, entries);
    QFETCH(int, key);
    ScriptedPrompts prompts;
    Program p;
    QMdiSubWindow* window = form == u"Form2" ? p.main->NewResultWindow() : p.dialog(form);
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowActive(p.main.get()));
    QCOMPARE(p.main->mdiArea()->activeSubWindow(), window);
    QWidget* focus = QApplication::focusWidget();
    QVERIFY(focus && window->isAncestorOf(focus));

    QTest::keyClick(focus, Qt::Key_Minus, Qt::AltModifier);
    QMenu* menu = window->systemMenu();
    QTRY_VERIFY(menu->isVisible());
    QStringList shown;
    for (const QAction* a : menu->actions())
        if (a->isVisible() && !a->isSeparator())
            shown << (a->isEnabled() ? QString() : u"-"_s) + QString(a->text()).remove(u'&');
    QCOMPARE(shown, entries);

    const QPoint before = window->pos();
    QTest::keyClick(menu, Qt::Key(key));
    QTRY_VERIFY(!menu->isVisible());
    if (key == Qt::Key_X) {
        QVERIFY(window->isMaximized());
    } else {
        // Moving with the arrow keys until Enter.
        QTest::keyClick(window, Qt::Key_Right);
        QTest::keyClick(window, Qt::Key_Down);
        QTest::keyClick(window, Qt::Key_Return);
        const int step = window->keyboardSingleStep();
        QCOMPARE(window->pos(), before + QPoint(step, step));
    }
}

void TestWindows::boxOwner() {
    ScriptedPrompts scripted;
    Program p;
    QtPrompts qt;
    QWidget* owner = nullptr;
    QPoint centre;
    // A cancelled input box, then at once a message box, as after a
    // cancelled fix-up prompt: both belong to the main window and open
    // centred on it, whatever window is active.
    auto answer = [&](bool accept) {
        QTimer::singleShot(0, [&, accept] {
            auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            QVERIFY(box);
            owner = box->parentWidget();
            centre = box->geometry().center();
            accept ? box->accept() : box->reject();
        });
    };
    const QPoint mainCentre = p.main->geometry().center();
    answer(false);
    QCOMPARE(qt.InputBox(u"Prompt"_s, u"Title"_s, u"name.mp3"_s), QString());
    QCOMPARE(owner, p.main.get());
    QVERIFY2((centre - mainCentre).manhattanLength() <= 2, describe(centre));
    owner = nullptr;
    answer(true);
    qt.MsgBox(u"It was not recorded."_s);
    QCOMPARE(owner, p.main.get());
    QVERIFY2((centre - mainCentre).manhattanLength() <= 2, describe(centre));
}

void TestWindows::inputBoxShowsName_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("whole"); // the whole name fits on the screen
    QTest::newRow("a common name") << u"Muddy Waters - Hoochie Coochie Man.mp3"_s << true;
    QTest::newRow("a short name") << u"x.mp3"_s << true;
    QTest::newRow("longer than the screen") << QString(400, u'W') + u".mp3"_s << false;
}

void TestWindows::inputBoxShowsName() {
    QFETCH(QString, name);
    QFETCH(bool, whole);
    ScriptedPrompts scripted;
    Program p;
    QtPrompts qt;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        QVERIFY(box);
        // Closed whatever the checks find, so that the test goes on.
        const auto close = qScopeGuard([box] { box->reject(); });
        auto* edit = box->findChild<QLineEdit*>();
        QVERIFY(edit);
        QVERIFY(box->frameGeometry().width() <= box->screen()->availableGeometry().width());
        // Wide enough for its whole title in a large title bar font, with
        // room for a title bar's icon and buttons beside it.
        QFont title = box->font();
        title.setBold(true);
        title.setPointSizeF(title.pointSizeF() * 1.2);
        const int bar = box->style()->pixelMetric(QStyle::PM_TitleBarHeight);
        QVERIFY2(box->width() >=
                     QFontMetrics(title).horizontalAdvance(box->windowTitle()) + 5 * bar,
                 describe(box->geometry()));
        // Shown selected, the text starts in view from its first character
        // (a line edit scrolls its text as it paints).
        QCOMPARE(edit->selectedText(), name);
        const QPoint textStart(edit->contentsRect().left() + 3, edit->height() / 2);
        edit->grab();
        QCOMPARE(edit->cursorPositionAt(textStart), 0);
        if (whole) {
            // And its end is in view with it.
            edit->end(false);
            edit->grab();
            QCOMPARE(edit->cursorPositionAt(textStart), 0);
        }
    });
    QCOMPARE(
        qt.InputBox(u"Missing \"]\" in filename. Please fix!"_s, u"ERROR in Filename!"_s, name),
        QString());
}

// Utilities > Record File Sizes and Other Audio Files: checkable, kept in
// the settings file, and read by the next import; off, an import stores what
// it always has.
void TestWindows::importOptions() {
    ScriptedPrompts prompts;
    Program p({u"music/[A] Big.mp3"_s, u"music/[B] Small.FLAC"_s, u"music/[C] Empty.ogg"_s,
               u"music/[D] Skipped.wav"_s});
    QVERIFY(QFile::resize(p.folder() + u"/music/[A] Big.mp3"_s, 4'200'000));
    QVERIFY(QFile::resize(p.folder() + u"/music/[B] Small.FLAC"_s, 999));
    const auto restore = qScopeGuard([] {
        Settings settings;
        settings.setOption(Option::RecordFileSizes, false);
        settings.setOption(Option::OtherAudioFiles, false);
    });
    auto* sizes = named<QAction>(p.main.get(), u"filesizes_mnu"_s);
    auto* other = named<QAction>(p.main.get(), u"otheraudio_mnu"_s);
    QVERIFY(sizes && other);
    QVERIFY(sizes->isCheckable() && other->isCheckable());
    QVERIFY(!sizes->isChecked() && !other->isChecked());
    auto import = [&](const QString& cd) {
        p.trigger(u"import_mnu"_s);
        named<FolderList>(p.form1(), u"Dir1"_s)->setPath(QDir(p.folder()).filePath(u"music"_s));
        QLineEdit* name = named<QLineEdit>(p.form1(), u"Text2"_s);
        name->setText(cd);
        click(p.form1(), u"Command1"_s);
    };

    import(u"Off"_s);
    Form2* result = p.main->importResultWindow();
    QVERIFY(result);
    QCOMPARE(rows(result), QStringList{u"A|Big| |Off"_s});
    QCOMPARE(column(result, 4), QStringList{QString()});

    sizes->trigger();
    other->trigger();
    QVERIFY(Settings().option(Option::RecordFileSizes));
    QVERIFY(Settings().option(Option::OtherAudioFiles));
    import(u"On"_s);
    result->LV_ColumnClick(5); // File Size
    QCOMPARE(rows(result), (QStringList{u"A|Big| |Off"_s, u"C|Empty| |On"_s, u"B|Small| |On"_s,
                                        u"A|Big| |On"_s}));
    QStringList shownSizes;
    for (int r = 0; r < result->model()->rowCount(); ++r)
        shownSizes << result->model()->index(r, 4).data().toString();
    QCOMPARE(shownSizes, (QStringList{QString(), u"0 bytes"_s, u"999 bytes"_s, u"4.2 MB"_s}));
}

QTEST_MAIN(TestWindows)
#include "test_windows.moc"
