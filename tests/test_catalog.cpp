// The catalogue file, quoting, and the song recorder.
#include "addsong.h"
#include "testsupport.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <sqlite3.h>

using namespace plinkard;
using namespace plinkard::test;
using namespace Qt::StringLiterals;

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

// The tables of a catalogue as this program makes them.
const QByteArray SongTable = "CREATE TABLE Song(Song_ID INTEGER PRIMARY KEY AUTOINCREMENT, "
                             "Song_Name TEXT, Artist TEXT, CD_Location TEXT, File_size INTEGER);";
const QByteArray AlbumTable =
    "CREATE TABLE Album(Album_ID INTEGER PRIMARY KEY AUTOINCREMENT, Album_Name TEXT);";
const QByteArray LinkTable = "CREATE TABLE Song_With_Album(Song_ID INTEGER, Album_ID INTEGER);";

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
    void onlyOwnKindOpens_data();
    void onlyOwnKindOpens();
    void extrasStayAllowed();
    void earlierFileGetsPathColumn();
    void rebuildKeepsPaths();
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
        QVERIFY2(e.message().contains(QDir::toNativeSeparators(dir.path())),
                 qPrintable(e.message()));
    }
    QVERIFY(!CatalogDb.IsOpen());
}

void TestCatalog::onlyOwnKindOpens_data() {
    QTest::addColumn<QByteArray>("setup");
    QTest::addColumn<QStringList>("expected");  // each is in the refusal
    QTest::addColumn<bool>("opensOnceRemoved"); // after the given commands ran
    QTest::newRow("view over an endless query")
        << AlbumTable + LinkTable +
               "CREATE VIEW Song AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM "
               "n) SELECT i AS Song_ID, 'x' AS Song_Name, 'x' AS Artist, 'x' AS CD_Location, 0 "
               "AS File_size FROM n;"
        << QStringList{u"Song is a view"_s, u"'DROP VIEW \"Song\"'"_s} << false;
    QTest::newRow("virtual table")
        << SongTable + LinkTable + "CREATE VIRTUAL TABLE Album USING fts5(Album_ID, Album_Name);"
        << QStringList{u"Album is a virtual table"_s, u"'DROP TABLE \"Album\"'"_s} << false;
    QTest::newRow("stored generated column")
        << AlbumTable + LinkTable +
               "CREATE TABLE Song(Song_ID INTEGER PRIMARY KEY, Song_Name TEXT, Artist TEXT, "
               "CD_Location TEXT, File_size INTEGER, Pad BLOB AS (zeroblob(900000000)) STORED);"
        << QStringList{u"The column Song.Pad is generated"_s,
                       u"'ALTER TABLE \"Song\" DROP COLUMN \"Pad\"'"_s}
        << true;
    QTest::newRow("trigger deleting older rows")
        << SongTable + AlbumTable + LinkTable +
               "CREATE TRIGGER wipe AFTER INSERT ON Song BEGIN DELETE FROM Song WHERE Song_ID < "
               "new.Song_ID; END;"
        << QStringList{u"The trigger \"wipe\" on the table Song"_s, u"'DROP TRIGGER \"wipe\"'"_s}
        << true;
    QTest::newRow("RAISE(ROLLBACK) and RAISE(IGNORE), names needing quotes")
        << SongTable + AlbumTable + LinkTable +
               "CREATE TRIGGER \"it's \"\"odd\"\"\" BEFORE INSERT ON song_with_album BEGIN "
               "SELECT RAISE(ROLLBACK, 'no'); END;"
               "CREATE TRIGGER skip BEFORE INSERT ON SONG BEGIN SELECT RAISE(IGNORE); END;"
        << QStringList{u"The trigger \"it's \"odd\"\" on the table Song_With_Album"_s,
                       u"'DROP TRIGGER \"it'\\''s \"\"odd\"\"\"'"_s,
                       u"The trigger \"skip\" on the table Song"_s}
        << true;
    QTest::newRow("UNIQUE ON CONFLICT ROLLBACK")
        << SongTable + LinkTable +
               "CREATE TABLE Album(Album_ID INTEGER PRIMARY KEY AUTOINCREMENT, Album_Name TEXT "
               "UNIQUE ON CONFLICT ROLLBACK);"
        << QStringList{u"The table Album has an ON CONFLICT clause"_s,
                       u"CREATE TABLE \"Album_rebuilt\""_s}
        << true;
    QTest::newRow("table constraint ON /* */ CONFLICT REPLACE")
        << AlbumTable + LinkTable +
               "CREATE TABLE Song(Song_ID INTEGER PRIMARY KEY, Song_Name TEXT, Artist TEXT, "
               "CD_Location TEXT, File_size INTEGER, UNIQUE (Song_Name) on /* x */ conflict "
               "replace);"
        << QStringList{u"The table Song has an ON CONFLICT clause"_s} << true;
    QTest::newRow("key not the row id")
        << AlbumTable + LinkTable +
               "CREATE TABLE Song(Song_ID TEXT PRIMARY KEY, Song_Name TEXT, Artist TEXT, "
               "CD_Location TEXT, File_size INTEGER);"
        << QStringList{u"Song.Song_ID is not the row id (INTEGER PRIMARY KEY)"_s,
                       u"CREATE TABLE \"Song_rebuilt\"(Song_ID INTEGER PRIMARY KEY"_s}
        << true;
    QTest::newRow("INTEGER PRIMARY KEY DESC")
        << SongTable + LinkTable +
               "CREATE TABLE Album(Album_ID INTEGER PRIMARY KEY DESC, Album_Name TEXT);"
        << QStringList{u"Album.Album_ID is not the row id"_s} << true;
    QTest::newRow("without row id")
        << SongTable + LinkTable +
               "CREATE TABLE Album(Album_ID INTEGER PRIMARY KEY, Album_Name TEXT) WITHOUT ROWID;"
        << QStringList{u"Album.Album_ID is not the row id"_s} << true;
    QTest::newRow("key without a type")
        << AlbumTable + LinkTable +
               "CREATE TABLE Song(Song_ID, Song_Name, Artist, CD_Location, File_size);"
        << QStringList{u"Song.Song_ID is not the row id"_s} << true;
}

// Each refusal names the object and the sqlite3 command that removes it;
// the file is left as it was, and the command works as given.
void TestCatalog::onlyOwnKindOpens() {
    QFETCH(QByteArray, setup);
    QFETCH(QStringList, expected);
    QFETCH(bool, opensOnceRemoved);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"mpeg3.mdb"_s);
    QVERIFY(
        outsideExec(path, setup + "INSERT INTO Album (Album_ID, Album_Name) VALUES (1, 'Kept');"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    CatalogDb.Close();
    QString message;
    try {
        OpenCatalogFile(path);
        QFAIL("the catalogue opened");
    } catch (const Error& e) {
        message = e.message();
    }
    QVERIFY(!CatalogDb.IsOpen());
    QVERIFY2(message.contains(u"\"mpeg3.mdb\" in the folder"_s), qPrintable(message));
    for (const QString& part : expected)
        QVERIFY2(message.contains(part), qPrintable(u"no «%1» in: %2"_s.arg(part, message)));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
    file.close();

    // The commands, run by a shell as the user would paste them.
    static const QRegularExpression command(u"sqlite3 \\S+ '(?:[^']|'\\\\'')*'"_s);
    int commands = 0;
    for (const QRegularExpressionMatch& m : command.globalMatch(message)) {
        QProcess shell;
        shell.start(u"sh"_s, {u"-c"_s, m.captured()});
        QVERIFY(shell.waitForFinished());
        QVERIFY2(shell.exitCode() == 0, shell.readAllStandardError().constData());
        ++commands;
    }
    QVERIFY(commands > 0);
    try {
        OpenCatalogFile(path);
        QVERIFY2(opensOnceRemoved, "opened without the table it removed");
        QCOMPARE(Rows(u"SELECT Album_Name FROM Album"_s), std::vector<QStringList>{{u"Kept"_s}});
        QString name = u"[A] Song.mp3"_s;
        AddSong(name, u"CD"_s, u"Kept"_s);
        QCOMPARE(Count(u"Song_With_Album"_s), 1);
    } catch (const Error& e) {
        QVERIFY2(!opensOnceRemoved, qPrintable(e.message()));
        QVERIFY2(e.message().contains(u"lacks the table"_s), qPrintable(e.message()));
    }
    CatalogDb.Close();
}

// Extra columns and tables, rules on the extra tables, and words that only
// look like a conflict clause do not stop a catalogue from opening.
void TestCatalog::extrasStayAllowed() {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"mpeg3.mdb"_s);
    QVERIFY(
        outsideExec(path, AlbumTable + LinkTable +
                              "CREATE TABLE song(song_id integer primary key, Song_Name, Artist, "
                              "CD_Location, File_size, Note TEXT DEFAULT 'on conflict', "
                              "\"on\" TEXT, \"conflict\" TEXT, [on conflict] -- on conflict\n);"
                              "CREATE TABLE Notes(x UNIQUE ON CONFLICT IGNORE);"
                              "CREATE TRIGGER n AFTER INSERT ON Notes BEGIN SELECT 1; END;"
                              "CREATE VIEW Everything AS SELECT * FROM Song;"));
    CatalogDb.Close();
    OpenCatalogFile(path);
    QString name = u"[A] Song.mp3"_s;
    AddSong(name, u"CD"_s, QString());
    QCOMPARE(Rows(u"SELECT Song_ID, Note FROM Song"_s),
             (std::vector<QStringList>{{u"1"_s, u"on conflict"_s}}));
    CatalogDb.Close();
}

// A file of an earlier version, without Song.Path: read-only, it opens as
// it is and is left so; its first open for writing adds the column, the
// rows already there without a value, and new rows record their paths.
void TestCatalog::earlierFileGetsPathColumn() {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"mpeg3.mdb"_s);
    QVERIFY(outsideExec(path, SongTable + AlbumTable + LinkTable +
                                  "INSERT INTO Song (Song_Name, Artist, CD_Location) "
                                  "VALUES ('Old', 'A', 'CD');"));
    const QByteArray before = readAll(path);
    CatalogDb.Close();
    OpenCatalogFile(path, DBEngine::Access::ReadOnly);
    QVERIFY(!HasSongPath(CatalogDb));
    CatalogDb.Close();
    OpenCatalogFileForReading(path);
    QVERIFY(!HasSongPath(CatalogDb));
    CatalogDb.Close();
    QCOMPARE(readAll(path), before);

    OpenCatalogFile(path);
    QVERIFY(HasSongPath(CatalogDb));
    RecordSong({u"A"_s, u"New"_s}, u"[A] New.mp3"_s, u"CD"_s, QString(), std::nullopt, {},
               u"Sub/[A] New.mp3"_s);
    CatalogDb.Close();
    OpenCatalogFile(path, DBEngine::Access::ReadOnly);
    QCOMPARE(Rows(u"SELECT Song_Name, typeof(Path), Path FROM Song ORDER BY Song_ID"_s),
             (std::vector<QStringList>{{u"Old"_s, u"null"_s, u"<null>"_s},
                                       {u"New"_s, u"text"_s, u"Sub/[A] New.mp3"_s}}));
    CatalogDb.Close();
}

// The sqlite3 command that gives a refused Song table the program's own
// form keeps the paths; a file without them gets the column.
void TestCatalog::rebuildKeepsPaths() {
    QTemporaryDir dir;
    for (const bool withPath : {true, false}) {
        const QString path = dir.filePath(withPath ? u"with.mdb"_s : u"without.mdb"_s);
        QVERIFY(outsideExec(
            path, AlbumTable + LinkTable +
                      "CREATE TABLE Song(Song_ID, Song_Name, Artist, CD_Location, File_size" +
                      (withPath ? ", Path TEXT" : "") +
                      ");"
                      "INSERT INTO Song (Song_ID, Song_Name) VALUES (1, 'One');" +
                      (withPath ? "UPDATE Song SET Path = 'A/[B] One.mp3';" : "")));
        CatalogDb.Close();
        QString message;
        try {
            OpenCatalogFile(path);
        } catch (const Error& e) {
            message = e.message();
        }
        static const QRegularExpression command(u"sqlite3 \\S+ '(?:[^']|'\\\\'')*'"_s);
        const QRegularExpressionMatch m = command.match(message);
        QVERIFY2(m.hasMatch(), qPrintable(message));
        QProcess shell;
        shell.start(u"sh"_s, {u"-c"_s, m.captured()});
        QVERIFY(shell.waitForFinished());
        QVERIFY2(shell.exitCode() == 0, shell.readAllStandardError().constData());
        OpenCatalogFile(path);
        QCOMPARE(Rows(u"SELECT Song_ID, Song_Name, Path FROM Song"_s),
                 (std::vector<QStringList>{
                     {u"1"_s, u"One"_s, withPath ? u"A/[B] One.mp3"_s : u"<null>"_s}}));
        CatalogDb.Close();
    }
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
    QTest::addColumn<QString>("artist"); // "!" = the split fails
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
    row("text before [", QStringLiteral("The [Band] Song.mp3"), {}, false, QStringLiteral("Band"),
        QStringLiteral("Song"));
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
        QCOMPARE(songs(),
                 QStringList({artist, title, QStringLiteral("CD"), QStringLiteral("<null>")})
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
    for (const QString& name :
         {QStringLiteral("no brackets.mp3"), QStringLiteral("[no close.mp3")}) {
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
        CatalogDb.Execute(
            QStringLiteral("INSERT INTO Album (Album_Name) VALUES ('%1');").arg(QLatin1String(a)));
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
        QVERIFY2(e.message().contains(QStringLiteral("No current record")),
                 qPrintable(e.message()));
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
        QVERIFY2(e.message().startsWith(QStringLiteral("Overflow")),
                 qPrintable(e.message().left(80)));
    }
    QCOMPARE(Count(QStringLiteral("Song")), 0);
    // The messages show the name as it is, placeholders of their own text
    // in it left alone.
    const QString bracket =
        QStringLiteral("%1 %3 ") + QString(40000, u'x') + QStringLiteral("[A] B.mp3");
    const QString title =
        QStringLiteral("%1[") + QString(32763, u'x') + QStringLiteral("] B %2.mp3");
    for (const auto& [odd, expected] :
         {std::pair{bracket, QStringLiteral("Overflow: the \"]\" in the file name \"") + bracket +
                                 QStringLiteral("\" stands past position 32767.")},
          std::pair{title, QStringLiteral("Overflow: the title of the file name \"") + title +
                               QStringLiteral("\" starts past position 32767.")}}) {
        QString copy = odd;
        try {
            AddSong(copy, QString(), QString());
            QFAIL("an overflowing position was accepted");
        } catch (const Error& e) {
            QVERIFY2(e.message() == expected, qPrintable(e.message().left(80)));
        }
    }
    // Just inside the limit is fine.
    name = QString(32000, u'x') + QStringLiteral("[A] B.mp3");
    AddSong(name, QString(), QString());
    QCOMPARE(Count(QStringLiteral("Song")), 1);
}

QTEST_GUILESS_MAIN(TestCatalog)
#include "test_catalog.moc"
