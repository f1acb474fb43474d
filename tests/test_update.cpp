// Updating a CD from its folder: the changes a preview lists, what the
// update leaves (what a fresh import of the folder leaves, unchanged songs
// keeping their ids and links), rows without a path paired by their texts,
// the refusals, and the tool's --update, --dry-run and --json.
#include "clirun.h"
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

// The CD's songs as a multiset: artist, title, album as listed, CD, path.
std::vector<QStringList> cdSongs() {
    return Rows(u"SELECT s.Artist, s.Song_Name, (SELECT a.Album_Name FROM Song_With_Album AS l "
                u"JOIN Album AS a ON a.Album_ID = l.Album_ID WHERE l.Song_ID = s.Song_ID), "
                u"s.CD_Location, s.Path, (SELECT COUNT(*) FROM Song_With_Album AS l WHERE "
                u"l.Song_ID = s.Song_ID) FROM Song AS s WHERE s.CD_Location = ? ORDER BY 5, 1, 2, "
                u"3"_s,
                {Cd});
}

// Each song of the CD by path: its id and its album link.
std::vector<QStringList> idsAndLinks() {
    return Rows(u"SELECT s.Path, s.Song_ID, l.Album_ID FROM Song AS s LEFT JOIN Song_With_Album "
                u"AS l ON l.Song_ID = s.Song_ID WHERE s.CD_Location = ? ORDER BY 1, 2"_s,
                {Cd});
}

// Folders of the CD whose songs are linked to more than one album row.
int foldersWithTwoAlbums() {
    return Count(u"(SELECT rtrim(s.Path, replace(s.Path, '/', '')) AS Folder FROM Song AS s JOIN "
                 u"Song_With_Album AS l ON l.Song_ID = s.Song_ID WHERE s.CD_Location = 'Disc X' "
                 u"GROUP BY Folder HAVING COUNT(DISTINCT l.Album_ID) > 1)"_s);
}

int unlinkedAlbums() {
    return Count(u"Album WHERE Album_ID NOT IN (SELECT Album_ID FROM Song_With_Album WHERE "
                 u"Album_ID IS NOT NULL)"_s);
}

QStringList changeTexts(const CdUpdate& update) {
    QStringList texts;
    for (const CdChange& c : update.changes) {
        QString text = CdChangeName(c.kind) + u' ' + c.path.value_or(u"<none>"_s);
        if (c.kind == CdChangeKind::Changed)
            text +=
                u" was %1|%2|%3"_s.arg(c.was.artist, c.was.song, c.was.album.value_or(u"<none>"_s));
        texts << text;
    }
    return texts;
}

// The songs a search for the CD's name finds, in a fixed order.
std::vector<QStringList> found() {
    std::vector<QStringList> rows = FoundOnCd(Cd);
    std::sort(rows.begin(), rows.end());
    return rows;
}

} // namespace

class TestUpdate : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void leavesAFreshImport_data();
    void leavesAFreshImport();
    void refusals_data();
    void refusals();
    void previewsRefused_data();
    void previewsRefused();
    void tool();
};

void TestUpdate::leavesAFreshImport_data() {
    QTest::addColumn<bool>("uniqueAlbums");
    QTest::addColumn<QStringList>("before"); // the CD's tree; empty: no such CD
    QTest::addColumn<QString>("edits");      // another program's SQL after the imports
    QTest::addColumn<QStringList>("after");  // the folder it is updated from
    QTest::addColumn<QStringList>("changes");
    QTest::addColumn<int>("unchanged");

    const QStringList before{
        u"[A] One.mp3"_s,       u"Live/[B] Two.mp3"_s,  u"Live/Deep/[C] Three.mp3"_s,
        u"Rock/[D] Four.mp3"_s, u"Rock/[E] Five.mp3"_s, u"Jazz/[F] Six.mp3"_s};
    // One file added to a folder the CD has, one deleted, one renamed, one
    // moved to another folder, and the folder Jazz renamed Blues.
    const QStringList after{
        u"Live/[B] Two.mp3"_s,  u"Live/[G] Seven.mp3"_s, u"Live/Deep/[C] Three (live).mp3"_s,
        u"Live/[D] Four.mp3"_s, u"Rock/[E] Five.mp3"_s,  u"Blues/[F] Six.mp3"_s};
    const QStringList changes{u"added Blues/[F] Six.mp3"_s,
                              u"gone Jazz/[F] Six.mp3"_s,
                              u"added Live/Deep/[C] Three (live).mp3"_s,
                              u"gone Live/Deep/[C] Three.mp3"_s,
                              u"added Live/[D] Four.mp3"_s,
                              u"added Live/[G] Seven.mp3"_s,
                              u"gone Rock/[D] Four.mp3"_s,
                              u"gone [A] One.mp3"_s};
    QTest::newRow("added, deleted, renamed, moved, an album folder renamed")
        << false << before << QString() << after << changes << 2;
    QTest::newRow("the same, album names unique")
        << true << before << QString() << after << changes << 2;
    QTest::newRow("the same tree") << false << before << QString() << before << QStringList{} << 6;
    QTest::newRow("a CD without songs yet")
        << false << QStringList{} << QString() << QStringList{u"[A] One.mp3"_s, u"S/[B] Two.mp3"_s}
        << QStringList{u"added S/[B] Two.mp3"_s, u"added [A] One.mp3"_s} << 0;
    // Rows of an earlier version: no path. Three equal rows, two such files:
    // two paired, one gone.
    const QStringList equal{u"[A] One.mp3"_s, u"S/[A] x.mp3"_s, u"T/S/[A] x.mp3"_s,
                            u"V/S/[A] x.mp3"_s};
    QTest::newRow("rows without a path, paired by their texts")
        << false << equal << u"UPDATE Song SET Path = NULL"_s
        << QStringList{u"[A] One.mp3"_s, u"S/[A] x.mp3"_s, u"W/S/[A] x.mp3"_s}
        << QStringList{u"gone <none>"_s} << 3;
    QTest::newRow("a second row of a path (the tree added twice)")
        << false << QStringList{u"[A] One.mp3"_s, u"S/[B] Two.mp3"_s}
        << u"INSERT INTO Song (Song_Name, Artist, CD_Location, Path) SELECT Song_Name, Artist, "
           u"CD_Location, Path FROM Song WHERE CD_Location = 'Disc X'"_s
        << QStringList{u"[A] One.mp3"_s, u"S/[B] Two.mp3"_s}
        << QStringList{u"gone S/[B] Two.mp3"_s, u"gone [A] One.mp3"_s} << 2;
    QTest::newRow("rows another program edited")
        << false << before
        << u"UPDATE Song SET Artist = 'Z' WHERE Path = 'Rock/[E] Five.mp3'; UPDATE Album SET "
           u"Album_Name = 'Lively' WHERE Album_Name = 'Live'"_s
        << before
        << QStringList{u"changed Live/[B] Two.mp3 was B|Two|Lively"_s,
                       u"changed Rock/[E] Five.mp3 was Z|Five|Rock"_s}
        << 4;
}

void TestUpdate::leavesAFreshImport() {
    QFETCH(bool, uniqueAlbums);
    QFETCH(QStringList, before);
    QFETCH(QString, edits);
    QFETCH(QStringList, after);
    QFETCH(QStringList, changes);
    QFETCH(int, unchanged);
    QTemporaryDir trees;
    QVERIFY(MakeTree(trees.filePath(u"before"_s), before));
    QVERIFY(
        MakeTree(trees.filePath(u"other"_s), {u"Live/[O] Other.mp3"_s, u"Blues/[O] Blue.mp3"_s}));
    QVERIFY(MakeTree(trees.filePath(u"after"_s), after));
    ScriptedPrompts prompts;

    TempCatalog catalog(uniqueAlbums);
    if (!before.isEmpty())
        ImportCd(Cd, trees.filePath(u"before"_s));
    ImportCd(u"Other"_s, trees.filePath(u"other"_s));
    if (!edits.isEmpty()) {
        CatalogDb.Close();
        QVERIFY(outsideExec(catalog.path, edits.toUtf8()));
        OpenCatalogFile(catalog.path);
    }
    const std::vector<QStringList> otherBefore =
        Rows(u"SELECT * FROM Song WHERE CD_Location IS NOT 'Disc X' ORDER BY Song_ID"_s);
    const std::vector<QStringList> linksBefore = idsAndLinks();
    const int unlinkedBefore = unlinkedAlbums();
    CatalogDb.Close();

    // What a fresh import of the folder leaves, in a copy.
    const QString freshFile = catalog.dir.filePath(u"fresh.mdb"_s);
    QVERIFY(QFile::copy(catalog.path, freshFile));
    OpenCatalogFile(freshFile);
    if (!before.isEmpty())
        RemoveCd(Cd);
    ImportCd(Cd, trees.filePath(u"after"_s));
    const std::vector<QStringList> expected = cdSongs();
    const std::vector<QStringList> expectedFound = found();
    CatalogDb.Close();

    OpenCatalogFile(catalog.path);
    prompts.choices = {true}; // when asked about removing more than half
    const CdUpdate update = PreviewCdUpdate(Cd, trees.filePath(u"after"_s));
    QCOMPARE(changeTexts(update), changes);
    QCOMPARE(update.unchanged, unchanged);
    QVERIFY(ApplyCdUpdate(update).applied);

    QCOMPARE(cdSongs(), expected);
    QCOMPARE(foldersWithTwoAlbums(), 0);
    QCOMPARE(unlinkedAlbums(), unlinkedBefore);
    QCOMPARE(Rows(u"SELECT * FROM Song WHERE CD_Location IS NOT 'Disc X' ORDER BY Song_ID"_s),
             otherBefore);
    // Every song whose path is in both trees keeps its id and its link
    // (rows without a path: their ids).
    const std::vector<QStringList> linksAfter = idsAndLinks();
    for (const QStringList& row : linksBefore) {
        if (!after.contains(row[0]) || changes.join(u'\n').contains(row[0]))
            continue;
        QVERIFY2(std::find(linksAfter.begin(), linksAfter.end(), row) != linksAfter.end(),
                 qPrintable(row.join(u' ')));
    }
    if (edits.startsWith(u"UPDATE Song SET Path = NULL"_s))
        QCOMPARE(Count(u"Song WHERE Song_ID IN (1, 2, 3) AND Path IS NOT NULL"_s), 3);
    QCOMPARE(VerifySearchIndex(CatalogDb), QStringList()); // the loose texts too
    QCOMPARE(found(), expectedFound);
    QCOMPARE(Rows(u"SELECT name FROM temp.sqlite_master"_s), std::vector<QStringList>{});

    // Updated again from the same folder: nothing to change.
    const CdUpdate again = PreviewCdUpdate(Cd, trees.filePath(u"after"_s));
    QCOMPARE(changeTexts(again), QStringList());
    QCOMPARE(again.unchanged, qint64(after.size()));
}

void TestUpdate::refusals_data() {
    // The CD has 4 songs.
    QTest::addColumn<QStringList>("tree");
    QTest::addColumn<QList<bool>>("answers"); // to the question about removing more than half
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("applied");
    QTest::addColumn<QString>("thrown"); // part of the failure's message; empty: none

    QTest::newRow("no songs") << QStringList{u"cover.jpg"_s, u"Empty/"_s} << QList<bool>{} << false
                              << false
                              << u"holds no song that could be imported, so the CD \"Disc X\" was "
                                 u"not updated: its 4 songs stay as they were."_s;
    QTest::newRow("three of four gone, no")
        << QStringList{u"[O] 1.mp3"_s} << QList<bool>{false} << true << false << QString();
    QTest::newRow("three of four gone, yes")
        << QStringList{u"[O] 1.mp3"_s} << QList<bool>{true} << true << true << QString();
    QTest::newRow("half gone") << QStringList{u"[O] 1.mp3"_s, u"[O] 2.mp3"_s} << QList<bool>{}
                               << false << true << QString();
}

void TestUpdate::refusals() {
    QFETCH(QStringList, tree);
    QFETCH(QList<bool>, answers);
    QFETCH(bool, asked);
    QFETCH(bool, applied);
    QFETCH(QString, thrown);
    QTemporaryDir trees;
    QVERIFY(MakeTree(trees.filePath(u"old"_s),
                     {u"[O] 1.mp3"_s, u"[O] 2.mp3"_s, u"S/[O] 3.mp3"_s, u"S/[O] 4.mp3"_s}));
    QVERIFY(MakeTree(trees.filePath(u"new"_s), tree));
    TempCatalog catalog;
    ImportCd(Cd, trees.filePath(u"old"_s));
    const std::vector<QStringList> before = CatalogContents();
    ScriptedPrompts prompts;
    prompts.choices.assign(answers.begin(), answers.end());

    QString failure;
    CdUpdateOutcome outcome;
    try {
        outcome = ApplyCdUpdate(PreviewCdUpdate(Cd, trees.filePath(u"new"_s)));
    } catch (const Error& e) {
        failure = e.message();
    }
    QVERIFY2(thrown.isEmpty() ? failure.isEmpty() : failure.contains(thrown), qPrintable(failure));
    QCOMPARE(prompts.questions.size(), size_t(asked ? 1 : 0));
    if (asked) {
        const ScriptedPrompts::Asked& q = prompts.questions.front();
        QVERIFY2(q.text.contains(u"would remove 3 of its 4 songs."_s), qPrintable(q.text));
        QCOMPARE(q.byDefault, Prompts::Default::Reject);
    }
    QCOMPARE(outcome.applied, applied);
    if (!applied)
        QCOMPARE(CatalogContents(), before);
    else
        QCOMPARE(Count(u"Song"_s), tree.size());
}

// Previews that cannot be applied: the CD changed between the preview and
// the apply (another program, or another window), or the preview was made
// only to be shown (a dry run's, without the fingerprint that would tell).
// Refused with the reason, nothing changed.
void TestUpdate::previewsRefused_data() {
    QTest::addColumn<bool>("forApplying");
    QTest::addColumn<QByteArray>("edit"); // another program's SQL after the preview
    QTest::addColumn<QString>("thrown");
    QTest::newRow("the CD changed since the preview")
        << true << QByteArray("UPDATE Album SET Album_Name = 'T'")
        << u"changed since the update was previewed"_s;
    QTest::newRow("previewed only to be shown")
        << false << QByteArray()
        << u"The update of the CD \"Disc X\" was previewed only to be shown, so it cannot be "
           u"applied: preview it again to apply it."_s;
}

void TestUpdate::previewsRefused() {
    QFETCH(bool, forApplying);
    QFETCH(QByteArray, edit);
    QFETCH(QString, thrown);
    QTemporaryDir trees;
    QVERIFY(MakeTree(trees.filePath(u"old"_s), {u"[O] 1.mp3"_s, u"S/[O] 2.mp3"_s}));
    QVERIFY(MakeTree(trees.filePath(u"new"_s), {u"[O] 1.mp3"_s, u"S/[O] 3.mp3"_s}));
    TempCatalog catalog;
    ImportCd(Cd, trees.filePath(u"old"_s));
    const CdUpdate update = PreviewCdUpdate(Cd, trees.filePath(u"new"_s), nullptr, {}, forApplying);
    QCOMPARE(update.changes.size(), size_t(2));
    CatalogDb.Close();
    if (!edit.isEmpty())
        QVERIFY(outsideExec(catalog.path, edit));
    OpenCatalogFile(catalog.path);
    const std::vector<QStringList> before = CatalogContents();
    try {
        ApplyCdUpdate(update);
        QFAIL("the update was applied");
    } catch (const Error& e) {
        QVERIFY2(e.message().contains(thrown), qPrintable(e.message()));
    }
    QCOMPARE(CatalogContents(), before);
}

void TestUpdate::tool() {
    QTemporaryDir dir;
    QVERIFY(MakeTree(dir.filePath(u"t"_s),
                     {u"[A] One.mp3"_s, u"Live/[B] Two.mp3"_s, u"Rock/[C] Three.mp3"_s}));
    const QString file = createCatalog(u"c.mdb"_s, dir.path());
    QCOMPARE(runTool({u"import"_s, u"--cd"_s, Cd, u"--catalog"_s, file, u"t"_s}, dir.path()).status,
             0);
    QVERIFY(QFile::remove(dir.filePath(u"t/[A] One.mp3"_s)));
    QVERIFY(MakeTree(dir.filePath(u"t"_s), {u"Live/[D] Four.mp3"_s}));
    QVERIFY(outsideExec(dir.filePath(file), "UPDATE Song SET Artist = 'Z' WHERE Artist = 'C'"));
    const QByteArray bytes = readAll(dir.filePath(file));

    const QStringList update{u"import"_s, u"--cd"_s,     Cd,    u"--catalog"_s,
                             file,        u"--update"_s, u"t"_s};
    const Run dry = runTool(update + QStringList{u"--dry-run"_s, u"--json"_s}, dir.path());
    QCOMPARE(dry.status, 0);
    QCOMPARE(dry.out,
             u"{\"Album\":\"Live\",\"Artist\":\"D\",\"Change\":\"added\",\"Path\":\"Live/[D] "
             u"Four.mp3\",\"Song\":\"Four\"}\n"
             u"{\"Album\":\"Rock\",\"Artist\":\"C\",\"Change\":\"changed\",\"Path\":\"Rock/[C] "
             u"Three.mp3\",\"Song\":\"Three\",\"Was\":{\"Album\":\"Rock\",\"Artist\":\"Z\","
             u"\"Song\":\"Three\"}}\n"
             u"{\"Album\":null,\"Artist\":\"A\",\"Change\":\"gone\",\"Path\":\"[A] "
             u"One.mp3\",\"Song\":\"One\"}\n"_s);
    QCOMPARE(dry.err, u"1 added, 1 gone, 1 changed, 1 unchanged\n"_s);
    QCOMPARE(readAll(dir.filePath(file)), bytes);

    const Run readable = runTool(update + QStringList{u"--dry-run"_s}, dir.path());
    QCOMPARE(readable.status, 0);
    QCOMPARE(readable.out, u"added: \"Live/[D] Four.mp3\": artist \"D\", song \"Four\", album "
                           u"\"Live\"\n"
                           u"changed: \"Rock/[C] Three.mp3\": artist \"C\" (was \"Z\"), song "
                           u"\"Three\", album \"Rock\"\n"
                           u"gone: \"[A] One.mp3\": artist \"A\", song \"One\", no album\n"
                           u"1 added, 1 gone, 1 changed, 1 unchanged\n"_s);
    QCOMPARE(readAll(dir.filePath(file)), bytes);

    // A file of an earlier version, without the column Path: its rows are
    // paired by their texts (the row another program edited is then gone,
    // its file added), and the dry run still only reads it.
    const QString earlier = dir.filePath(u"earlier.mdb"_s);
    QVERIFY(QFile::copy(dir.filePath(file), earlier));
    QVERIFY(outsideExec(earlier, "ALTER TABLE Song DROP COLUMN Path"));
    const QByteArray earlierBytes = readAll(earlier);
    const Run old = runTool({u"import"_s, u"--cd"_s, Cd, u"--catalog"_s, earlier, u"--update"_s,
                             u"t"_s, u"--dry-run"_s},
                            dir.path());
    QCOMPARE(old.status, 0);
    QVERIFY2(old.out.endsWith(u"2 added, 2 gone, 0 changed, 1 unchanged\n"_s), qPrintable(old.out));
    QCOMPARE(readAll(earlier), earlierBytes);

    // Bad usage: exit 2, nothing read or written.
    for (const QStringList& args :
         {update + QStringList{u"--add"_s}, update + QStringList{u"--replace"_s},
          update + QStringList{u"t"_s},
          QStringList{u"import"_s, u"--cd"_s, Cd, u"--catalog"_s, file, u"--dry-run"_s, u"t"_s},
          QStringList{u"import"_s, u"--cd"_s, Cd, u"--catalog"_s, file, u"--json"_s, u"t"_s}}) {
        const Run r = runTool(args, dir.path());
        QVERIFY2(r.status == 2, qPrintable(args.join(u' ') + u": "_s + r.err));
    }
    QCOMPARE(readAll(dir.filePath(file)), bytes);

    QVERIFY(outsideExec(dir.filePath(file), "UPDATE CD_Details SET Folder = '/elsewhere', Notes = "
                                            "'kept', Location = 'shelf'"));
    const Run applied = runTool(update + QStringList{u"--json"_s}, dir.path());
    QCOMPARE(applied.status, 0);
    // The details are recorded anew; Notes and Location stay.
    OpenCatalogFile(dir.filePath(file));
    QCOMPARE(Rows(u"SELECT Folder, Notes, Location FROM CD_Details WHERE CD_Name = ?"_s, {Cd}),
             (std::vector<QStringList>{
                 {QDir(dir.filePath(u"t"_s)).absolutePath(), u"kept"_s, u"shelf"_s}}));
    CatalogDb.Close();
    QCOMPARE(applied.out, dry.out);
    QVERIFY2(applied.err.startsWith(u"1 added, 1 gone, 1 changed, 1 unchanged\nUpdated the CD"_s),
             qPrintable(applied.err));
    const Run again = runTool(update, dir.path());
    QCOMPARE(again.status, 0);
    QVERIFY2(again.out.startsWith(u"0 added, 0 gone, 0 changed, 3 unchanged\n"_s),
             qPrintable(again.out));

    // A folder without songs: refused, nothing changed; a CD not there yet
    // is imported.
    QVERIFY(MakeTree(dir.filePath(u"empty"_s), {u"cover.jpg"_s}));
    const QByteArray updated = readAll(dir.filePath(file));
    const Run empty = runTool(
        {u"import"_s, u"--cd"_s, Cd, u"--catalog"_s, file, u"--update"_s, u"empty"_s}, dir.path());
    QCOMPARE(empty.status, 1);
    QVERIFY2(empty.err.contains(u"holds no song that could be imported"_s), qPrintable(empty.err));
    QCOMPARE(readAll(dir.filePath(file)), updated);
    const Run fresh =
        runTool({u"import"_s, u"--cd"_s, u"New"_s, u"--catalog"_s, file, u"--update"_s, u"t"_s},
                dir.path());
    QCOMPARE(fresh.status, 0);
    QVERIFY2(fresh.out.contains(u"3 added, 0 gone, 0 changed, 0 unchanged\n"_s),
             qPrintable(fresh.out));
}

QTEST_GUILESS_MAIN(TestUpdate)
#include "test_update.moc"
