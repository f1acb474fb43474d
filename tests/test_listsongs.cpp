// The song listing: statements, album texts, captions and appends.
#include "derivedtexts.h"
#include "listsongs.h"
#include "testsupport.h"

#include <sys/resource.h>

#include <csignal>

using namespace plinkard;
using namespace plinkard::test;
using namespace Qt::Literals::StringLiterals;

namespace {

void album(const QString& name) {
    CatalogDb.Execute(QStringLiteral("INSERT INTO Album (Album_Name) VALUES (?)"), {name});
}
void song(const QVariant& artist, const QVariant& title, const QVariant& cd) {
    CatalogDb.Execute(
        QStringLiteral("INSERT INTO Song (Artist, Song_Name, CD_Location) VALUES (?, ?, ?)"),
        {artist, title, cd});
}
void link(int songId, int albumId) {
    CatalogDb.Execute(
        QStringLiteral("INSERT INTO Song_With_Album (Song_ID, Album_ID) VALUES (?, ?)"),
        {songId, albumId});
}

// A small catalogue:
//   1 Abba / Waterloo / CD1, linked to album 1 "[Abba] Gold" and then album 2
//   2 Björk / Jóga / CD2, linked to album 2 "Homogenic"
//   3 O'Neil / It's / CD'3, no link
void smallCatalogue() {
    album(QStringLiteral("[Abba] Gold"));
    album(QStringLiteral("Homogenic"));
    song(QStringLiteral("Abba"), QStringLiteral("Waterloo"), QStringLiteral("CD1"));
    song(QStringLiteral("Björk"), QStringLiteral("Jóga"), QStringLiteral("CD2"));
    song(QStringLiteral("O'Neil"), QStringLiteral("It's"), QStringLiteral("CD'3"));
    link(1, 1);
    link(1, 2);
    link(2, 2);
}

QStringList row(const char* a, const char* s, const char* al, const char* cd) {
    return {QString::fromUtf8(a),
            QString::fromUtf8(s),
            QString::fromUtf8(al),
            QString::fromUtf8(cd),
            QString(),
            QString()};
}

} // namespace

class TestListSongs : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void albumText_data();
    void albumText();
    void listings_data();
    void listings();
    void captions();
    void noMatches();
    void appendsToExistingItems();
    void refusesOtherFields();
    void malformedSearchPattern();
    void missingAlbumRowShowsBlank();
    void fileSizeShownWhenPresent();
    void moreThan32767Rows();
    void firstLinkOfEachSong_data();
    void firstLinkOfEachSong();
    void utf8RowsAreTheTextsEncoded_data();
    void utf8RowsAreTheTextsEncoded();
    void streamIsOneMoment_data();
    void streamIsOneMoment();
    void spoolThatCannotBeWrittenFails_data();
    void spoolThatCannotBeWrittenFails();
};

void TestListSongs::albumText_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::newRow("artist prefix")
        << QStringLiteral("[Artist] Best Of") << QStringLiteral(" Best Of");
    QTest::newRow("no bracket") << QStringLiteral("Best Of") << QStringLiteral("Best Of");
    QTest::newRow("only ]") << QStringLiteral("Live] Tour") << QStringLiteral(" Tour");
    QTest::newRow("nothing after") << QStringLiteral("[Various]") << QString();
}

void TestListSongs::albumText() {
    QFETCH(QString, name);
    QFETCH(QString, text);
    QCOMPARE(AlbumText(name), text);
}

void TestListSongs::listings_data() {
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("table");
    QTest::addColumn<std::vector<QStringList>>("rows");
    const auto abba = row("Abba", "Waterloo", " Gold", "CD1");
    const auto bjork = row("Björk", "Jóga", "Homogenic", "CD2");
    const auto oneil = row("O'Neil", "It's", " ", "CD'3");
    QTest::newRow("every song") << QString() << QString() << QString()
                                << std::vector{abba, bjork, oneil};
    QTest::newRow("lower-case song table lists all")
        << QStringLiteral("zzz") << QStringLiteral("Artist") << QStringLiteral("song")
        << std::vector{abba, bjork, oneil};
    QTest::newRow("artist contains") << QStringLiteral("b") << QStringLiteral("Artist")
                                     << QStringLiteral("Song") << std::vector{abba, bjork};
    QTest::newRow("unicode case") << QStringLiteral("JÓ") << QStringLiteral("Song_Name")
                                  << QStringLiteral("Song") << std::vector{bjork};
    QTest::newRow("quote in search") << QStringLiteral("'3") << QStringLiteral("CD_Location")
                                     << QStringLiteral("Song") << std::vector{oneil};
    QTest::newRow("pattern chars keep meaning")
        << QStringLiteral("W?ter") << QStringLiteral("Song_Name") << QStringLiteral("Song")
        << std::vector{abba};
    QTest::newRow("digit pattern") << QStringLiteral("CD#") << QStringLiteral("CD_Location")
                                   << QStringLiteral("Song") << std::vector{abba, bjork};
    // A song linked to two matching albums comes twice, each time with the
    // album of its first link; a song without a link never comes.
    QTest::newRow("album search") << QStringLiteral("o") << QString() << QStringLiteral("Album")
                                  << std::vector{abba, abba, bjork};
    QTest::newRow("album search, first link not matching")
        << QStringLiteral("Homo") << QString() << QStringLiteral("Album")
        << std::vector{abba, bjork};
    QTest::newRow("album search empty text")
        << QString() << QString() << QStringLiteral("Album") << std::vector{abba, abba, bjork};
}

void TestListSongs::listings() {
    QFETCH(QString, search);
    QFETCH(QString, field);
    QFETCH(QString, table);
    QFETCH(std::vector<QStringList>, rows);
    TempCatalog cat;
    ScriptedPrompts prompts;
    smallCatalogue();
    MemoryResultList list;
    ListSongs(list, QStringLiteral("MP3 List"), search, field, table);
    QCOMPARE(list.rows, rows);
    QVERIFY(prompts.messages.isEmpty());
}

void TestListSongs::captions() {
    TempCatalog cat;
    ScriptedPrompts prompts;
    song(QStringLiteral("A"), QStringLiteral("T"), QStringLiteral("C"));
    MemoryResultList list;
    ListSongs(list, QStringLiteral("MP3 List"), QString(), QString(), QString());
    QCOMPARE(list.captions,
             QStringList({QStringLiteral("MP3 List"), QStringLiteral("MP3 List -- 1 Entries")}));
    song(QStringLiteral("B"), QStringLiteral("U"), QStringLiteral("C"));
    song(QStringLiteral("C"), QStringLiteral("V"), QStringLiteral("C"));
    MemoryResultList three;
    ListSongs(three, QStringLiteral("MP3 List"), QString(), QString(), QString());
    QCOMPARE(three.caption, QStringLiteral("MP3 List -- 3 Entries"));
    // An empty caption leaves the window's caption alone, before and after.
    MemoryResultList untouched;
    ListSongs(untouched, QString(), QString(), QString(), QString());
    QVERIFY(untouched.captions.isEmpty());
    QCOMPARE(int(untouched.rows.size()), 3);
}

void TestListSongs::noMatches() {
    TempCatalog cat;
    ScriptedPrompts prompts;
    MemoryResultList list;
    ListSongs(list, QStringLiteral("MP3 List"), QString(), QString(), QString());
    QCOMPARE(prompts.messages, QStringList{QStringLiteral("Not Matches Found!")});
    QCOMPARE(list.caption, QStringLiteral("MP3 List"));
    QVERIFY(list.rows.empty());
    // Rows whose searched value is missing do not match the empty text.
    song(QVariant(), QStringLiteral("T"), QStringLiteral("C"));
    ListSongs(list, QStringLiteral("Search for \"\""), QString(), QStringLiteral("Artist"),
              QStringLiteral("Song"));
    QCOMPARE(prompts.messages.size(), 2);
    song(QString(), QStringLiteral("T"), QStringLiteral("C")); // empty text does match
    ListSongs(list, QStringLiteral("Search for \"\""), QString(), QStringLiteral("Artist"),
              QStringLiteral("Song"));
    QCOMPARE(list.caption, QStringLiteral("Search for \"\" -- 1 Entries"));
}

void TestListSongs::appendsToExistingItems() {
    TempCatalog cat;
    smallCatalogue();
    MemoryResultList list;
    ListSongs(list, QStringLiteral("Updated MP3 List"), QString(), QString(), QString());
    song(QStringLiteral("New"), QStringLiteral("Song"), QStringLiteral("CD4"));
    ListSongs(list, QStringLiteral("Updated MP3 List"), QString(), QString(), QString());
    QCOMPARE(int(list.rows.size()), 3 + 4);
    QCOMPARE(list.rows[0][0], QStringLiteral("Abba"));
    QCOMPARE(list.rows[3][0], QStringLiteral("Abba"));
    QCOMPARE(list.rows[6][0], QStringLiteral("New"));
    QCOMPARE(list.caption, QStringLiteral("Updated MP3 List -- 4 Entries"));
}

void TestListSongs::refusesOtherFields() {
    TempCatalog cat;
    smallCatalogue();
    MemoryResultList list;
    for (const QString& field : {QStringLiteral("Song_ID"), QStringLiteral("Artist) OR (1=1"),
                                 QStringLiteral("artist"), QString()}) {
        QVERIFY_THROWS_EXCEPTION(Error, ListSongs(list, QStringLiteral("S"), QStringLiteral("x"),
                                                  field, QStringLiteral("Song")));
    }
    QVERIFY(list.rows.empty());
    QCOMPARE(list.caption, QStringLiteral("S")); // the first step happened
}

// A malformed text fails the search as typed (not with the wildcards the
// search puts around it), also where no row is there to match it against.
void TestListSongs::malformedSearchPattern() {
    for (const bool empty : {false, true}) {
        TempCatalog cat;
        if (!empty)
            smallCatalogue();
        MemoryResultList list;
        try {
            ListSongs(list, QStringLiteral("Search for \"[\""), QStringLiteral("["),
                      QStringLiteral("Artist"), QStringLiteral("Song"));
            QFAIL("a malformed pattern was searched for");
        } catch (const Error& e) {
            QCOMPARE(e.message(),
                     QStringLiteral("Malformed pattern \"[\": \"[\" without a closing \"]\"."));
        }
        QCOMPARE(list.caption, QStringLiteral("Search for \"[\""));
    }
}

void TestListSongs::missingAlbumRowShowsBlank() {
    TempCatalog cat;
    song(QStringLiteral("A"), QStringLiteral("T"), QStringLiteral("C"));
    song(QStringLiteral("B"), QStringLiteral("U"), QStringLiteral("C"));
    link(1, 99); // the album row was removed by another program
    MemoryResultList list;
    ListSongs(list, QStringLiteral("MP3 List"), QString(), QString(), QString());
    QCOMPARE(list.rows, (std::vector{row("A", "T", " ", "C"), row("B", "U", " ", "C")}));
    QCOMPARE(list.caption, QStringLiteral("MP3 List -- 2 Entries"));
}

void TestListSongs::fileSizeShownWhenPresent() {
    TempCatalog cat;
    CatalogDb.Execute(QStringLiteral("INSERT INTO Song (Artist, Song_Name, CD_Location, File_size) "
                                     "VALUES ('A', 'T', 'C', 4711)"));
    song(QStringLiteral("B"), QStringLiteral("U"), QStringLiteral("C"));
    MemoryResultList list;
    ListSongs(list, QString(), QString(), QString(), QString());
    QCOMPARE(list.rows[0][4], QStringLiteral("4711"));
    QCOMPARE(list.rows[1][4], QString());
}

void TestListSongs::moreThan32767Rows() {
    TempCatalog cat;
    for (int i = 0; i < 33000; ++i)
        song(QStringLiteral("A"), QString::number(i), QStringLiteral("C"));
    MemoryResultList list;
    ListSongs(list, QStringLiteral("MP3 List"), QString(), QString(), QString());
    QCOMPARE(list.caption, QStringLiteral("MP3 List -- 33000 Entries"));
    QCOMPARE(int(list.rows.size()), 33000);
}

void TestListSongs::firstLinkOfEachSong_data() {
    QTest::addColumn<qint64>("spoolBytes");
    QTest::newRow("read whole") << qint64(0);
    QTest::newRow("spooled, a byte in memory") << qint64(1);
    QTest::newRow("spooled, two bytes in memory") << qint64(2);
    QTest::newRow("spooled in memory") << qint64(4096);
}

void TestListSongs::firstLinkOfEachSong() {
    QFETCH(qint64, spoolBytes);
    TempCatalog cat;
    album(QStringLiteral("[X] One"));
    album(QStringLiteral("Two"));
    album(QStringLiteral("Three"));
    for (const char* title : {"A", "B", "C", "D", "E"})
        song(QStringLiteral("Artist"), QString::fromUtf8(title), QStringLiteral("CD"));
    // Links in no order of their songs, and links that match no song: no
    // song, a song that is not a whole number, text, a song not there.
    const QString insert =
        QStringLiteral("INSERT INTO Song_With_Album (Song_ID, Album_ID) VALUES ");
    for (const char* values : {"(4, 3)", "(NULL, 1)", "(2, 2)", "(2.5, 1)", "(1, 3)", "('x', 1)",
                               "(2, 1)", "(99, 1)", "(1, 2)", "(5, NULL)", "(-7, 2)", "(5, 1)"})
        CatalogDb.Execute(insert + QString::fromUtf8(values));
    MemoryResultList list;
    ListSongs(list, QStringLiteral("MP3 List"), QString(), QString(), QString(), spoolBytes);
    QCOMPARE(list.rows,
             (std::vector{row("Artist", "A", "Three", "CD"), row("Artist", "B", "Two", "CD"),
                          row("Artist", "C", " ", "CD"), row("Artist", "D", "Three", "CD"),
                          row("Artist", "E", " ", "CD")}));
}

void TestListSongs::utf8RowsAreTheTextsEncoded_data() {
    QTest::addColumn<QString>("searchText");
    QTest::addColumn<qint64>("spoolBytes");
    QTest::newRow("list, read whole") << QString() << qint64(0);
    QTest::newRow("list, spooled through a file") << QString() << qint64(2);
    QTest::newRow("search, read whole") << QStringLiteral("a") << qint64(0);
    QTest::newRow("search, spooled through a file") << QStringLiteral("a") << qint64(2);
}

// A list that takes UTF-8 gets the texts another list gets, encoded: also
// for values that are not valid UTF-8 (a cut sequence, a stray byte), a
// leading U+FEFF, values that are not text, sizes of every type, and a row
// whose texts are all empty.
void TestListSongs::utf8RowsAreTheTextsEncoded() {
    QFETCH(QString, searchText);
    QFETCH(qint64, spoolBytes);
    TempCatalog cat;
    CatalogDb.Execute(
        QStringLiteral("INSERT INTO Album (Album_Name) VALUES "
                       "(CAST(x'5BE2825D20E282' AS TEXT)), ('Gold'), (x'5D41'), (']')"));
    const QString insert = QStringLiteral(
        "INSERT INTO Song (Artist, Song_Name, CD_Location, File_size, Path) VALUES ");
    for (const char* values :
         {"('Abba', 'Waterloo', 'CD1', 4711, 'Gold/[Abba] Waterloo.mp3')",
          "(CAST(x'61E282' AS TEXT), CAST(x'EFBBBF78' AS TEXT), CAST(x'61FF62' AS TEXT), '007', "
          "CAST(x'612FE2822E6D7033' AS TEXT))",
          "(x'EFBBBF41', NULL, x'E282', 'abc', NULL)", "('Été', 'Jóga', '', 1.5, 'É/x.mp3')",
          "('A', 'B', 'C', x'31', x'2F')", "('A', 'B', 'C', -3, '')", "('A', 'B', 'C', NULL, 7)",
          "('', '', '', '', '')"})
        CatalogDb.Execute(insert + QString::fromUtf8(values));
    link(1, 1);
    link(2, 2);
    link(3, 3);
    link(4, 9);
    link(8, 4); // every text of the row empty

    class Utf8List : public MemoryResultList {
    public:
        bool TakesUtf8() const override { return true; }
        void AddRowUtf8(const std::array<QByteArrayView, 6>& cells) override {
            utf8Rows.push_back({});
            for (size_t c = 0; c < cells.size(); ++c)
                utf8Rows.back()[c] = cells[c].toByteArray();
        }
        std::vector<std::array<QByteArray, 6>> utf8Rows;
    } utf8;
    MemoryResultList texts;
    const QString field = searchText.isEmpty() ? QString() : QStringLiteral("Artist");
    const QString table = searchText.isEmpty() ? QString() : QStringLiteral("Song");
    ListSongs(utf8, QStringLiteral("MP3 List"), searchText, field, table, spoolBytes);
    ListSongs(texts, QStringLiteral("MP3 List"), searchText, field, table, spoolBytes);
    QVERIFY(utf8.rows.empty());
    QCOMPARE(utf8.caption, texts.caption);
    std::vector<std::array<QByteArray, 6>> expected;
    for (const QStringList& r : texts.rows) {
        expected.push_back({});
        for (size_t c = 0; c < expected.back().size(); ++c)
            expected.back()[c] = r[qsizetype(c)].toUtf8();
    }
    QCOMPARE(int(expected.size()), searchText.isEmpty() ? 8 : 6);
    QCOMPARE(utf8.utf8Rows, expected);
}

QTEST_GUILESS_MAIN(TestListSongs)
#include "test_listsongs.moc"

void TestListSongs::streamIsOneMoment_data() {
    QTest::addColumn<QString>("searchText");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("table");
    QTest::addColumn<qint64>("spoolBytes");
    QTest::newRow("every song") << QString() << QString() << QString() << StreamSpoolBytes;
    QTest::newRow("every song, spooled through a file")
        << QString() << QString() << QString() << qint64(4096);
    QTest::newRow("song, through the index")
        << u"title"_s << u"Song_Name"_s << u"Song"_s << StreamSpoolBytes;
    QTest::newRow("artist, by the scan") << u"a"_s << u"Artist"_s << u"Song"_s << StreamSpoolBytes;
    QTest::newRow("album, through the index")
        << u"album"_s << QString() << u"Album"_s << StreamSpoolBytes;
    QTest::newRow("album, spooled through a file")
        << u"album"_s << QString() << u"Album"_s << qint64(4096);
}

// A streamed listing of 10,000 songs into a reader that pauses after 100
// rows, while another program commits one transaction that renames every
// song and album, deletes every 7th song and inserts one: the listing shows
// the catalogue as it was before that transaction, every row of it, and the
// other program's commit does not wait for the reader (no lock is held).
void TestListSongs::streamIsOneMoment() {
    QFETCH(QString, searchText);
    QFETCH(QString, field);
    QFETCH(QString, table);
    QFETCH(qint64, spoolBytes);
    TempCatalog cat;
    ScriptedPrompts prompts;
    constexpr int songs = 10000;
    CatalogDb.Execute(u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
                      u"100) INSERT INTO Album (Album_Name) SELECT '[A] Album ' || i FROM n"_s);
    CatalogDb.Execute(
        u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
        u"INSERT INTO Song (Artist, Song_Name, CD_Location) SELECT 'Artist ' || i, "
        u"'Title ' || i, 'CD ' || (i % 10) FROM n"_s,
        {songs});
    CatalogDb.Execute(u"INSERT INTO Song_With_Album (Song_ID, Album_ID) SELECT Song_ID, "
                      u"1 + Song_ID % 100 FROM Song"_s);
    CatalogDb.Commit();
    UpdateSearchIndex(CatalogDb);
    MemoryResultList before;
    ListSongs(before, u"L"_s, searchText, field, table, spoolBytes);
    QVERIFY(before.rows.size() >= 1000);

    class PausingList : public MemoryResultList {
    public:
        int ListItemsAdd(const QString& text) override {
            if (rows.size() == 100)
                pause();
            return MemoryResultList::ListItemsAdd(text);
        }
        std::function<void()> pause;
    } during;
    int committed = -1;
    during.pause = [&] {
        sqlite3* other = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(cat.path).constData(), &other), SQLITE_OK);
        // No waiting: a lock held by the listing fails the commit at once.
        sqlite3_busy_timeout(other, 0);
        committed = sqlite3_exec(
            other,
            "BEGIN; UPDATE Song SET Song_Name = 'Renamed title', Artist = 'Renamed artist'; "
            "UPDATE Album SET Album_Name = 'Renamed album'; DELETE FROM Song WHERE Song_ID % 7 = "
            "0; INSERT INTO Song (Artist, Song_Name, CD_Location) VALUES ('A new artist', "
            "'A new title', 'CD 1'); COMMIT;",
            nullptr, nullptr, nullptr);
        sqlite3_close(other);
    };
    ListSongs(during, u"L"_s, searchText, field, table, spoolBytes);
    QCOMPARE(committed, SQLITE_OK);
    QCOMPARE(during.rows.size(), before.rows.size());
    QVERIFY(during.rows == before.rows);
    QCOMPARE(during.caption, before.caption);
    // The next listing shows the other program's commit.
    MemoryResultList after;
    ListSongs(after, u"L"_s, searchText, field, table, spoolBytes);
    QVERIFY(after.rows != before.rows);
}

void TestListSongs::spoolThatCannotBeWrittenFails_data() {
    QTest::addColumn<QByteArray>("tmpdir");
    QTest::addColumn<rlim_t>("fileLimit");
    QTest::newRow("no temporary folder")
        << QByteArray("/nonexistent-plinkard-dir") << RLIM_INFINITY;
    QTest::newRow("the temporary folder a file") << QByteArray("file") << RLIM_INFINITY;
    // A file that may grow no further fails the write as a full disk does.
    QTest::newRow("the disk full") << QByteArray() << rlim_t(16384);
}

// A stream whose spool cannot be written to its temporary file fails with
// a message that names the folder, and delivers no row: never a listing cut
// short as if it were whole.
void TestListSongs::spoolThatCannotBeWrittenFails() {
    QFETCH(QByteArray, tmpdir);
    QFETCH(rlim_t, fileLimit);
    TempCatalog cat;
    ScriptedPrompts prompts;
    CatalogDb.Execute(u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
                      u"2000) INSERT INTO Song (Artist, Song_Name, CD_Location) SELECT 'Artist ' "
                      u"|| i, 'Title ' || i, 'CD' FROM n"_s);
    CatalogDb.Commit();

    const QByteArray oldTmpdir = qgetenv("TMPDIR");
    const bool hadTmpdir = qEnvironmentVariableIsSet("TMPDIR");
    if (tmpdir == "file") {
        tmpdir = QFile::encodeName(cat.dir.filePath(u"file"_s));
        QFile file(QFile::decodeName(tmpdir));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    if (!tmpdir.isEmpty())
        qputenv("TMPDIR", tmpdir);
    rlimit oldLimit{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &oldLimit), 0);
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = oldLimit;
    limit.rlim_cur = std::min(fileLimit, oldLimit.rlim_max);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const QString folder =
        tmpdir.isEmpty() ? QDir::toNativeSeparators(QDir::tempPath()) : QFile::decodeName(tmpdir);
    MemoryResultList list;
    QString message;
    try {
        ListSongs(list, u"L"_s, QString(), QString(), QString(), 1024);
    } catch (const Error& e) {
        message = e.message();
    }
    setrlimit(RLIMIT_FSIZE, &oldLimit);
    std::signal(SIGXFSZ, oldSignal);
    if (hadTmpdir)
        qputenv("TMPDIR", oldTmpdir);
    else
        qunsetenv("TMPDIR");

    QVERIFY2(message.startsWith(u"The listing could not be kept in a temporary file in "_s +
                                folder + u": "_s),
             qPrintable(message));
    QVERIFY2(list.rows.empty(), qPrintable(QString::number(list.rows.size())));
    QVERIFY(prompts.messages.isEmpty());
}
