// Each CD's details and the volumes: what an import, a replace, a rename, a
// merge and a removal leave in CD_Details, and the rules that find a CD's
// folder again on the volumes mounted now (given by a stand-in).
#include "testsupport.h"

#include "care.h"
#include "cdcommands.h"
#include "cddetails.h"
#include "scanner.h"
#include "volumes.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace plinkard;
using namespace plinkard::test;
using namespace Qt::StringLiterals;

namespace {

// Volumes as a test lays them out: mount points are folders of a temporary
// folder, and "/" holds the rest, without label or UUID.
class FakeVolumes : public Volumes {
public:
    std::vector<MountedVolume> Mounted() const override { return mounted; }
    void mount(const QString& at, const QString& uuid, const QString& label) {
        mounted.push_back({at, "/dev/fake", u"ext4"_s, label, uuid, 1000000, 250000});
    }
    std::vector<MountedVolume> mounted{{u"/"_s, "overlay", u"overlay"_s, {}, {}, 10, 5}};
};

void makeSongs(const QString& folder, const QStringList& files) {
    for (const QString& f : files) {
        QVERIFY(QDir().mkpath(QFileInfo(folder + u'/' + f).path()));
        QVERIFY(QFile(folder + u'/' + f).open(QIODevice::WriteOnly));
    }
}

void import(const QString& cd, const QString& folder) {
    CurrentAlbum.clear();
    ImportFolder(cd, folder);
    CatalogDb.Commit();
}

QString folderOf(const QString& cd) {
    const std::optional<CdDetails> d = ReadCdDetails(cd);
    if (!d)
        return u"no details"_s;
    return d->folder.value_or(u"none"_s);
}

} // namespace

Q_DECLARE_METATYPE(std::vector<QStringList>)

class TestDetails : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { CurrentAlbum.clear(); }
    void importRecordsTheOrigin();
    void lifecycle();
    void reach_data();
    void reach();
    void safePaths_data();
    void safePaths();
};

// An import records when, the folder, the volume, its place below the
// mount point, the volume's identity and bytes; a read-only file without
// the table reads no details.
void TestDetails::importRecordsTheOrigin() {
    TempCatalog catalog;
    QTemporaryDir root;
    const QString stick = root.filePath(u"stick"_s);
    makeSongs(stick, {u"Music/[A] One.mp3"_s, u"Music/Live/[B] Two.mp3"_s});
    FakeVolumes volumes;
    volumes.mount(stick, u"1234-ABCD"_s, u"MY STICK"_s);
    const ScopedVolumes installed(volumes);
    ScriptedPrompts prompts;

    import(u"CD"_s, stick + u"/Music/"_s);

    const std::optional<CdDetails> d = ReadCdDetails(u"CD"_s);
    QVERIFY(d);
    static const QRegularExpression iso(u"^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"_s);
    QVERIFY2(iso.match(d->imported.value_or(QString())).hasMatch(), qPrintable(*d->imported));
    QCOMPARE(d->folder, stick + u"/Music"_s);
    QCOMPARE(d->mountPoint, stick);
    QCOMPARE(d->place, u"Music"_s);
    QCOMPARE(d->label, u"MY STICK"_s);
    QCOMPARE(d->uuid, u"1234-ABCD"_s);
    QCOMPARE(d->capacity, 1000000);
    QCOMPARE(d->free, 250000);
    QCOMPARE(d->notes, std::nullopt);
    QCOMPARE(Rows(u"SELECT Path FROM Song ORDER BY Song_ID"_s),
             (std::vector<QStringList>{{u"[A] One.mp3"_s}, {u"Live/[B] Two.mp3"_s}}));
}

// Details through --add, a replace, edit-cd's texts, a rename, a merge, an
// outside edit that leaves them without songs, and a removal.
void TestDetails::lifecycle() {
    TempCatalog catalog;
    QTemporaryDir root;
    const QString one = root.filePath(u"one"_s), two = root.filePath(u"two"_s);
    makeSongs(one, {u"[A] One.mp3"_s, u"[A] Two.mp3"_s});
    makeSongs(two, {u"[B] Three.mp3"_s, u"[B] Four.mp3"_s});
    FakeVolumes volumes;
    const ScopedVolumes installed(volumes);
    ScriptedPrompts prompts;

    import(u"Disc"_s, one);
    QCOMPARE(folderOf(u"Disc"_s), one);
    // Hostile texts are kept exactly, and an empty one clears.
    const QString notes = u"'; DROP TABLE Song; --\n\"quoted\"\ttab \\ back"_s;
    SetCdTexts(u"Disc"_s, notes, u"Shelf 3"_s);
    SetCdTexts(u"Disc"_s, std::nullopt, QString());
    QCOMPARE(ReadCdDetails(u"Disc"_s)->notes, notes);
    QCOMPARE(ReadCdDetails(u"Disc"_s)->location, std::nullopt);
    QVERIFY_THROWS_EXCEPTION(Error, SetCdTexts(u"Nope"_s, u"x"_s, std::nullopt));

    // Added to from the same folder: still one folder; from another: none.
    import(u"Disc"_s, one);
    QCOMPARE(folderOf(u"Disc"_s), one);
    import(u"Disc"_s, two);
    QCOMPARE(folderOf(u"Disc"_s), u"none"_s);
    // A replace makes it one folder again, and keeps the notes (asked
    // first: 2 songs for the 6 the CD has).
    prompts.choices = {true};
    QVERIFY(ReplaceCd(u"Disc"_s, two).replaced);
    QCOMPARE(folderOf(u"Disc"_s), two);
    QCOMPARE(ReadCdDetails(u"Disc"_s)->notes, notes);

    // A rename carries them; a merge keeps the target's and says so.
    QString note;
    RenameCd(u"Disc"_s, u"Renamed"_s, &note);
    QCOMPARE(note, QString());
    QCOMPARE(folderOf(u"Disc"_s), u"no details"_s);
    QCOMPARE(ReadCdDetails(u"Renamed"_s)->notes, notes);
    import(u"Other"_s, two);
    SetCdTexts(u"Other"_s, u"mine"_s, std::nullopt);
    RenameCd(u"Renamed"_s, u"Other"_s, &note);
    QVERIFY2(note.contains(u"keeps its own details"_s) && !note.contains(u"no single"_s),
             qPrintable(note));
    QCOMPARE(ReadCdDetails(u"Other"_s)->notes, u"mine"_s);
    QCOMPARE(folderOf(u"Other"_s), two); // both from the same folder
    QCOMPARE(folderOf(u"Renamed"_s), u"no details"_s);
    import(u"Third"_s, one);
    RenameCd(u"Third"_s, u"Other"_s, &note);
    QVERIFY2(note.contains(u"no single folder"_s), qPrintable(note));
    QCOMPARE(folderOf(u"Other"_s), u"none"_s);

    // Another program renames the songs: the details no song names are a
    // finding of check, and no listing shows them.
    CatalogDb.Execute(u"UPDATE Song SET CD_Location = 'Elsewhere' WHERE CD_Location = 'Other'"_s);
    CatalogDb.Commit();
    QCOMPARE(OrphanedCdDetails(), QStringList{u"Other"_s});
    for (const CdSummary& cd : ListCds())
        QVERIFY(!cd.details);
    const QStringList findings = CheckCatalogFile(catalog.path);
    QVERIFY2(findings.size() == 1 && findings[0].contains(u"\"Other\""_s),
             qPrintable(findings.join(u'\n')));

    // A removal takes them away.
    import(u"Gone"_s, one);
    QVERIFY(ReadCdDetails(u"Gone"_s));
    RemoveCd(u"Gone"_s);
    QCOMPARE(ReadCdDetails(u"Gone"_s), std::nullopt);
}

void TestDetails::reach_data() {
    // The CD was imported from the folder u"a/Music"_s on the volume mounted
    // at u"a"_s (relative to a temporary folder), with this UUID and label.
    QTest::addColumn<QString>("uuid");
    QTest::addColumn<QString>("label");
    QTest::addColumn<std::vector<QStringList>>("mounted"); // at, uuid, label
    QTest::addColumn<QStringList>("folders");              // the folders that exist now
    QTest::addColumn<QString>("reached");                  // empty: not reachable
    QTest::addColumn<QString>("why");                      // part of the reason then

    const QString U = u"5f1c-uuid"_s, L = u"STICK"_s;
    QTest::newRow("by UUID, where it was")
        << U << L << std::vector<QStringList>{{u"a"_s, U, L}} << QStringList{u"a/Music"_s}
        << u"a/Music"_s << QString();
    QTest::newRow("by UUID, at another mount point, a decoy at the old place")
        << U << L << std::vector<QStringList>{{u"b"_s, U, L}}
        << QStringList{u"a/Music"_s, u"b/Music"_s} << u"b/Music"_s << QString();
    QTest::newRow("a decoy alone")
        << U << L << std::vector<QStringList>{} << QStringList{u"a/Music"_s} << QString()
        << u"the volume labelled \"STICK\" (UUID 5f1c-uuid)"_s;
    QTest::newRow("the UUID decides, not the label")
        << U << L << std::vector<QStringList>{{u"b"_s, u"other"_s, L}} << QStringList{u"b/Music"_s}
        << QString() << u"UUID 5f1c-uuid"_s;
    QTest::newRow("the volume, but not its folder")
        << U << L << std::vector<QStringList>{{u"b"_s, U, L}} << QStringList{u"b/Else"_s}
        << QString() << u"insert or mount"_s;
    QTest::newRow("by label, without a UUID")
        << QString() << L << std::vector<QStringList>{{u"b"_s, u"any"_s, L}}
        << QStringList{u"b/Music"_s} << u"b/Music"_s << QString();
    QTest::newRow("another label")
        << QString() << L << std::vector<QStringList>{{u"b"_s, QString(), u"OTHER"_s}}
        << QStringList{u"b/Music"_s} << QString() << u"the volume labelled \"STICK\""_s;
    QTest::newRow("neither: where the folder is")
        << QString() << QString() << std::vector<QStringList>{} << QStringList{u"a/Music"_s}
        << u"a/Music"_s << QString();
    // An empty label never matches one: the folder is not looked for on
    // another volume without identity.
    QTest::newRow("neither, folder gone")
        << QString() << QString() << std::vector<QStringList>{{u"b"_s, QString(), QString()}}
        << QStringList{u"b/Music"_s} << QString() << u"the volume that held"_s;
}

void TestDetails::reach() {
    QFETCH(QString, uuid);
    QFETCH(QString, label);
    QFETCH(std::vector<QStringList>, mounted);
    QFETCH(QStringList, folders);
    QFETCH(QString, reached);
    QFETCH(QString, why);
    QTemporaryDir root;
    for (const QString& f : folders)
        QVERIFY(QDir().mkpath(root.filePath(f)));
    FakeVolumes volumes;
    for (const QStringList& m : mounted)
        volumes.mount(root.filePath(m[0]), m[1], m[2]);
    CdDetails d;
    d.cd = u"CD"_s;
    d.imported = u"2027-01-04T09:30:00Z"_s;
    d.folder = root.filePath(u"a/Music"_s);
    d.mountPoint = root.filePath(u"a"_s);
    d.place = u"Music"_s;
    d.uuid = uuid;
    d.label = label;

    const Reach r = ReachCd(d, u"CD"_s, volumes);

    QCOMPARE(r.folder.value_or(QString()), reached.isEmpty() ? QString() : root.filePath(reached));
    QVERIFY2(r.why.contains(why), qPrintable(r.why));
    // A recorded place that leads out of the volume is not followed.
    if (!reached.isEmpty() && !reached.startsWith(u"a/"_s)) {
        CdDetails outside = d;
        outside.place = u"../b/Music"_s;
        QVERIFY(!ReachCd(outside, u"CD"_s, volumes).folder);
    }
    // A CD from more than one folder, and one without details, never are.
    d.folder.reset();
    QVERIFY(ReachCd(d, u"CD"_s, volumes).why.contains(u"more than one folder"_s));
    QVERIFY(ReachCd(std::nullopt, u"CD"_s, volumes).why.contains(u"recorded before"_s));
}

void TestDetails::safePaths_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("safe");
    QTest::newRow("a file") << u"[A] B.mp3"_s << true;
    QTest::newRow("nested") << u"Live/Disc 2/[A] B.mp3"_s << true;
    QTest::newRow("dots in a name") << u"a..b/..mp3"_s << true;
    QTest::newRow("absolute") << u"/etc/passwd"_s << false;
    QTest::newRow("up") << u"../x.mp3"_s << false;
    QTest::newRow("up inside") << u"a/../../x.mp3"_s << false;
    QTest::newRow("a dot") << u"./x.mp3"_s << false;
    QTest::newRow("empty name") << u"a//x.mp3"_s << false;
    QTest::newRow("empty") << QString() << false;
}

// A stored path that would lead outside the CD's folder gives no file and
// is refused, naming the CD.
void TestDetails::safePaths() {
    QFETCH(QString, path);
    QFETCH(bool, safe);
    QCOMPARE(IsSafeSongPath(path), safe);
    if (safe) {
        QCOMPARE(SongFile(u"/media/x"_s, path, u"CD"_s), u"/media/x/"_s + path);
    } else if (!path.isEmpty()) {
        QVERIFY_THROWS_EXCEPTION(Error, SongFile(u"/media/x"_s, path, u"CD"_s));
    }
}

QTEST_GUILESS_MAIN(TestDetails)
#include "test_details.moc"
