// The catalogue file, quoting, and the song recorder.
#include "addsong.h"
#include "testsupport.h"

#include <QFile>

#include <sqlite3.h>

using namespace plinkard;
using namespace plinkard::test;

namespace {

const QString FixPrompt = QStringLiteral("Missing \"]\" in filename. Please fix!");
const QString FixTitle = QStringLiteral("ERROR in Filename!");

QString songs() {
    QStringList out;
    for (const QStringList& r :
         Rows(QStringLiteral("SELECT Artist, Song_Name, CD_Location, File_size FROM Song")))
        out << r.join(u'|');
    return out.join(u'\n');
}

} // namespace

class TestCatalog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fixQuotes_data();
    void fixQuotes();
    void openCatalogFromCurrentFolder();
    void openCatalogFailures_data();
    void openCatalogFailures();
    void createRefusesExistingFile();
    void split_data();
    void split();
    void promptAskedOnceWithFixedTexts();
    void valuesStoredExactly_data();
    void valuesStoredExactly();
    void linksTheSongJustInserted();
    void missingAlbumKeepsSongWithoutLink();
    void repeatedImportBothCatalogueKinds_data();
    void repeatedImportBothCatalogueKinds();
    void bracketPastPosition32767();
};

void TestCatalog::fixQuotes_data() {
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("Don't Stop") << QStringLiteral("Don't Stop") << QStringLiteral("Don''t Stop");
    QTest::newRow("'") << QStringLiteral("'") << QStringLiteral("''");
    QTest::newRow("''") << QStringLiteral("''") << QStringLiteral("''''");
    QTest::newRow("Rock'") << QStringLiteral("Rock'") << QStringLiteral("Rock''");
    QTest::newRow("'n'") << QStringLiteral("'n'") << QStringLiteral("''n''");
    QTest::newRow("double quotes kept") << QStringLiteral("a\"b") << QStringLiteral("a\"b");
}

void TestCatalog::fixQuotes() {
    QFETCH(QString, in);
    QFETCH(QString, out);
    const QString before = in;
    QCOMPARE(FixQuotes(in), out);
    QCOMPARE(in, before);
    // The engine reads the result back as the argument.
    TempCatalog cat;
    CatalogDb.Execute(QStringLiteral("INSERT INTO Album (Album_Name) VALUES ('") + FixQuotes(in) +
                      QStringLiteral("')"));
    QCOMPARE(Rows(QStringLiteral("SELECT Album_Name FROM Album"))[0][0], in);
}

void TestCatalog::openCatalogFromCurrentFolder() {
    QTemporaryDir dir;
    CreateCatalogFile(dir.filePath(QStringLiteral("mpeg3.mdb")), false);
    const QString before = QDir::currentPath();
    QDir::setCurrent(dir.path());
    CurrentAlbum = QStringLiteral("left over");
    OpenCatalog();
    QDir::setCurrent(before);
    QVERIFY(CatalogDb.IsOpen());
    QVERIFY(CurrentAlbum.isEmpty());
    QCOMPARE(QFileInfo(CatalogDb.FileName()).fileName(), QStringLiteral("mpeg3.mdb"));
    CatalogDb.Close();
}

void TestCatalog::openCatalogFailures_data() {
    QTest::addColumn<QByteArray>("setup"); // SQL run on a new file, or "-" for no file
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing file") << QByteArray("-") << QStringLiteral("does not exist");
    QTest::newRow("no tables") << QByteArray("CREATE TABLE Other(x)")
                               << QStringLiteral("the table Song, the table Album, the table "
                                                 "Song_With_Album");
    QTest::newRow("missing column")
        << QByteArray("CREATE TABLE Song(Song_ID, Song_Name, Artist, CD_Location, File_size);"
                      "CREATE TABLE Album(Album_ID);"
                      "CREATE TABLE song_with_album(song_id, album_id)")
        << QStringLiteral("the column Album.Album_Name");
}

void TestCatalog::openCatalogFailures() {
    QFETCH(QByteArray, setup);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("mpeg3.mdb"));
    if (setup != "-") {
        sqlite3* db = nullptr;
        sqlite3_open(QFile::encodeName(path).constData(), &db);
        sqlite3_exec(db, setup.constData(), nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    CatalogDb.Close();
    try {
        OpenCatalogFile(path);
        QFAIL("the catalogue opened");
    } catch (const Error& e) {
        QVERIFY2(e.message().contains(reason), qPrintable(e.message()));
        QVERIFY2(e.message().contains(QDir::toNativeSeparators(dir.path())), qPrintable(e.message()));
    }
    QVERIFY(!CatalogDb.IsOpen());
}

void TestCatalog::createRefusesExistingFile() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.mdb"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("keep me");
    f.close();
    QVERIFY_THROWS_EXCEPTION(Error, CreateCatalogFile(path, false));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("keep me"));
}

void TestCatalog::split_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("answers"); // queued prompt answers
    QTest::addColumn<bool>("prompted");
    QTest::addColumn<QString>("artist");      // "!" = the split fails
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("nameAfter");
    auto row = [](const char* tag, const QString& name, const QStringList& answers, bool prompted,
                  const QString& artist, const QString& title) {
        QTest::newRow(tag) << name << answers << prompted << artist << title
                           << (answers.isEmpty() ? name : answers.first());
    };
    const QString fail = QStringLiteral("!");
    row("plain", QStringLiteral("[Artist] Title.mp3"), {}, false, QStringLiteral("Artist"),
        QStringLiteral("Title"));
    row("blanks inside and after", QStringLiteral("[ Artist ]  Title.mp3"), {}, false,
        QStringLiteral("Artist"), QStringLiteral("Title."));
    row("no blank after ]", QStringLiteral("[Artist]Title.mp3"), {}, false,
        QStringLiteral("Artist"), QStringLiteral("Titl"));
    row("brackets in title", QStringLiteral("[Artist] Title [Live].mp3"), {}, false,
        QStringLiteral("Artist"), QStringLiteral("Title [Live]"));
    row("text before [", QStringLiteral("The [Band] Song.mp3"), {}, false,
        QStringLiteral("Band"), QStringLiteral("Song"));
    row("empty title", QStringLiteral("[A]x.mp3"), {}, false, QStringLiteral("A"), QString());
    row("empty artist", QStringLiteral("[]  .mp3"), {}, false, QString(), QStringLiteral("."));
    row("emoji kept whole", QStringLiteral("[\U0001F3B8] \U0001F3B5.mp3"), {}, false,
        QStringLiteral("\U0001F3B8"), QStringLiteral("\U0001F3B5"));
    row("too short after ]", QStringLiteral("[A]mp3"), {}, false, fail, {});
    row("] before [", QStringLiteral("]Artist[ Title.mp3"), {}, false, fail, {});
    row("fixed at the prompt", QStringLiteral("Artist - Title.mp3"),
        {QStringLiteral("[Artist] Title.mp3")}, true, QStringLiteral("Artist"),
        QStringLiteral("Title"));
    row("prompt answer unchanged", QStringLiteral("Artist - Title.mp3"),
        {QStringLiteral("Artist - Title.mp3")}, true, fail, {});
    QTest::newRow("prompt cancelled") << QStringLiteral("Artist - Title.mp3") << QStringList()
                                      << true << fail << QString() << QString();
    row("lacks only [, unchanged", QStringLiteral("Artist] Title.mp3"),
        {QStringLiteral("Artist] Title.mp3")}, true, QStringLiteral("Artist"),
        QStringLiteral("Title"));
    row("lacks only [, fixed", QStringLiteral("Artist] Title.mp3"),
        {QStringLiteral("[Artist] Title.mp3")}, true, QStringLiteral("Artist"),
        QStringLiteral("Title"));
    row("lacks only ], still lacks it", QStringLiteral("[Artist Title.mp3"),
        {QStringLiteral("[Artist Title.mp3")}, true, fail, {});
}

void TestCatalog::split() {
    QFETCH(QString, name);
    QFETCH(QStringList, answers);
    QFETCH(bool, prompted);
    QFETCH(QString, artist);
    QFETCH(QString, title);
    QFETCH(QString, nameAfter);
    TempCatalog cat;
    ScriptedPrompts prompts;
    for (const QString& a : answers)
        prompts.answers.push_back(a);
    QString fileName = name;
    if (artist == u"!") {
        QVERIFY_THROWS_EXCEPTION(Error, AddSong(fileName, QStringLiteral("CD"), QString()));
        QCOMPARE(Count(QStringLiteral("Song")), 0); // nothing stored
    } else {
        AddSong(fileName, QStringLiteral("CD"), QString());
        QCOMPARE(songs(), QStringList({artist, title, QStringLiteral("CD"), QStringLiteral("<null>")})
                              .join(u'|'));
        QCOMPARE(Count(QStringLiteral("Song_With_Album")), 0); // no album, no link
    }
    QCOMPARE(prompts.inputs.size() == 1, prompted);
    QCOMPARE(fileName, nameAfter); // the answer replaces the caller's name
}

void TestCatalog::promptAskedOnceWithFixedTexts() {
    TempCatalog cat;
    ScriptedPrompts prompts;
    prompts.answers = {QStringLiteral("still wrong.mp3"), QStringLiteral("[A] never asked.mp3")};
    for (const QString& name : {QStringLiteral("no brackets.mp3"), QStringLiteral("[no close.mp3")}) {
        QString fileName = name;
        QVERIFY_THROWS_EXCEPTION(Error, AddSong(fileName, QString(), QString()));
        prompts.answers = {QStringLiteral("still wrong.mp3")};
    }
    QCOMPARE(prompts.inputs.size(), size_t(2)); // once per call, whichever bracket is missing
    for (const auto& in : prompts.inputs) {
        QCOMPARE(in.prompt, FixPrompt);
        QCOMPARE(in.title, FixTitle);
    }
    QCOMPARE(prompts.inputs[0].defaultAnswer, QStringLiteral("no brackets.mp3"));
    QCOMPARE(prompts.inputs[1].defaultAnswer, QStringLiteral("[no close.mp3"));
}

void TestCatalog::valuesStoredExactly_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("single quote") << QStringLiteral("Don't");
    QTest::newRow("double quote") << QStringLiteral("12\" Mix");
    QTest::newRow("sql fragment") << QStringLiteral("'); DROP TABLE Song; --");
    QTest::newRow("non-ascii") << QStringLiteral("Björk – Jóga 日本語 ß");
    QTest::newRow("control chars") << QStringLiteral("a\tb\nc\x01");
    QTest::newRow("right-to-left") << QStringLiteral("\u202Eevil\u200B");
}

void TestCatalog::valuesStoredExactly() {
    QFETCH(QString, text);
    TempCatalog cat;
    CatalogDb.Execute(QStringLiteral("INSERT INTO Album (Album_Name) VALUES ('") + FixQuotes(text) +
                      QStringLiteral("');"));
    QString fileName = QStringLiteral("[%1] %1.mp3").arg(text);
    AddSong(fileName, text, text);
    const auto rows = Rows(QStringLiteral(
        "SELECT Artist, Song_Name, CD_Location, Album_Name FROM Song INNER JOIN Song_With_Album "
        "ON Song.Song_ID = Song_With_Album.Song_ID INNER JOIN Album ON Album.Album_ID = "
        "Song_With_Album.Album_ID"));
    QCOMPARE(int(rows.size()), 1);
    QCOMPARE(rows[0], QStringList({text, text, text, text}));
    QCOMPARE(Count(QStringLiteral("Song")), 1);
}

void TestCatalog::linksTheSongJustInserted() {
    TempCatalog cat;
    for (const char* a : {"Blues", "Rock"})
        CatalogDb.Execute(QStringLiteral("INSERT INTO Album (Album_Name) VALUES ('%1');")
                              .arg(QLatin1String(a)));
    // The same title in two albums: each song is linked to its own album.
    QString one = QStringLiteral("[X] Intro.mp3"), two = QStringLiteral("[Y] Intro.mp3");
    AddSong(one, QStringLiteral("CD"), QStringLiteral("Blues"));
    AddSong(two, QStringLiteral("CD"), QStringLiteral("Rock"));
    const auto links = Rows(QStringLiteral("SELECT Song_ID, Album_ID FROM Song_With_Album"));
    QCOMPARE(int(links.size()), 2);
    QCOMPARE(links[0], QStringList({QStringLiteral("1"), QStringLiteral("1")}));
    QCOMPARE(links[1], QStringList({QStringLiteral("2"), QStringLiteral("2")}));
}

void TestCatalog::missingAlbumKeepsSongWithoutLink() {
    TempCatalog cat;
    QString name = QStringLiteral("[A] Song.mp3");
    try {
        AddSong(name, QStringLiteral("CD"), QStringLiteral("Nowhere"));
        QFAIL("linking to a missing album succeeded");
    } catch (const DbError& e) {
        QVERIFY2(e.message().contains(QStringLiteral("No current record")), qPrintable(e.message()));
        QVERIFY(!e.isCatalogFailure());
    }
    QCOMPARE(Count(QStringLiteral("Song")), 1);
    QCOMPARE(Count(QStringLiteral("Song_With_Album")), 0);
}

void TestCatalog::repeatedImportBothCatalogueKinds_data() {
    QTest::addColumn<bool>("uniqueAlbums");
    QTest::newRow("albums may repeat") << false;
    QTest::newRow("album names unique") << true;
}

void TestCatalog::repeatedImportBothCatalogueKinds() {
    QFETCH(bool, uniqueAlbums);
    TempCatalog cat(uniqueAlbums);
    for (int run = 0; run < 2; ++run) {
        try {
            CatalogDb.Execute(QStringLiteral("INSERT INTO Album (Album_Name) VALUES ('Live');"));
        } catch (const DbError&) {
            QVERIFY(uniqueAlbums && run == 1); // the unique kind rejects the second one
        }
        QString name = QStringLiteral("[A] Same.mp3");
        AddSong(name, QStringLiteral("CD"), QStringLiteral("Live"));
    }
    QCOMPARE(Count(QStringLiteral("Song")), 2);
    QCOMPARE(Count(QStringLiteral("Album")), uniqueAlbums ? 1 : 2);
    // Both songs are linked to the album row of that name delivered first.
    const auto links = Rows(QStringLiteral("SELECT Song_ID, Album_ID FROM Song_With_Album"));
    QCOMPARE(int(links.size()), 2);
    QCOMPARE(links[0][1], QStringLiteral("1"));
    QCOMPARE(links[1][1], QStringLiteral("1"));
    QCOMPARE(links[1][0], QStringLiteral("2"));
}

void TestCatalog::bracketPastPosition32767() {
    TempCatalog cat;
    ScriptedPrompts prompts;
    QString name = QString(40000, u'x') + QStringLiteral("[A] B.mp3");
    try {
        AddSong(name, QString(), QString());
        QFAIL("an overflowing position was accepted");
    } catch (const Error& e) {
        QVERIFY2(e.message().startsWith(QStringLiteral("Overflow")), qPrintable(e.message().left(80)));
    }
    QCOMPARE(Count(QStringLiteral("Song")), 0);
    // Just inside the limit is fine.
    name = QString(32000, u'x') + QStringLiteral("[A] B.mp3");
    AddSong(name, QString(), QString());
    QCOMPARE(Count(QStringLiteral("Song")), 1);
}

QTEST_GUILESS_MAIN(TestCatalog)
#include "test_catalog.moc"
