// The search index: searches through it return exactly what the scan
// returns, and it is never used while it does not cover the catalogue.
#include "catalog.h"
#include "dbengine.h"
#include "likepattern.h"
#include "listsongs.h"
#include "looseindex.h"
#include "searchindex.h"
#include "testsupport.h"

#include <QFile>
#include <QTest>

#include <sqlite3.h>

#include <random>
#include <utility>

using namespace plinkard;
using namespace plinkard::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// Pieces the generated texts and patterns are made of: ASCII in both cases,
// letters whose case folds beyond ASCII (É é, ẞ ß, Σ σ ς, Ǆ ǅ ǆ, K and the
// Kelvin sign), digits of two scripts, a character outside the BMP, the
// pattern characters, U+FFFD, quotes and blanks.
const QStringList Alphabet = {
    u"a"_s,  u"B"_s, u"c"_s,     u"D"_s,      u"e"_s, u"the"_s,    u"THE"_s,    u"Love"_s,
    u"é"_s,  u"É"_s, u"ß"_s,     u"ẞ"_s,      u"σ"_s, u"Σ"_s,      u"ς"_s,      u"Ǆ"_s,
    u"ǅ"_s,  u"ǆ"_s, u"k"_s,     u"\u212A"_s, u"7"_s, u"\u0663"_s, u"😀"_s,      u"*"_s,
    u"?"_s,  u"#"_s, u"["_s,     u"]"_s,      u"!"_s, u"-"_s,      u"\uFFFD"_s, u"'"_s,
    u"\""_s, u" "_s, u"Город"_s, u"город"_s,  u"İ"_s, u"ı"_s};

QString randomText(std::mt19937& rng, int maxPieces) {
    std::uniform_int_distribution<int> pieces(0, maxPieces);
    std::uniform_int_distribution<qsizetype> pick(0, Alphabet.size() - 1);
    QString text;
    for (int n = pieces(rng); n > 0; --n)
        text += Alphabet[pick(rng)];
    return text;
}

// A pattern in the fuzzer's grammar: mostly a piece of a stored text with its
// letters' case flipped, pattern elements put in and around it, so that
// many patterns match some rows and hold literal runs.
QString randomPattern(std::mt19937& rng, const QStringList& texts) {
    std::uniform_int_distribution<int> percent(0, 99);
    QString base;
    if (!texts.isEmpty() && percent(rng) < 80) {
        const QString& t =
            texts[std::uniform_int_distribution<qsizetype>(0, texts.size() - 1)(rng)];
        const qsizetype from = std::uniform_int_distribution<qsizetype>(0, t.size())(rng);
        base = t.mid(from, std::uniform_int_distribution<qsizetype>(0, 10)(rng));
    } else {
        base = randomText(rng, 4);
    }
    QString pattern;
    for (const QChar c : base) {
        const int r = percent(rng);
        if (r < 2)
            pattern += u'?';
        else if (r < 4)
            pattern += u'*';
        else if (r < 5)
            pattern += u'#';
        else if (r < 6)
            pattern += u"[a-z]"_s;
        else if (r < 7)
            pattern += u"[!x]"_s;
        else if (c == u'*' || c == u'?' || c == u'#' || c == u'[')
            pattern += u'[' + c + u']';
        else if (r < 40)
            pattern += c.isUpper() ? c.toLower() : c.toUpper();
        else
            pattern += c;
    }
    if (percent(rng) < 10)
        pattern += u'['; // malformed: both ways fail alike
    return pattern;
}

std::vector<QStringList> search(const QString& text, const QString& field, const QString& table,
                                qint64 chunk) {
    ScriptedPrompts prompts;
    MemoryResultList list;
    ListSongs(list, u"Search"_s, text, field, table, chunk);
    std::vector<QStringList> rows = std::move(list.rows);
    rows.push_back({list.caption, prompts.messages.join(u'|')});
    return rows;
}

// The outcome of a search: its rows, caption and messages, or its error.
std::vector<QStringList> outcome(const QString& text, const QString& field, const QString& table,
                                 qint64 chunk) {
    try {
        return search(text, field, table, chunk);
    } catch (const Error& e) {
        return {{u"error"_s, e.message()}};
    }
}

struct Field {
    QString field, table;
};
const Field Fields[] = {{u"Artist"_s, u"Song"_s},
                        {u"Song_Name"_s, u"Song"_s},
                        {u"CD_Location"_s, u"Song"_s},
                        {u"Album_Name"_s, u"Album"_s}};

void addSongRow(const QVariant& title, const QVariant& artist, const QVariant& cd) {
    CatalogDb.Execute(u"INSERT INTO Song(Song_Name, Artist, CD_Location, File_size) "
                      u"VALUES (?, ?, ?, 1)"_s,
                      {title, artist, cd});
}

void link(qint64 song, qint64 album) {
    CatalogDb.Execute(u"INSERT INTO Song_With_Album(Song_ID, Album_ID) VALUES (?, ?)"_s,
                      {song, album});
}

// A few songs for the maintenance cases.
void smallCatalogue() {
    CatalogDb.Execute(u"INSERT INTO Album(Album_Name) VALUES ('[Band] Blue Album')"_s);
    addSongRow(u"Morning Glory"_s, u"Oasis"_s, u"Disc One"_s);
    addSongRow(u"Wonderwall"_s, u"Oasis"_s, u"Disc One"_s);
    addSongRow(u"Yellow"_s, u"Coldplay"_s, u"Disc Two"_s);
    link(1, 1);
    link(3, 1);
}

} // namespace

class TestSearchIndex : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Thousands of generated patterns on every searched text, through the
    // index and by the scan, read whole and in chunks: the same rows in the
    // same order, the same caption and messages, the same errors.
    void indexAgreesWithScan() {
        TempCatalog scanned;
        std::mt19937 rng(20261222);
        QStringList texts;
        for (int a = 1; a <= 40; ++a) {
            const QString name = randomText(rng, 6);
            CatalogDb.Execute(u"INSERT INTO Album(Album_Name) VALUES (?)"_s,
                              {a % 13 == 0 ? QVariant() : QVariant(name)});
            texts << name;
        }
        for (int s = 1; s <= 250; ++s) {
            QVariant values[3];
            for (QVariant& v : values) {
                const QString t = randomText(rng, 7);
                v = s % 37 == 0 ? QVariant() : QVariant(t);
                texts << t;
            }
            addSongRow(values[0], values[1], values[2]);
            for (int l = 0; l < s % 3; ++l)
                link(s, std::uniform_int_distribution<qint64>(1, 42)(rng)); // 41, 42: no album
        }
        // A copy without the index, searched by the scan; closed first, so
        // that the file alone holds every row.
        CatalogDb.Close();
        const QString plain = scanned.dir.filePath(u"plain.mdb"_s);
        QVERIFY(QFile::copy(scanned.path, plain));
        OpenCatalogFile(scanned.path);
        UpdateSearchIndex(CatalogDb);
        QVERIFY(SearchIndexIsCurrent(CatalogDb));
        Database indexed = std::move(CatalogDb);
        OpenCatalogFile(plain);
        Database scan = std::move(CatalogDb);

        int throughIndex = 0, matched = 0;
        for (int i = 0; i < 2000; ++i) {
            const QString pattern = randomPattern(rng, texts);
            const Field& f = Fields[i % 4];
            // Every third pattern is also read in chunks of a few rows.
            const bool chunks = i % 3 == 0;
            CatalogDb = std::move(scan);
            const auto expected = outcome(pattern, f.field, f.table, 0);
            const auto scannedInChunks = chunks ? outcome(pattern, f.field, f.table, 3) : expected;
            scan = std::move(CatalogDb);
            CatalogDb = std::move(indexed);
            throughIndex +=
                FindSearchCandidates(CatalogDb, f.field, u'*' + pattern + u'*').has_value();
            const auto whole = outcome(pattern, f.field, f.table, 0);
            const auto inChunks = chunks ? outcome(pattern, f.field, f.table, 2) : expected;
            indexed = std::move(CatalogDb);
            matched += expected.size() > 1;
            const QByteArray what = (f.field + u" like *"_s + pattern + u'*').toUtf8();
            QVERIFY2(whole == expected, what.constData());
            QVERIFY2(inChunks == expected, what.constData());
            QVERIFY2(scannedInChunks == expected, what.constData());
        }
        // The generated patterns exercise both paths and find rows.
        QVERIFY2(throughIndex > 400, qPrintable(QString::number(throughIndex)));
        QVERIFY2(matched > 400, qPrintable(QString::number(matched)));
        CatalogDb = std::move(indexed);
        CatalogDb.Close();
        scan.Close();
    }

    // Changes the index does not know of: it is not used until it is
    // brought up to date, and searches find the same as the scan meanwhile.
    void changesBehindItsBack_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("stillCurrent");
        QTest::addColumn<QString>("artist"); // searched for afterwards
        QTest::addColumn<QStringList>("found");
        QTest::newRow("song appended") << u"INSERT INTO Song(Song_Name, Artist) VALUES "
                                          u"('Parklife', 'Blur')"_s
                                       << false << u"blu"_s << QStringList{u"Parklife"_s};
        QTest::newRow("song changed, index told")
            << u"UPDATE Song SET Artist = 'Verve' WHERE Song_ID = 3"_s << false << u"ver"_s
            << QStringList{u"Yellow"_s};
        QTest::newRow("middle song removed") << u"DELETE FROM Song WHERE Song_ID = 2"_s << true
                                             << u"oas"_s << QStringList{u"Morning Glory"_s};
        QTest::newRow("last song removed")
            << u"DELETE FROM Song WHERE Song_ID = 3"_s << false << u"col"_s << QStringList{};
        QTest::newRow("link appended")
            << u"INSERT INTO Song_With_Album(Song_ID, Album_ID) VALUES (2, 1)"_s << false
            << QString() << QStringList{u"Morning Glory"_s, u"Yellow"_s, u"Wonderwall"_s};
        QTest::newRow("link removed and another added")
            << u"DELETE FROM Song_With_Album WHERE Song_ID = 1; "
               u"INSERT INTO Song_With_Album(Song_ID, Album_ID) VALUES (2, 1)"_s
            << false << QString() << QStringList{u"Yellow"_s, u"Wonderwall"_s};
        QTest::newRow("index dropped") << u"DROP TABLE Search_Index_Artist"_s << false << u"oas"_s
                                       << QStringList{u"Morning Glory"_s, u"Wonderwall"_s};
    }

    void changesBehindItsBack() {
        QFETCH(QString, change);
        QFETCH(bool, stillCurrent);
        QFETCH(QString, artist);
        QFETCH(QStringList, found);
        TempCatalog catalogue;
        smallCatalogue();
        UpdateSearchIndex(CatalogDb);
        QVERIFY(SearchIndexIsCurrent(CatalogDb));
        CatalogDb.Commit();

        // Another program changes the file.
        {
            sqlite3* other = nullptr;
            QCOMPARE(sqlite3_open(QFile::encodeName(catalogue.path).constData(), &other),
                     SQLITE_OK);
            char* err = nullptr;
            const int rc = sqlite3_exec(other, change.toUtf8().constData(), nullptr, nullptr, &err);
            const QString why = QString::fromUtf8(err ? err : "");
            sqlite3_free(err);
            sqlite3_close(other);
            QVERIFY2(rc == SQLITE_OK, qPrintable(why));
        }
        if (change.startsWith(u"UPDATE"))
            InvalidateSearchIndex(CatalogDb);
        QCOMPARE(SearchIndexIsCurrent(CatalogDb), stillCurrent);
        if (!stillCurrent)
            QVERIFY(!VerifySearchIndex(CatalogDb).isEmpty());

        auto titles = [&] {
            QStringList out;
            const bool album = artist.isEmpty();
            for (const QStringList& row :
                 search(album ? u"blue"_s : artist, album ? u"Album_Name"_s : u"Artist"_s,
                        album ? u"Album"_s : u"Song"_s, 0))
                if (row.size() == 5)
                    out << row[1];
            return out;
        };
        QCOMPARE(titles(), found);
        UpdateSearchIndex(CatalogDb);
        QVERIFY(SearchIndexIsCurrent(CatalogDb));
        QCOMPARE(VerifySearchIndex(CatalogDb), QStringList());
        QCOMPARE(titles(), found);
    }

    // A catalogue whose Song table has no sequence (another program's):
    // once the last row has gone its id is given again, so the index is
    // rebuilt rather than caught up.
    void songTableWithoutSequence() {
        QTemporaryDir dir;
        const QString file = dir.filePath(u"foreign.mdb"_s);
        {
            sqlite3* db = nullptr;
            QCOMPARE(sqlite3_open(QFile::encodeName(file).constData(), &db), SQLITE_OK);
            QCOMPARE(sqlite3_exec(db,
                                  "CREATE TABLE Song(Song_ID INTEGER PRIMARY KEY, Song_Name TEXT, "
                                  "Artist TEXT, CD_Location TEXT, File_size INTEGER);"
                                  "CREATE TABLE Album(Album_ID INTEGER PRIMARY KEY, Album_Name "
                                  "TEXT);"
                                  "CREATE TABLE Song_With_Album(Song_ID INTEGER, Album_ID INTEGER);"
                                  "INSERT INTO Song(Song_Name, Artist) VALUES ('One', 'Abba'), "
                                  "('Two', 'Queen');",
                                  nullptr, nullptr, nullptr),
                     SQLITE_OK);
            sqlite3_close(db);
        }
        OpenCatalogFile(file);
        UpdateSearchIndex(CatalogDb);
        QVERIFY(SearchIndexIsCurrent(CatalogDb));
        // The last row goes: its id will be given again.
        CatalogDb.Execute(u"DELETE FROM Song WHERE Song_ID = 2"_s);
        QVERIFY(!SearchIndexIsCurrent(CatalogDb));
        UpdateSearchIndex(CatalogDb);
        QVERIFY(SearchIndexIsCurrent(CatalogDb));
        CatalogDb.Execute(u"INSERT INTO Song(Song_Name, Artist) VALUES ('Three', 'Kraftwerk')"_s);
        QCOMPARE(Rows(u"SELECT max(Song_ID) FROM Song"_s).front().front(), u"2"_s);
        QVERIFY(!SearchIndexIsCurrent(CatalogDb));
        UpdateSearchIndex(CatalogDb);
        QVERIFY(SearchIndexIsCurrent(CatalogDb));
        const auto rows = search(u"kraft"_s, u"Artist"_s, u"Song"_s, 0);
        QCOMPARE(rows.size(), size_t(2));
        QCOMPARE(rows.front()[1], u"Three"_s);
        QCOMPARE(search(u"quee"_s, u"Artist"_s, u"Song"_s, 0).size(), size_t(1)); // none
        CatalogDb.Close();
    }

    // The index and the loose texts add only tables of their own, and on the
    // catalogue's three tables nothing but the loose texts' triggers.
    void ownTablesOnly() {
        TempCatalog catalogue;
        smallCatalogue();
        UpdateSearchIndex(CatalogDb);
        QStringList triggers;
        for (const QStringList& row : Rows(
                 u"SELECT type, name, tbl_name FROM sqlite_master WHERE tbl_name IN ('Song', "
                 u"'Album', 'Song_With_Album') AND type NOT IN ('table', 'index') ORDER BY name"_s))
            triggers << row[1];
        QStringList own;
        for (const auto& [name, sql] : LooseTextTriggers())
            own << name;
        own.sort();
        QCOMPARE(triggers, own);
        for (const QStringList& row : Rows(u"SELECT name FROM sqlite_master WHERE type = 'table' "
                                           u"AND name NOT IN ('Song', 'Album', "
                                           u"'Song_With_Album', 'sqlite_sequence')"_s))
            QVERIFY2(row[0].startsWith(u"Search_Index_") || row[0].startsWith(u"Loose_"),
                     qPrintable(row[0]));
    }
};

QTEST_GUILESS_MAIN(TestSearchIndex)
#include "test_searchindex.moc"
