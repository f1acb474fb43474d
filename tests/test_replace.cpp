// Replacing a CD: what it leaves equals a removal followed by an import,
// album rows included; the refusals; and a failure or a stop anywhere
// leaves the catalogue as it was.
#include "derivedtexts.h"
#include "listsongs.h"
#include "scanner.h"
#include "scansupport.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace plinkard;
using namespace plinkard::test;
using namespace Qt::StringLiterals;

namespace {

const QString Cd = u"Disc X"_s;

// The songs a search for the CD's name finds.
std::vector<QStringList> found() {
    return FoundOnCd(Cd);
}

} // namespace

class TestReplace : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void equalsRemoveThenImport_data();
    void equalsRemoveThenImport();
    void repeatedReplaceKeepsAlbumRows();
    void refusals_data();
    void refusals();
    void readOnlyRefusedBeforeReading();
    void failuresChangeNothing_data();
    void failuresChangeNothing();
};

void TestReplace::equalsRemoveThenImport_data() {
    QTest::addColumn<bool>("uniqueAlbums");
    QTest::addColumn<QStringList>("before"); // the CD's tree before; empty: no such CD
    QTest::addColumn<QStringList>("other");  // another CD's, imported after it
    QTest::addColumn<QStringList>("after");  // the tree the CD is replaced with

    const QStringList before{u"[A] One.mp3"_s, u"Live/[B] Two.mp3"_s, u"Live/Deep/[C] Three.mp3"_s,
                             u"Rock/[D] Four.mp3"_s};
    const QStringList other{u"Live/[O] Other.mp3"_s, u"Blues/[O] Blue.mp3"_s};
    const QStringList after{u"[N] Top.mp3"_s, u"Blues/[N] Blue.mp3"_s, u"Live/[N] Live.mp3"_s,
                            u"New/[N] New.mp3"_s, u"New/Live/[N] Deeper.mp3"_s};
    QTest::newRow("the same tree") << false << before << other << before;
    QTest::newRow("album names another CD has") << false << before << other << after;
    QTest::newRow("album names another CD has, names unique") << true << before << other << after;
    // The fix-up prompt answers Cancel: the rest of A is skipped.
    QTest::newRow("empty folders, a skipped branch")
        << false << before << other
        << QStringList{u"Empty/"_s,          u"A/[A] a.mp3"_s, u"A/bad.mp3"_s,
                       u"A/Sub/[S] s.mp3"_s, u"B/[B] b.mp3"_s, u"B/Empty/"_s};
    QTest::newRow("a CD without songs yet") << false << QStringList{} << other << after;
}

void TestReplace::equalsRemoveThenImport() {
    QFETCH(bool, uniqueAlbums);
    QFETCH(QStringList, before);
    QFETCH(QStringList, other);
    QFETCH(QStringList, after);
    QTemporaryDir trees;
    for (const char* name : {"before", "other", "after"})
        QVERIFY(QDir().mkpath(trees.filePath(QString::fromLatin1(name))));
    QVERIFY(MakeTree(trees.filePath(u"before"_s), before));
    QVERIFY(MakeTree(trees.filePath(u"other"_s), other));
    QVERIFY(MakeTree(trees.filePath(u"after"_s), after));
    ScriptedPrompts prompts;

    TempCatalog replaced(uniqueAlbums);
    if (!before.isEmpty())
        ImportCd(Cd, trees.filePath(u"before"_s));
    ImportCd(u"Other"_s, trees.filePath(u"other"_s));
    CatalogDb.Close();
    const QString removedFile = replaced.dir.filePath(u"removed.mdb"_s);
    QVERIFY(QFile::copy(replaced.path, removedFile));

    OpenCatalogFile(removedFile);
    if (!before.isEmpty())
        RemoveCd(Cd);
    RecordingReport importReport;
    CurrentAlbum = QString();
    ScanFolder(Cd, trees.filePath(u"after"_s), &importReport);
    UpdateSearchIndex(CatalogDb);
    const std::vector<QStringList> expected = CatalogContents();
    const std::vector<QStringList> expectedFound = found();
    CatalogDb.Close();

    OpenCatalogFile(replaced.path);
    prompts.choices = {true}; // when asked about far fewer songs
    RecordingReport replaceReport;
    const ReplaceOutcome outcome = ReplaceCd(Cd, trees.filePath(u"after"_s), &replaceReport);

    QVERIFY(outcome.replaced);
    QCOMPARE(CatalogContents(), expected);
    // The search index follows in the same transaction.
    QCOMPARE(VerifySearchIndex(CatalogDb), QStringList());
    QCOMPARE(found(), expectedFound);
    QCOMPARE(outcome.rows.songs, Count(u"Song WHERE CD_Location = 'Disc X'"_s));
    QCOMPARE(outcome.rows.removed.songs, before.size());
    QCOMPARE(replaceReport.skippedBelow(trees.filePath(u"after"_s)),
             importReport.skippedBelow(trees.filePath(u"after"_s)));
    QCOMPARE(Rows(u"SELECT name FROM temp.sqlite_master"_s), std::vector<QStringList>{});
}

// Each replace with the same tree leaves the album rows the first import
// made, no more.
void TestReplace::repeatedReplaceKeepsAlbumRows() {
    QTemporaryDir tree;
    QVERIFY(MakeTree(tree.path(),
                     {u"[A] a.mp3"_s, u"A/[B] b.mp3"_s, u"A/B/[C] c.mp3"_s, u"C/[D] d.mp3"_s}));
    TempCatalog catalog;
    ImportCd(Cd, tree.path());
    const std::vector<QStringList> first =
        Rows(u"SELECT COUNT(*), (SELECT COUNT(*) FROM Song), (SELECT COUNT(*) FROM "
             u"Song_With_Album) FROM Album"_s);
    QCOMPARE(first, (std::vector<QStringList>{{u"3"_s, u"4"_s, u"3"_s}}));
    for (int i = 0; i < 4; ++i) {
        QVERIFY(ReplaceCd(Cd, tree.path()).replaced);
        QCOMPARE(Rows(u"SELECT COUNT(*), (SELECT COUNT(*) FROM Song), (SELECT COUNT(*) FROM "
                      u"Song_With_Album) FROM Album"_s),
                 first);
    }
}

void TestReplace::refusals_data() {
    // The CD has 4 songs.
    QTest::addColumn<QStringList>("tree");
    QTest::addColumn<QList<bool>>("answers"); // to the question about fewer songs
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("replaced");
    QTest::addColumn<QString>("thrown"); // part of the failure's message; empty: none

    QTest::newRow("no songs") << QStringList{u"cover.jpg"_s, u"Sub/notes.txt"_s, u"Empty/"_s}
                              << QList<bool>{} << false << false
                              << u"holds no song that could be imported, so the CD \"Disc X\" was "
                                 u"not replaced: its 4 songs stay as they were."_s;
    QTest::newRow("only names given up below the top")
        << QStringList{u"Sub/bad.mp3"_s} << QList<bool>{} << false << false
        << u"holds no song that could be imported"_s;
    QTest::newRow("fewer than half, no")
        << QStringList{u"[A] a.mp3"_s} << QList<bool>{false} << true << false << QString();
    QTest::newRow("fewer than half, yes")
        << QStringList{u"[A] a.mp3"_s} << QList<bool>{true} << true << true << QString();
    QTest::newRow("half") << QStringList{u"[A] a.mp3"_s, u"S/[B] b.mp3"_s} << QList<bool>{} << false
                          << true << QString();
}

void TestReplace::refusals() {
    QFETCH(QStringList, tree);
    QFETCH(QList<bool>, answers);
    QFETCH(bool, asked);
    QFETCH(bool, replaced);
    QFETCH(QString, thrown);
    QTemporaryDir trees;
    QVERIFY(MakeTree(trees.path(), {u"old/[O] 1.mp3"_s, u"old/[O] 2.mp3"_s, u"old/S/[O] 3.mp3"_s,
                                    u"old/S/[O] 4.mp3"_s}));
    QVERIFY(QDir().mkpath(trees.filePath(u"new"_s)));
    QVERIFY(MakeTree(trees.filePath(u"new"_s), tree));
    TempCatalog catalog;
    ImportCd(Cd, trees.filePath(u"old"_s));
    const std::vector<QStringList> before = CatalogContents();
    ScriptedPrompts prompts;
    prompts.choices.assign(answers.begin(), answers.end());

    QString failure;
    ReplaceOutcome outcome;
    try {
        outcome = ReplaceCd(Cd, trees.filePath(u"new"_s));
    } catch (const Error& e) {
        failure = e.message();
    }

    QVERIFY2(thrown.isEmpty() ? failure.isEmpty() : failure.contains(thrown), qPrintable(failure));
    if (!thrown.isEmpty())
        QVERIFY2(failure.contains(QDir::toNativeSeparators(trees.filePath(u"new"_s))) &&
                     failure.contains(u"remove it instead"_s),
                 qPrintable(failure));
    QCOMPARE(outcome.replaced, replaced);
    QCOMPARE(prompts.questions.size(), size_t(asked ? 1 : 0));
    if (asked) {
        const ScriptedPrompts::Asked& q = prompts.questions.front();
        QVERIFY2(q.text.contains(u"holds 1 song, fewer than half of the 4 songs the CD \"Disc X\" "
                                 u"has now."_s),
                 qPrintable(q.text));
        QCOMPARE(q.accept, u"Yes"_s);
        QCOMPARE(q.reject, u"No"_s);
        QCOMPARE(q.byDefault, Prompts::Default::Reject);
    }
    if (!replaced)
        QCOMPARE(CatalogContents(), before);
    else
        QCOMPARE(Count(u"Song"_s), tree.filter(u".mp3"_s).size());
    QCOMPARE(Rows(u"SELECT name FROM temp.sqlite_master"_s), std::vector<QStringList>{});
}

// A replace on a catalogue that can only be read is refused before the
// folder is read: nothing is walked or staged, and the file is untouched.
void TestReplace::readOnlyRefusedBeforeReading() {
    QTemporaryDir trees;
    QVERIFY(MakeTree(trees.path(), {u"old/[O] 1.mp3"_s, u"new/[N] 1.mp3"_s, u"new/S/[N] 2.mp3"_s}));
    TempCatalog catalog;
    ImportCd(Cd, trees.filePath(u"old"_s));
    CatalogDb.Close();
    QFile file(catalog.path);
    const QByteArray before = [&] {
        QFile f(catalog.path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    OpenCatalogFile(catalog.path, DBEngine::Access::ReadOnly);
    ScriptedPrompts prompts;
    RecordingReport report;

    QVERIFY_THROWS_EXCEPTION(Error, ReplaceCd(Cd, trees.filePath(u"new"_s), &report));

    QCOMPARE(report.reading, QString());
    QVERIFY(report.progress.empty());
    QCOMPARE(Rows(u"SELECT name FROM temp.sqlite_master"_s), std::vector<QStringList>{});
    CatalogDb.Close();
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
}

void TestReplace::failuresChangeNothing_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("thrown"); // part of the failure's message
    QTest::newRow("a bad name in the top folder")
        << u"bad name"_s << u"the import ended at this file"_s;
    QTest::newRow("stopped during the walk") << u"stop"_s << u"The import was interrupted."_s;
    // Refused in the swap's own transaction, after the old songs went.
    QTest::newRow("a new song refused by the catalogue") << u"refused"_s << u"not this one"_s;
    QTest::newRow("an album the catalogue refuses") << u"refused album"_s << u"refused the album"_s;
}

void TestReplace::failuresChangeNothing() {
    QFETCH(QString, how);
    QFETCH(QString, thrown);
    QTemporaryDir trees;
    QVERIFY(MakeTree(trees.path(), {u"old/[O] 1.mp3"_s, u"old/S/[O] 2.mp3"_s, u"new/[N] 1.mp3"_s,
                                    u"new/S/[N] 2.mp3"_s, u"new/T/[N] Refused.mp3"_s}));
    if (how == u"bad name")
        QVERIFY(MakeTree(trees.filePath(u"new"_s), {u"bad.mp3"_s}));
    TempCatalog catalog;
    ImportCd(Cd, trees.filePath(u"old"_s));
    if (how == u"refused")
        CatalogDb.Execute(u"CREATE TRIGGER Refuse BEFORE INSERT ON Song WHEN NEW.Song_Name = "
                          u"'Refused' BEGIN SELECT RAISE(ABORT, 'not this one'); END"_s);
    if (how == u"refused album")
        CatalogDb.Execute(u"CREATE TRIGGER Refuse BEFORE INSERT ON Album WHEN NEW.Album_Name = "
                          u"'T' BEGIN SELECT RAISE(IGNORE); END"_s);
    CatalogDb.Commit();
    const std::vector<QStringList> before = CatalogContents();
    ScriptedPrompts prompts;
    RecordingReport report;
    report.stopWhen = [&] { return how == u"stop" && report.progress.size() == 2; };

    try {
        ReplaceCd(Cd, trees.filePath(u"new"_s), &report);
        QFAIL("the replace went through");
    } catch (const Error& e) {
        QVERIFY2(e.message().contains(thrown), qPrintable(e.message()));
        if (how != u"stop")
            QVERIFY2(e.message().contains(u"The CD \"Disc X\" was not replaced"_s),
                     qPrintable(e.message()));
    }
    QCOMPARE(CatalogContents(), before);
    QCOMPARE(Rows(u"SELECT name FROM temp.sqlite_master"_s), std::vector<QStringList>{});
}

QTEST_GUILESS_MAIN(TestReplace)
#include "test_replace.moc"
