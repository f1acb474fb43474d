// The windows' fit and keyboard: sizes after Cascade and Tile and at first,
// columns after a maximise and a tile, rows that hold whole letters, access
// keys, arrow keys on buttons, the folder tree's focus, the CDs window's
// order, the message of an import that recorded nothing, a fixed dialog
// never maximised, and paths that break only between their components.

#include "cdswindow.h"
#include "dialogkeys.h"
#include "filelists.h"
#include "form1.h"
#include "form2.h"
#include "form3.h"
#include "listrows.h"
#include "mdiparent.h"
#include "qtprompts.h"
#include "resultmodel.h"
#include "settings.h"
#include "twips.h"

#include "programfixture.h"
#include "testsupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTextLayout>
#include <QTimer>
#include <QTreeView>
#include <QtTest>

using namespace plinkard;
using namespace plinkard::test;
using namespace Qt::Literals::StringLiterals;

namespace {

QByteArray describe(QRect r) {
    return QByteArray::number(r.x()) + ',' + QByteArray::number(r.y()) + ' ' +
           QByteArray::number(r.width()) + 'x' + QByteArray::number(r.height());
}

// Songs with texts of many lengths, so that the columns want different
// widths.
QStringList someSongs() {
    return {u"music/[Édith Piaf] La Vie en rose, enregistrement original de 1947.mp3"_s,
            u"music/[Åsa Jinder] Gjpqy Ångström.mp3"_s, u"music/[Çelik] Égoïste.mp3"_s};
}

// Each visible control's caption with an access key: labels that name a
// control, buttons, options.
QStringList captions(QWidget* window) {
    QStringList out;
    for (QLabel* label : window->findChildren<QLabel*>())
        if (label->isVisibleTo(window) && label->buddy())
            out << label->text();
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>())
        if (button->isVisibleTo(window) && !button->text().isEmpty())
            out << button->text();
    return out;
}

} // namespace

class TestWindowFit : public QObject {
    Q_OBJECT
    ScopedConfigHome m_config;

private Q_SLOTS:
    void init() { QFile::remove(Settings().fileName()); }
    void cascadeAndTile();
    void firstSize_data();
    void firstSize();
    void columnsAfterClear();
    void wholeLetters();
    void accessKeys_data();
    void accessKeys();
    void boxAccessKeys();
    void accessKeyPressed();
    void arrowKeysOnButtons();
    void folderTreeFocus();
    void cdsOrder();
    void nothingRecorded_data();
    void nothingRecorded();
    void fixedDialogNeverMaximised();
    void unbrokenPaths();
};

// Cascaded windows keep the size they opened at, wherever they were
// maximised; tiled ones fill their tiles and fit their columns to them.
void TestWindowFit::cascadeAndTile() {
    ScriptedPrompts prompts;
    Program p(someSongs(), {{u"music"_s, u"cd"_s}});
    p.main->resize(1200, 800);
    p.form1()->hide();
    for (int i = 0; i < 3; ++i)
        p.trigger(u"listall_mnu"_s);
    const QList<Form2*> windows = p.shown<Form2>();
    QCOMPARE(windows.size(), 3);
    QList<QSize> opened;
    for (Form2* w : windows)
        opened << w->size();
    p.trigger(u"cds_mnu"_s);
    CdsWindow* cds = p.shown<CdsWindow>().value(0);
    QVERIFY(cds);
    // Opened with every button whole.
    for (QPushButton* button : cds->findChildren<QPushButton*>())
        QVERIFY2(cds->contentsRect().contains(QRect(button->mapTo(cds, QPoint()), button->size())),
                 qPrintable(button->text()));
    windows.last()->showMaximized();
    QVERIFY(QTest::qWaitForWindowExposed(p.main.get()));

    QMenu* menu = p.main->findChild<QMenu*>(u"window_mnu"_s);
    Q_EMIT menu->aboutToShow();
    p.trigger(u"cascade_mnu"_s);
    const QRect area = p.main->mdiArea()->viewport()->rect();
    for (int i = 0; i < 3; ++i) {
        Form2* w = windows[i];
        QVERIFY2(!w->isMaximized(), QByteArray::number(i));
        QCOMPARE(w->size(), opened[i]);
        QTreeView* lv = w->LV();
        QVERIFY2(lv->viewport()->height() >= 3 * lv->sizeHintForRow(0), describe(w->geometry()));
    }
    // The CDs window, laid out, at its layout's size: its rows in view.
    QVERIFY2(cds->list()->viewport()->height() >= 3 * cds->list()->sizeHintForRow(0),
             describe(cds->geometry()));

    Q_EMIT menu->aboutToShow();
    p.trigger(u"tile_mnu"_s);
    int covered = 0;
    covered += cds->width() * cds->height();
    for (Form2* w : windows) {
        QVERIFY2(area.contains(w->geometry()), describe(w->geometry()));
        covered += w->width() * w->height();
        for (QMdiSubWindow* other : p.main->mdiArea()->subWindowList())
            QVERIFY(other == w || !other->isVisible() ||
                    !other->geometry().intersects(w->geometry()));
        QHeaderView* header = w->LV()->header();
        QVERIFY(header->length() <= w->LV()->viewport()->width());
        for (int c = 0; c < header->count(); ++c)
            QVERIFY(header->sectionSize(c) >= header->sectionSizeHint(c));
    }
    // The tiles fill the area, less rounding.
    QVERIFY2(covered >= area.width() * area.height() * 95 / 100,
             qPrintable(u"%1 of %2"_s.arg(covered).arg(area.width() * area.height())));
}

void TestWindowFit::firstSize_data() {
    QTest::addColumn<QSize>("frame"); // the main window's size
    QTest::newRow("large frame") << QSize(1400, 900);
    QTest::newRow("small frame") << QSize(420, 320);
}

// A new result window opens as wide as its columns' texts need and as tall
// as its rows, as far as the frame's free area reaches; never smaller than
// its designed size where that fits, nor than placing it left it.
void TestWindowFit::firstSize() {
    QFETCH(QSize, frame);
    ScriptedPrompts prompts;
    Program p(someSongs(), {{u"music"_s, u"a long CD name, Disc One of Three"_s}});
    p.main->resize(frame);
    p.form1()->hide();
    p.trigger(u"listall_mnu"_s);
    Form2* w = p.shown<Form2>().last();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    const QRect area = p.main->mdiArea()->viewport()->rect();
    QVERIFY2(area.contains(w->geometry()), describe(w->geometry()) + " in " + describe(area));
    const QSize designed = TwipsSize(6585, 4080).grownBy(w->contentsMargins());
    QHeaderView* header = w->LV()->header();
    const QFontMetrics metrics(w->LV()->font());
    if (designed.width() <= area.width() && designed.height() <= area.height()) {
        QVERIFY(w->width() >= designed.width() && w->height() >= designed.height());
        // Every text whole, every row in view.
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < w->model()->rowCount(); ++r)
                QVERIFY2(header->sectionSize(c) >=
                             metrics.horizontalAdvance(w->model()->text(r, c)),
                         qPrintable(w->model()->text(r, c)));
        QVERIFY(w->width() > designed.width());
        QVERIFY(w->LV()->viewport()->height() >=
                w->model()->rowCount() * w->LV()->sizeHintForRow(0));
    } else {
        // Made smaller to fit, as placing it does; columns share the room.
        QVERIFY(w->width() <= area.width() && w->height() <= area.height());
        QVERIFY(header->length() <= w->LV()->viewport()->width() || header->length() == [&] {
            int least = 0;
            for (int c = 0; c < header->count(); ++c)
                least += header->sectionSizeHint(c);
            return least;
        }());
    }
}

// A window emptied for a new listing (the import result window) fits its
// columns to what the new listing brings: the reset of its rows is no
// sizing by hand.
void TestWindowFit::columnsAfterClear() {
    ScriptedPrompts prompts;
    Program p;
    p.main->resize(1200, 800);
    Form2* w = p.main->NewResultWindow();
    auto fill = [&](const QString& song) {
        w->BeginAppend();
        for (int r = 0; r < 20; ++r)
            w->SetSubItem(w->ListItemsAdd(u"A"_s), 1, song);
        w->EndAppend();
    };
    fill(QString(80, u'W'));
    QHeaderView* header = w->LV()->header();
    const int wide = header->sectionSize(1);
    w->Clear();
    const QString medium(20, u'W');
    fill(medium);
    const int now = header->sectionSize(1);
    QVERIFY2(now < wide / 2 && now >= QFontMetrics(w->LV()->font()).horizontalAdvance(medium),
             qPrintable(u"%1 after %2"_s.arg(now).arg(wide)));
}

// Rows as tall as accented capitals and descenders need, in the result
// windows, the CDs window and the folder list; the ink of "ÉÅÇ" and "gjpqy"
// stays clear of the row's edges.
void TestWindowFit::wholeLetters() {
    ScriptedPrompts prompts;
    Program p({u"music/[ÉÅÇ] gjpqy.mp3"_s}, {{u"music"_s, u"ÉÅÇ gjpqy"_s}});
    p.trigger(u"listall_mnu"_s);
    Form2* w = p.shown<Form2>().last();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QTreeView* lv = w->LV();
    const QFont font = lv->font();
    const QFontMetrics metrics(font);
    const QRect tall = metrics.tightBoundingRect(u"ÉÅÇ"_s);
    const QRect deep = metrics.tightBoundingRect(u"gjpqy"_s);
    // The line is centred in the row: its ascent and descent each grow by
    // as much as the letters pass them.
    const int over = std::max({0, -tall.top() - metrics.ascent(),
                               std::max(tall.bottom(), deep.bottom()) + 1 - metrics.descent()});
    const int row = lv->visualRect(w->model()->index(0, 0)).height();
    QVERIFY2(row >= metrics.height() + 2 * over,
             qPrintable(u"row %1, line %2, over %3"_s.arg(row).arg(metrics.height()).arg(over)));
    QCOMPARE(row, WholeLettersRowHeight(font));

    // No ink on the first or last line of pixels of the row.
    lv->clearSelection();
    lv->setCurrentIndex({});
    const QRect cells =
        lv->visualRect(w->model()->index(0, 0)).united(lv->visualRect(w->model()->index(0, 1)));
    const QImage image = lv->viewport()->grab(cells).toImage();
    auto ink = [&](int y) {
        int dark = 0;
        for (int x = 0; x < image.width(); ++x)
            dark += qGray(image.pixel(x, y)) < 160;
        return dark;
    };
    QCOMPARE(ink(0), 0);
    QCOMPARE(ink(image.height() - 1), 0);
    QVERIFY(ink(image.height() / 2) > 0);

    p.trigger(u"cds_mnu"_s);
    auto* cds = p.shown<CdsWindow>().value(0);
    QVERIFY(cds);
    QCOMPARE(cds->list()->visualRect(cds->list()->model()->index(0, 0)).height(),
             WholeLettersRowHeight(cds->list()->font()));
    auto* tree = p.form1()->findChild<FolderList*>(u"Dir1"_s);
    QVERIFY(tree);
    QVERIFY(tree->visualItemRect(tree->topLevelItem(0)).height() >=
            WholeLettersRowHeight(tree->font()));
}

void TestWindowFit::accessKeys_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("kept"); // keys kept free for commands to come
    QTest::newRow("import dialog") << u"Form1"_s << QString();
    QTest::newRow("search dialog") << u"Form3"_s << QString();
    QTest::newRow("CDs window") << u"CdsWindow"_s << QString(); // D: Up&date…
    QTest::newRow("CD properties") << u"CdProperties"_s << QString();
}

// Every label, button and option of a child window has an access key, none
// twice and none of the menu bar's, which stay live inside the window.
void TestWindowFit::accessKeys() {
    QFETCH(QString, window);
    QFETCH(QString, kept);
    ScriptedPrompts prompts;
    Program p(someSongs(), {{u"music"_s, u"cd"_s}});
    QWidget* w = nullptr;
    if (window == u"Form1")
        w = p.form1();
    else if (window == u"Form3")
        w = p.dialog(window);
    else {
        p.trigger(u"cds_mnu"_s);
        w = p.shown<CdsWindow>().value(0);
        if (w && window == u"CdProperties") {
            w->findChild<QPushButton*>(u"Properties"_s)->click();
            w = w->findChild<QDialog*>(u"CdProperties"_s);
        }
    }
    QVERIFY(w);
    const QStringList texts = captions(w);
    QVERIFY(texts.size() >= 3);
    QString keys;
    for (const QString& text : texts) {
        const QChar key = AccessKey(text);
        QVERIFY2(!key.isNull(), qPrintable(text));
        QVERIFY2(!keys.contains(key), qPrintable(text));
        QVERIFY2(!QString::fromUtf16(MenuBarKeys).contains(key), qPrintable(text));
        QVERIFY2(!kept.contains(key), qPrintable(text));
        keys += key;
    }
    // The menu bar's own keys are those.
    QString menuKeys;
    for (QAction* menu : p.main->menuBar()->actions())
        menuKeys += AccessKey(menu->text());
    QCOMPARE(menuKeys, QString::fromUtf16(MenuBarKeys));
}

// The boxes: the guard's choice, a confirmation, the fix-up prompt (an input
// box) and a message, each button and the prompt with a key of its own; a
// caption's own key (the guard's "Up&date…" to come) is kept.
void TestWindowFit::boxAccessKeys() {
    QCOMPARE(WithAccessKeys({u"Add"_s, u"Replace"_s, u"Cancel"_s}),
             QStringList({u"&Add"_s, u"&Replace"_s, u"&Cancel"_s}));
    QCOMPARE(WithAccessKeys({u"Add"_s, u"Up&date…"_s, u"Replace"_s, u"Cancel"_s}),
             QStringList({u"&Add"_s, u"Up&date…"_s, u"&Replace"_s, u"&Cancel"_s}));
    QCOMPARE(WithAccessKeys({u"Remove"_s, u"Rename"_s, u"Cancel"_s}),
             QStringList({u"&Remove"_s, u"R&ename"_s, u"&Cancel"_s}));
    QCOMPARE(WithAccessKeys({u"The file \"x.mp3\": name?"_s}, u"OC"_s),
             QStringList({u"&The file \"x.mp3\": name?"_s}));

    QtPrompts qt;
    QStringList seen;
    auto look = [&] {
        QTimer::singleShot(0, [&] {
            QWidget* box = QApplication::activeModalWidget();
            QVERIFY(box);
            seen = captions(box);
            if (auto* input = qobject_cast<QDialog*>(box))
                input->reject();
        });
    };
    look();
    qt.Choice(u"The CD \"cd\" already has 2 songs."_s, {u"Add"_s, u"Replace"_s, u"Cancel"_s}, 2);
    QCOMPARE(seen, QStringList({u"&Add"_s, u"&Replace"_s, u"&Cancel"_s}));
    look();
    qt.InputBox(u"Name the song"_s, u"Fix-up"_s, u"x"_s);
    seen.sort();
    QCOMPARE(seen, QStringList({u"&Cancel"_s, u"&Name the song"_s, u"&OK"_s}));
    look();
    qt.MsgBox(u"Done."_s);
    QCOMPARE(seen, QStringList({u"&OK"_s}));
}

// Alt with a label's key takes the focus to the control it names; with a
// button's key, presses it.
void TestWindowFit::accessKeyPressed() {
    ScriptedPrompts prompts;
    Program p;
    Form1* dialog = p.form1();
    QVERIFY(QTest::qWaitForWindowActive(p.main.get()));
    dialog->findChild<QPushButton*>(u"Command1"_s)->setFocus();
    QTest::keyClick(dialog->widget(), Qt::Key_N, Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget(), dialog->findChild<QLineEdit*>(u"Text2"_s));
    QTest::keyClick(dialog->widget(), Qt::Key_C, Qt::AltModifier);
    QTRY_VERIFY(!dialog->isVisible()); // Cancel hides it, after showing the press
}

// Arrow keys on a push button leave the focus where it is; on an option
// button they still move among the options.
void TestWindowFit::arrowKeysOnButtons() {
    ScriptedPrompts prompts;
    Program p;
    QVERIFY(QTest::qWaitForWindowActive(p.main.get()));
    auto* import = p.form1()->findChild<QPushButton*>(u"Command1"_s);
    import->setFocus();
    for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Up, Qt::Key_Left, Qt::Key_Right}) {
        QTest::keyClick(import, key);
        QCOMPARE(QApplication::focusWidget(), import);
    }
    auto* search = qobject_cast<Form3*>(p.dialog(u"Form3"_s));
    QVERIFY(search);
    auto* find = search->findChild<QPushButton*>(u"Command1"_s);
    find->setFocus();
    QTest::keyClick(find, Qt::Key_Left);
    QCOMPARE(QApplication::focusWidget(), find);
    search->option(1)->setFocus();
    QTest::keyClick(search->option(1), Qt::Key_Right);
    QCOMPARE(QApplication::focusWidget(), search->option(2));
}

// The folder tree's highlighted folder shows whether the tree has the focus.
void TestWindowFit::folderTreeFocus() {
    ScriptedPrompts prompts;
    Program p;
    QVERIFY(QTest::qWaitForWindowActive(p.main.get()));
    auto* tree = p.form1()->findChild<FolderList*>(u"Dir1"_s);
    auto* import = p.form1()->findChild<QPushButton*>(u"Command1"_s);
    import->setFocus();
    const QColor without = tree->palette().color(QPalette::Active, QPalette::Highlight);
    tree->setFocus(Qt::TabFocusReason);
    QVERIFY(tree->hasFocus());
    const QColor with = tree->palette().color(QPalette::Active, QPalette::Highlight);
    QCOMPARE(with, QApplication::palette(tree).color(QPalette::Active, QPalette::Highlight));
    QVERIFY(with != without);
    import->setFocus();
    QCOMPARE(tree->palette().color(QPalette::Active, QPalette::Highlight), without);
}

// A clicked header of the CDs window sorts the names as a result window
// does (the locale's order, letter case and accents a lesser difference),
// not in the byte order of the names.
void TestWindowFit::cdsOrder() {
    ScriptedPrompts prompts;
    Program p({u"a/[A] One.mp3"_s, u"b/[B] Two.mp3"_s, u"c/[C] Three.mp3"_s},
              {{u"a"_s, u"Summer 2003"_s}, {u"b"_s, u"Ångström Disc"_s}, {u"c"_s, u"apple"_s}});
    p.trigger(u"cds_mnu"_s);
    auto* cds = p.shown<CdsWindow>().value(0);
    QVERIFY(cds);
    auto names = [&] {
        QStringList out;
        for (int r = 0; r < cds->list()->model()->rowCount(); ++r)
            out << cds->list()->model()->index(r, 0).data().toString();
        return out;
    };
    const QStringList collated{u"Ångström Disc"_s, u"apple"_s, u"Summer 2003"_s};
    QCOMPARE(names(), collated);
    QHeaderView* header = cds->list()->header();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(0) + 5, header->height() / 2));
    QCOMPARE(names(), QStringList(collated.rbegin(), collated.rend()));

    // The Duplicates window is a result window: the same order.
    Form2* list = p.main->NewResultWindow();
    for (const QString& cd : {u"Summer 2003"_s, u"apple"_s, u"Ångström Disc"_s}) {
        const int row = list->ListItemsAdd(u"x"_s);
        list->SetSubItem(row, 3, cd);
    }
    list->LV_ColumnClick(4);
    QStringList shown;
    for (int r = 0; r < 3; ++r)
        shown << list->model()->text(r, 3);
    QCOMPARE(shown, collated);
}

void TestWindowFit::nothingRecorded_data() {
    QTest::addColumn<bool>("songsBefore");
    QTest::newRow("into a catalogue with songs") << true;
    QTest::newRow("into an empty catalogue") << false;
}

// An import of a folder without songs says so, naming the folder, in the
// one report box, before the import result window shows the catalogue.
void TestWindowFit::nothingRecorded() {
    QFETCH(bool, songsBefore);
    ScriptedPrompts prompts;
    Program p(songsBefore ? someSongs() : QStringList{},
              songsBefore ? QList<QPair<QString, QString>>{{u"music"_s, u"cd"_s}}
                          : QList<QPair<QString, QString>>{});
    const QString empty = QDir(p.folder()).filePath(u"empty"_s);
    QVERIFY(QDir().mkpath(empty + u"/sub"_s));
    auto* tree = p.form1()->findChild<FolderList*>(u"Dir1"_s);
    tree->setPath(empty);
    p.form1()->findChild<QLineEdit*>(u"Text2"_s)->setText(u"new cd"_s);
    // Notes whether the result window was on screen at the first box.
    struct Watching : ScriptedPrompts {
        std::function<void()> atBox;
        void MsgBox(const QString& text) override {
            if (messages.isEmpty())
                atBox();
            ScriptedPrompts::MsgBox(text);
        }
    } acting;
    bool windowShownFirst = false;
    acting.atBox = [&] { windowShownFirst = p.main->importResultWindow() != nullptr; };
    QTest::mouseClick(p.form1()->findChild<QPushButton*>(u"Command1"_s), Qt::LeftButton);
    QStringList expected{
        u"No songs were found in %1; nothing was recorded."_s.arg(QDir::toNativeSeparators(empty))};
    if (!songsBefore)
        expected << u"Not Matches Found!"_s;
    QCOMPARE(acting.messages, expected);
    QVERIFY(!windowShownFirst);
    Form2* result = p.main->importResultWindow();
    QVERIFY(result);
    QCOMPARE(result->model()->rowCount(), songsBefore ? 3 : 0);
}

// A fixed dialog activated after a maximised window is not maximised (the
// area would draw it without its frame over the others), and offers no
// maximise in its system menu.
void TestWindowFit::fixedDialogNeverMaximised() {
    ScriptedPrompts prompts;
    Program p;
    p.form1()->hide();
    p.trigger(u"listall_mnu"_s);
    Form2* list = p.shown<Form2>().last();
    list->showMaximized();
    const QSize fixed = p.form1()->size();
    p.trigger(u"import_mnu"_s);
    QTRY_VERIFY(!p.form1()->isMaximized());
    QCOMPARE(p.form1()->size(), fixed);
    QVERIFY(!(p.form1()->windowFlags() & Qt::WindowMaximizeButtonHint));
    for (QAction* action : p.form1()->systemMenu()->actions())
        QVERIFY2(!action->isVisible() || !action->text().contains(u"Ma&ximize"_s),
                 qPrintable(action->text()));
    // A double click on its title leaves it as it is.
    QTest::mouseDClick(p.form1(), Qt::LeftButton, {}, QPoint(p.form1()->width() / 2, 8));
    QCoreApplication::processEvents();
    QVERIFY(!p.form1()->isMaximized());
}

// A path in a message breaks lines only after its separators: laid out in
// a narrow box, every line but the last of a path ends at a "/".
void TestWindowFit::unbrokenPaths() {
    const QString path = u"/home/user/My Music/Rock-and-Roll Hits/Summer 2003 Live"_s;
    const QString shown = UnbrokenPaths(u"Skipped the folder \"%1\": no access."_s.arg(path));
    QString visible = shown;
    visible.remove(QChar(0x200B)).remove(QChar(0x2060)).replace(QChar(0x00A0), u' ');
    QCOMPARE(visible, u"Skipped the folder \"%1\": no access."_s.arg(path));
    QCOMPARE(UnbrokenPaths(u"Not a path: \"Rock and Roll\"."_s),
             u"Not a path: \"Rock and Roll\"."_s);
    // A file's name alone, in quotes, is one component.
    QCOMPARE(UnbrokenPaths(u"kept as \"mpeg3-jet.mdb\"."_s), u"kept as \"mpeg3-\u2060jet.mdb\"."_s);
    // Without quotes: up to the punctuation after its last component.
    QCOMPARE(UnbrokenPaths(u"No songs in /a b/c d; none, so."_s),
             u"No songs in /\u200Ba\u00A0b/\u200Bc\u00A0d; none, so."_s);
    QCOMPARE(UnbrokenPaths(u"In /a b.\n/c d\nand/or"_s),
             u"In /\u200Ba\u00A0b.\n/\u200Bc\u00A0d\nand/or"_s);

    const qsizetype start = shown.indexOf(u'"') + 1;
    const qsizetype end = shown.lastIndexOf(u'"');
    QTextLayout layout(shown, QApplication::font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(
            QFontMetrics(QApplication::font()).horizontalAdvance(u"Rock-and-Roll Hits/"_s) + 4);
        ++lines;
        const qsizetype next = line.textStart() + line.textLength();
        if (next > start && next < end) {
            QString ending = shown.mid(line.textStart(), line.textLength());
            ending.remove(QChar(0x200B));
            QVERIFY2(ending.endsWith(u'/'), qPrintable(ending));
        }
    }
    layout.endLayout();
    QVERIFY(lines > 3);
}

QTEST_MAIN(TestWindowFit)
#include "test_windowfit.moc"
