// How a scan reads a real collection: names that do not fit, the files' own
// tags, file sizes and extensions other than .mp3.
#include "testsupport.h"

#include "scanner.h"
#include "scansupport.h"
#include "tagreader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <map>

#include <taglib/fileref.h>
#include <taglib/id3v1tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tag.h>

#include <unistd.h>

using namespace plinkard;
using namespace plinkard::test;
using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(plinkard::OddNames)

namespace {

// Every song as "Artist|Song_Name|Album_Name" (the album empty without a
// link), in the order written.
QStringList songs() {
    QStringList out;
    for (const QStringList& row : Rows(
             u"SELECT Artist, Song_Name, IFNULL(Album_Name, '') FROM Song LEFT JOIN "
             "Song_With_Album USING (Song_ID) LEFT JOIN Album USING (Album_ID) ORDER BY Song_ID"_s))
        out << row.join(u'|');
    return out;
}

// Tags from a table by file name, recording which files it was asked about.
class FakeTags : public TagReader {
public:
    explicit FakeTags(std::map<QString, SongNameParts> tags) : m_tags(std::move(tags)) {}
    SongNameParts Read(int fd, const QString& fileName) const override {
        asked << fileName;
        if (fd < 0)
            return {};
        const auto found = m_tags.find(fileName);
        return found == m_tags.end() ? SongNameParts{} : found->second;
    }
    mutable QStringList asked;

private:
    std::map<QString, SongNameParts> m_tags;
};

// The scan's reports as counts and names.
class CountingReport : public RecordingReport {
public:
    void FileSkipped(const SkippedFile& file) override { skippedFiles << file.file; }
    void OddNameRecorded(NameRecording how, const QString&, const QString&) override {
        ++recorded[how];
    }
    QStringList skippedFiles;
    std::map<NameRecording, int> recorded;
};

// A top folder whose one file fits, a folder A of names that do not fit
// (no brackets, one bracket, "Artist - Title", no text but the extension)
// around one that does, and a folder B after it.
const QStringList oddTree{u"[T] Top.mp3"_s,         u"A/01 Track.mp3"_s,
                          u"A/Artist] Title.mp3"_s, u"A/Band  -  Song - Live.mp3"_s,
                          u"A/[X] Fits.mp3"_s,      u"A/[Z].mp3"_s,
                          u"B/[W] Later.mp3"_s};
const QStringList oddNames{u"01 Track.mp3"_s, u"Artist] Title.mp3"_s, u"Band  -  Song - Live.mp3"_s,
                           u"[Z].mp3"_s};

QString testData(const QString& name) {
    return QStringLiteral(PLINKARD_TEST_DATA) + u'/' + name;
}

} // namespace

class TestScanOptions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { CurrentAlbum.clear(); }

    void oddNamePolicies_data();
    void oddNamePolicies();
    void policyNames();
    void extensions_data();
    void extensions();
    void unknownExtension();
    void fileSizes_data();
    void fileSizes();
    void tagsOfEachContainer_data();
    void tagsOfEachContainer();
};

void TestScanOptions::oddNamePolicies_data() {
    QTest::addColumn<OddNames>("policy");
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QStringList>("skippedFolders");
    QTest::addColumn<QStringList>("skippedFiles");
    QTest::addColumn<QList<int>>("keptDashTags");
    QTest::addColumn<int>("prompts");

    const QStringList skippedA{u"A|01 Track.mp3"_s};
    const QString top = u"T|Top|"_s, fits = u"X|Fits|A"_s, later = u"W|Later|B"_s;
    // Cancelled, as a non-interactive prompt answers.
    QTest::newRow("ask") << OddNames::Ask << QStringList{top, later} << skippedA << QStringList()
                         << QList<int>{0, 0, 0} << 1;
    QTest::newRow("skip-folder") << OddNames::SkipFolder << QStringList{top, later} << skippedA
                                 << QStringList() << QList<int>{0, 0, 0} << 0;
    QTest::newRow("skip-file") << OddNames::SkipFile << QStringList{top, fits, later}
                               << QStringList() << oddNames << QList<int>{0, 0, 0} << 0;
    QTest::newRow("keep") << OddNames::Keep << QStringList{top,
                                                           u"|01 Track|A"_s,
                                                           u"|Artist] Title|A"_s,
                                                           u"|Band  -  Song - Live|A"_s,
                                                           fits,
                                                           u"|[Z]|A"_s,
                                                           later}
                          << QStringList() << QStringList() << QList<int>{4, 0, 0} << 0;
    QTest::newRow("dash") << OddNames::Dash << QStringList{top,
                                                           u"|01 Track|A"_s,
                                                           u"|Artist] Title|A"_s,
                                                           u"Band|Song - Live|A"_s,
                                                           fits,
                                                           u"|[Z]|A"_s,
                                                           later}
                          << QStringList() << QStringList() << QList<int>{3, 1, 0} << 0;
    // Tags with a title are used; an artist alone is not enough (kept),
    // and a file without tags is split at its dash.
    QTest::newRow("tags") << OddNames::Tags
                          << QStringList{top,
                                         u"Tag Artist|Tag Title|A"_s,
                                         u"|Artist] Title|A"_s,
                                         u"Band|Song - Live|A"_s,
                                         fits,
                                         u"|Padded|A"_s,
                                         later}
                          << QStringList() << QStringList() << QList<int>{1, 1, 2} << 0;
}

void TestScanOptions::oddNamePolicies() {
    QFETCH(OddNames, policy);
    QFETCH(QStringList, stored);
    QFETCH(QStringList, skippedFolders);
    QFETCH(QStringList, skippedFiles);
    QFETCH(QList<int>, keptDashTags);
    QFETCH(int, prompts);
    TempCatalog catalog;
    QTemporaryDir root;
    QVERIFY(MakeTree(root.path(), oddTree));
    ScriptedPrompts scripted;
    const FakeTags tags({{u"01 Track.mp3"_s, {u"Tag Artist"_s, u"Tag Title"_s}},
                         {u"Artist] Title.mp3"_s, {u"Only Artist"_s, {}}},
                         {u"[Z].mp3"_s, {{}, u"  Padded  "_s}},
                         {u"[X] Fits.mp3"_s, {u"Never"_s, u"Read"_s}}});
    CountingReport report;

    ScanFolder(u"CD"_s, root.path(), &report, {.oddNames = policy, .tagReader = &tags});

    QCOMPARE(songs(), stored);
    QCOMPARE(report.skippedBelow(root.path()), skippedFolders);
    QCOMPARE(report.skippedFiles, skippedFiles);
    QCOMPARE((QList<int>{report.recorded[NameRecording::Kept],
                         report.recorded[NameRecording::SplitAtDash],
                         report.recorded[NameRecording::ReadFromTags]}),
             keptDashTags);
    QCOMPARE(int(scripted.inputs.size()), prompts);
    // Only the tags policy opens files, and only those whose names do not fit.
    QCOMPARE(tags.asked, policy == OddNames::Tags ? oddNames : QStringList());
}

void TestScanOptions::policyNames() {
    for (const QString& name : OddNamesPolicyNames())
        QCOMPARE(OddNamesPolicyNames().at(qsizetype(*OddNamesPolicy(name))), name);
    QCOMPARE(OddNamesPolicy(u"tags"_s), OddNames::Tags);
    QVERIFY(!OddNamesPolicy(u"Keep"_s));
    QVERIFY(!OddNamesPolicy(u""_s));
}

void TestScanOptions::extensions_data() {
    QTest::addColumn<QStringList>("extensions");
    QTest::addColumn<OddNames>("policy");
    QTest::addColumn<QStringList>("stored");

    const QStringList all = KnownAudioExtensions();
    QTest::newRow("mp3 by default") << ScanOptions().extensions << OddNames::Ask
                                    << QStringList{u"A|One|"_s, u"B|In|Dir.flac"_s};
    QTest::newRow("all five") << all << OddNames::Ask
                              << QStringList{u"A|Five|"_s,  u"A|Four|"_s, u"A|One|"_s,
                                             u"A|Three|"_s, u"A|Two|"_s,  u"B|In|Dir.flac"_s};
    QTest::newRow("any letter case, mp3 not given")
        << QStringList{u"FLAC"_s, u"Ogg"_s} << OddNames::Ask
        << QStringList{u"A|Three|"_s, u"A|Two|"_s};
    QTest::newRow("title loses its own extension when kept")
        << all << OddNames::Keep
        << QStringList{u"|Band - Live|"_s, u"A|Five|"_s, u"A|Four|"_s,      u"A|One|"_s,
                       u"A|Three|"_s,      u"A|Two|"_s,  u"B|In|Dir.flac"_s};
}

void TestScanOptions::extensions() {
    QFETCH(QStringList, extensions);
    QFETCH(OddNames, policy);
    QFETCH(QStringList, stored);
    TempCatalog catalog;
    QTemporaryDir root;
    QVERIFY(MakeTree(root.path(),
                     {u"[A] One.mp3"_s, u"[A] Two.FLAC"_s, u"[A] Three.Ogg"_s, u"[A] Four.m4a"_s,
                      u"[A] Five.opus"_s, u"[A] Six.wav"_s, u"[A] Seven.mp3x"_s,
                      u"[A] Eight.flac.txt"_s, u"Dir.flac/[B] In.mp3"_s}));
    if (policy == OddNames::Keep)
        QVERIFY(MakeTree(root.path(), {u"Band - Live.opus"_s}));
    ScriptedPrompts scripted;

    ScanFolder(u"CD"_s, root.path(), nullptr, {.oddNames = policy, .extensions = extensions});

    QCOMPARE(songs(), stored);
    QVERIFY(scripted.inputs.empty());
}

void TestScanOptions::unknownExtension() {
    TempCatalog catalog;
    QTemporaryDir root;
    QVERIFY(MakeTree(root.path(), {u"[A] One.mp3"_s, u"Sub/"_s}));
    for (const QStringList& extensions : {QStringList{u"mp3"_s, u"wav"_s}, QStringList()}) {
        QVERIFY_THROWS_EXCEPTION(
            Error, ScanFolder(u"CD"_s, root.path(), nullptr, {.extensions = extensions}));
        QCOMPARE(Count(u"Song"_s) + Count(u"Album"_s), 0);
    }
}

void TestScanOptions::fileSizes_data() {
    QTest::addColumn<bool>("sizes");
    QTest::addColumn<QStringList>("stored");
    QTest::newRow("sizes") << true
                           << QStringList{u"Band|Song|3"_s, u"A|Empty|0"_s, u"A|Link|1234"_s,
                                          u"A|Real|1234"_s, u"B|Below|70000"_s};
    // Without the option nothing is stored in File_size, as always.
    QTest::newRow("no sizes") << false
                              << QStringList{u"Band|Song|<null>"_s, u"A|Empty|<null>"_s,
                                             u"A|Link|<null>"_s, u"A|Real|<null>"_s,
                                             u"B|Below|<null>"_s};
}

void TestScanOptions::fileSizes() {
    QFETCH(bool, sizes);
    QFETCH(QStringList, stored);
    TempCatalog catalog;
    QTemporaryDir root;
    QVERIFY(
        MakeTree(root.path(), {u"Band - Song.flac=3"_s, u"[A] Empty.mp3"_s, u"[A] Real.mp3=1234"_s,
                               u"[A] Link.mp3 -> [A] Real.mp3"_s, u"Sub/[B] Below.ogg=70000"_s}));

    ScanFolder(u"CD"_s, root.path(), nullptr,
               {.oddNames = OddNames::Dash,
                .fileSizes = sizes,
                .extensions = {u"mp3"_s, u"ogg"_s, u"flac"_s}});

    QStringList got;
    for (const QStringList& row : Rows(u"SELECT Artist, Song_Name, File_size, typeof(File_size) "
                                       "FROM Song ORDER BY Song_ID"_s)) {
        QCOMPARE(row[3], sizes ? u"integer"_s : u"null"_s);
        got << row.mid(0, 3).join(u'|');
    }
    QCOMPARE(got, stored);
}

void TestScanOptions::tagsOfEachContainer_data() {
    QTest::addColumn<QString>("extension");
    QTest::addColumn<bool>("id3v1Only");
    for (const QString& extension : KnownAudioExtensions())
        QTest::newRow(qPrintable(extension)) << extension << false;
    QTest::newRow("mp3 with ID3v1 alone") << u"mp3"_s << true;
}

// Each container, tagged here with TagLib, read back by the scan's own
// reader; a copy without tags falls back to its dash.
void TestScanOptions::tagsOfEachContainer() {
    QFETCH(QString, extension);
    QFETCH(bool, id3v1Only);
    TempCatalog catalog;
    QTemporaryDir root;
    const QString source = testData(u"untagged."_s + extension);
    const QString tagged = root.filePath(u"01 Track."_s + extension);
    const QString untagged = root.filePath(u"Some Band - Some Song."_s + extension);
    QVERIFY(QFile::copy(source, tagged));
    QVERIFY(QFile::copy(source, untagged));
    // ID3v1 holds Latin-1 only.
    const TagLib::String artist(id3v1Only ? "Bjork" : "Björk", TagLib::String::UTF8);
    const TagLib::String title(id3v1Only ? "Joga" : "Jóga ☃", TagLib::String::UTF8);
    if (id3v1Only) {
        TagLib::MPEG::File file(QFile::encodeName(tagged).constData());
        QVERIFY(file.isValid());
        file.ID3v1Tag(true)->setArtist(artist);
        file.ID3v1Tag(true)->setTitle(title);
        QVERIFY(file.save(TagLib::MPEG::File::ID3v1, TagLib::File::StripOthers));
    } else {
        TagLib::FileRef file(QFile::encodeName(tagged).constData());
        QVERIFY(!file.isNull());
        file.tag()->setArtist(artist);
        file.tag()->setTitle(title);
        QVERIFY(file.save());
    }
    CountingReport report;

    ScanFolder(u"CD"_s, root.path(), &report,
               {.oddNames = OddNames::Tags, .extensions = KnownAudioExtensions()});

    QCOMPARE(songs(), (QStringList{id3v1Only ? u"Bjork|Joga|"_s : u"Björk|Jóga ☃|"_s,
                                   u"Some Band|Some Song|"_s}));
    QCOMPARE(report.recorded[NameRecording::ReadFromTags], 1);
    QCOMPARE(report.recorded[NameRecording::SplitAtDash], 1);
}

QTEST_GUILESS_MAIN(TestScanOptions)
#include "test_scanoptions.moc"
