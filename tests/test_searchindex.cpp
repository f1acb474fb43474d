// The search index: searches through it return exactly what the scan
// returns, and it is never used while it does not cover the catalogue.
#include "care.h"
#include "catalog.h"
#include "cdcommands.h"
#include "dbengine.h"
#include "derivedtexts.h"
#include "likepattern.h"
#include "listsongs.h"
#include "testsupport.h"

#include <QFile>
#include <QTest>

#include <sqlite3.h>

#include <optional>
#include <random>
#include <tuple>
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

// Runs sql on the catalogue file through a connection of SQLite's own, as
// another program would; empty when it succeeded, else SQLite's message.
QString runElsewhere(const QString& file, const QString& sql) {
    sqlite3* other = nullptr;
    if (sqlite3_open(QFile::encodeName(file).constData(), &other) != SQLITE_OK) {
        sqlite3_close(other);
        return u"cannot open"_s;
    }
    char* err = nullptr;
    const int rc = sqlite3_exec(other, sql.toUtf8().constData(), nullptr, nullptr, &err);
    const QString why = rc == SQLITE_OK ? QString() : QString::fromUtf8(err ? err : "failed");
    sqlite3_free(err);
    sqlite3_close(other);
    return why;
}

// The first value sql gives on the catalogue file through a connection of
// SQLite's own, as another program would read it meanwhile.
QString valueElsewhere(const QString& file, const QString& sql) {
    sqlite3* other = nullptr;
    QString value = u"cannot open"_s;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &other, SQLITE_OPEN_READONLY,
                        nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(other, sql.toUtf8().constData(), -1, &stmt, nullptr) == SQLITE_OK)
        value = sqlite3_step(stmt) == SQLITE_ROW
                    ? QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)))
                    : QString::fromUtf8(sqlite3_errmsg(other));
    sqlite3_finalize(stmt);
    sqlite3_close(other);
    return value;
}

// Takes the search index out of a catalogue file, so that it is searched by
// the scan.
void stripIndex(const QString& file) {
    // The triggers first: they name the tables.
    const QString error = runElsewhere(file, [] {
        QString sql;
        for (const char* t :
             {"Song_Insert", "Song_Update", "Song_Delete", "Album_Insert", "Album_Update",
              "Album_Delete", "Album_Replaced_Insert", "Album_Replaced_Update"})
            sql += u"DROP TRIGGER IF EXISTS Search_Index_%1;"_s.arg(QLatin1StringView(t));
        for (const char* t : {"Index_Artist", "Index_Song", "Index_CD", "Index_Album", "Index_Fold",
                              "Text_Song", "Text_Album", "Pending_Song", "Pending_Album"})
            sql += u"DROP TABLE IF EXISTS Search_%1;"_s.arg(QLatin1StringView(t));
        return sql;
    }());
    if (!error.isEmpty())
        qFatal("stripIndex: %s", qPrintable(error));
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
        QVERIFY(SearchIndexIsCurrent(CatalogDb));
        Database indexed = std::move(CatalogDb);
        stripIndex(plain);
        OpenCatalogFileForReading(plain);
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

    // Edits made by other programs with plain SQL, each kind of statement
    // that changes a row: searches through the index (as the edit left it,
    // and after the program has applied the rows it logged) find what the
    // scan finds, on every field, and the index checks sound.
    void outsideEdits_data() {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<bool>("uniqueAlbums");
        const std::pair<const char*, const char*> edits[] = {
            {"artist changed", "UPDATE Song SET Artist = 'Zzyzx' WHERE Song_ID = 2"},
            {"title changed", "UPDATE Song SET Song_Name = 'Wonderwall' WHERE Song_ID = 1"},
            {"CD changed", "UPDATE Song SET CD_Location = 'Disc Nine' WHERE CD_Location = "
                           "'Disc Two'"},
            {"every artist changed", "UPDATE Song SET Artist = upper(Artist) || ' Band'"},
            {"texts made NULL and numbers", "UPDATE Song SET Artist = NULL, Song_Name = 12345 "
                                            "WHERE Song_ID = 3"},
            {"size changed only", "UPDATE Song SET File_size = 99"},
            {"album renamed", "UPDATE Album SET Album_Name = '[Oasis] Morning Glory' WHERE "
                              "Album_ID = 1"},
            {"album id changed", "UPDATE Album SET Album_ID = 10 WHERE Album_ID = 2; UPDATE "
                                 "Song_With_Album SET Album_ID = 10 WHERE Album_ID = 2"},
            {"link moved", "UPDATE Song_With_Album SET Album_ID = 3 WHERE Song_ID = 1"},
            {"link added and removed", "INSERT INTO Song_With_Album VALUES (5, 2); DELETE FROM "
                                       "Song_With_Album WHERE Song_ID = 4"},
            {"song deleted", "DELETE FROM Song WHERE Song_ID = 4"},
            {"every song deleted", "DELETE FROM Song"},
            {"album deleted", "DELETE FROM Album WHERE Album_ID = 3"},
            {"deleted and inserted with its id",
             "DELETE FROM Song WHERE Song_ID = 2; INSERT INTO Song(Song_ID, Song_Name, Artist, "
             "CD_Location) VALUES (2, 'Roll With It', 'Noel', 'Disc Four')"},
            {"inserted below the highest id",
             "DELETE FROM Song WHERE Song_ID = 3; INSERT INTO Song(Song_ID, Song_Name, Artist, "
             "CD_Location) VALUES (3, 'Song 2', 'Damon', 'Disc Two')"},
            {"song id changed", "UPDATE Song SET Song_ID = 100 WHERE Song_ID = 1"},
            {"song id changed over another",
             "UPDATE OR REPLACE Song SET Song_ID = 3 WHERE Song_ID = 4"},
            {"sequence lowered, then inserted",
             "UPDATE sqlite_sequence SET seq = 1 WHERE name = 'Song'; INSERT INTO "
             "Song(Song_Name, Artist, CD_Location) VALUES ('Animal', 'Jarvis', 'Disc Five')"},
            {"album inserted below the highest id",
             "DELETE FROM Album WHERE Album_ID = 2; INSERT INTO Album VALUES (2, '[Suede] "
             "Animal Nitrate')"},
            {"edit rolled back", "BEGIN; UPDATE Song SET Artist = 'Nobody'; ROLLBACK"},
            {"rows vacuumed", "DELETE FROM Song_With_Album WHERE Song_ID = 2; DROP INDEX "
                              "Song_With_Album_Song_Index; DROP INDEX "
                              "IF EXISTS Song_With_Album_Album_Index; DROP INDEX IF EXISTS "
                              "Loose_Link_Album; VACUUM"},
        };
        for (const auto& [name, sql] : edits)
            QTest::newRow(name) << QString::fromUtf8(sql) << false;
        // REPLACE deletes the row it meets without a DELETE trigger unless
        // recursive triggers are on; UPSERT updates it in place.
        const std::pair<const char*, const char*> replaces[] = {
            {"song replaced", "REPLACE INTO Song(Song_ID, Song_Name, Artist, CD_Location) VALUES "
                              "(1, 'Slide Away', 'Liam', 'Disc Six')"},
            {"album replaced", "REPLACE INTO Album(Album_ID, Album_Name) VALUES (1, '[Oasis] "
                               "Be Here Now')"},
            {"song upserted",
             "INSERT INTO Song(Song_ID, Song_Name, Artist) VALUES (2, 'x', 'y') ON "
             "CONFLICT(Song_ID) DO UPDATE SET Artist = 'Gallagher', CD_Location = 'Disc Seven'"},
            {"album upserted", "INSERT INTO Album(Album_ID, Album_Name) VALUES (2, 'x') ON "
                               "CONFLICT(Album_ID) DO UPDATE SET Album_Name = '[Blur] The Great "
                               "Escape'"},
            {"song inserted or replaced", "INSERT OR REPLACE INTO Song(Song_ID, Song_Name, "
                                          "Artist) VALUES (5, 'Babies', 'Pulp')"},
        };
        for (const bool recursive : {false, true})
            for (const auto& [name, sql] : replaces)
                QTest::newRow(qPrintable(QString::fromUtf8(name) +
                                         (recursive ? u", recursive triggers"_s : QString())))
                    << (recursive ? u"PRAGMA recursive_triggers = ON; "_s : QString()) +
                           QString::fromUtf8(sql)
                    << false;
        // With UNIQUE album names, REPLACE takes away the album of the same
        // name, another row than the one it writes.
        for (const bool recursive : {false, true})
            QTest::newRow(recursive ? "album name replaced, unique names, recursive triggers"
                                    : "album name replaced, unique names")
                << (recursive ? u"PRAGMA recursive_triggers = ON; "_s : QString()) +
                       u"REPLACE INTO Album(Album_Name) VALUES ('[Blur] Parklife'); UPDATE OR "
                       u"REPLACE Album SET Album_Name = '[Oasis] Definitely Maybe' WHERE "
                       u"Album_ID = 3"_s
                << true;
    }

    void outsideEdits() {
        QFETCH(QString, edit);
        QFETCH(bool, uniqueAlbums);
        TempCatalog catalogue(uniqueAlbums);
        const char* albums[] = {"[Oasis] Definitely Maybe", "[Blur] Parklife",
                                "[Pulp] Different Class"};
        for (const char* a : albums)
            CatalogDb.Execute(u"INSERT INTO Album(Album_Name) VALUES (?)"_s,
                              {QString::fromUtf8(a)});
        addSongRow(u"Live Forever"_s, u"Oasis"_s, u"Disc One"_s);
        addSongRow(u"Supersonic"_s, u"Oasis"_s, u"Disc One"_s);
        addSongRow(u"Girls and Boys"_s, u"Blur"_s, u"Disc Two"_s);
        addSongRow(u"Common People"_s, u"Pulp"_s, u"Disc Two"_s);
        addSongRow(u"Disco 2000"_s, u"Pulp"_s, u"Disc Three"_s);
        for (const auto& [song, album] : {std::pair{1, 1}, {2, 1}, {3, 2}, {4, 3}, {5, 3}})
            link(song, album);
        UpdateSearchIndex(CatalogDb);
        CatalogDb.Close();

        QCOMPARE(runElsewhere(catalogue.path, edit), QString());

        // Every piece of three characters of every text, before or after.
        QStringList texts = {u"Oasis"_s,    u"Supersonic"_s, u"Disc Two"_s,
                             u"Parklife"_s, u"Different"_s,  u"Definitely"_s};
        const QString plain = catalogue.dir.filePath(u"plain.mdb"_s);
        QVERIFY(QFile::copy(catalogue.path, plain));
        stripIndex(plain);
        OpenCatalogFileForReading(plain);
        for (const QStringList& row :
             Rows(u"SELECT Artist FROM Song UNION SELECT Song_Name FROM Song UNION SELECT "
                  u"CD_Location FROM Song UNION SELECT Album_Name FROM Album"_s))
            texts << row[0];
        Database scan = std::move(CatalogDb);
        QStringList searches;
        for (const QString& t : texts)
            for (qsizetype at = 0; at + 3 <= t.size(); at += 2)
                if (!searches.contains(t.mid(at, 3)) && !t.mid(at, 3).contains(u'['))
                    searches << t.mid(at, 3);

        OpenCatalogFileToCheck(catalogue.path); // written below, without the open's upkeep
        Database indexed = std::move(CatalogDb);
        auto compare = [&](const char* stage) {
            int used = 0;
            for (const Field& f : Fields)
                for (const QString& text : searches) {
                    CatalogDb = std::move(scan);
                    const auto expected = outcome(text, f.field, f.table, 0);
                    scan = std::move(CatalogDb);
                    CatalogDb = std::move(indexed);
                    used +=
                        FindSearchCandidates(CatalogDb, f.field, u'*' + text + u'*').has_value();
                    const auto whole = outcome(text, f.field, f.table, 0);
                    const auto inChunks = outcome(text, f.field, f.table, 2);
                    indexed = std::move(CatalogDb);
                    const QByteArray what =
                        (QLatin1StringView(stage) + u": "_s + f.field + u" like *"_s + text + u'*')
                            .toUtf8();
                    QVERIFY2(whole == expected, what.constData());
                    QVERIFY2(inChunks == expected, what.constData());
                }
            QCOMPARE(used, int(searches.size() * std::size(Fields)));
            QCOMPARE(VerifySearchIndex(indexed), QStringList());
        };
        compare("as the edit left it");
        UpdateSearchIndex(indexed);
        CatalogDb = std::move(indexed);
        QCOMPARE(Rows(u"SELECT (SELECT count(*) FROM Search_Pending_Song) + (SELECT count(*) "
                      u"FROM Search_Pending_Album)"_s)
                     .front()
                     .front(),
                 u"0"_s);
        indexed = std::move(CatalogDb);
        compare("applied");
        indexed.Close();
        scan.Close();
    }

    // Damage to the index behind the triggers' back: the check finds it,
    // says what it found, and mends it by building the index again, after
    // which it is sound and searches find what the scan finds.
    void damageIsFoundAndMended_data() {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("finding");
        QTest::newRow("copy of a text altered")
            << u"UPDATE Search_Text_Song SET Artist = 'Coldplay' WHERE Song_ID = 1"_s
            << u"does not match the texts"_s;
        QTest::newRow("entries of a text taken out")
            << u"INSERT INTO Search_Index_Song(Search_Index_Song, rowid, Song_Name) VALUES "
               u"('delete', 2, 'Wonderwall')"_s
            << u"Search_Index_Song does not match"_s;
        QTest::newRow("logged change lost")
            << u"UPDATE Song SET Artist = 'Verve' WHERE Song_ID = 3; DELETE FROM "
               u"Search_Pending_Song"_s
            << u"holds 1 row otherwise than the table Song"_s;
        QTest::newRow("album copy lost")
            << u"DELETE FROM Search_Text_Album"_s << u"the table Album"_s;
        QTest::newRow("trigger dropped") << u"DROP TRIGGER Search_Index_Song_Update"_s
                                         << u"lacks its trigger Search_Index_Song_Update"_s;
        QTest::newRow("loose copy altered")
            << u"UPDATE Loose_Text_Song SET Artist = 'nobody'"_s
            << u"The loose search index holds 1 row otherwise than the table Song"_s;
        QTest::newRow("folded by another Unicode version")
            << u"UPDATE Search_Index_Fold SET Unicode = 1"_s
            << u"not folded as this version folds them"_s;
        QTest::newRow("copy of another form")
            << u"DROP TABLE Search_Text_Album; CREATE TABLE Search_Text_Album(Album_ID INTEGER "
               u"PRIMARY KEY, Album_Name)"_s
            << u"table Search_Text_Album is not of this version's kind"_s;
        QTest::newRow("triggers switched off by a committed row")
            << u"INSERT INTO Search_Triggers_Off VALUES (0, 0); UPDATE Song SET Artist = 'Verve' "
               u"WHERE Song_ID = 3"_s
            << u"Search_Triggers_Off holds a row"_s;
        QTest::newRow("trigger on a table of the index")
            << u"CREATE TRIGGER Forget AFTER INSERT ON Search_Pending_Song BEGIN DELETE FROM "
               u"Search_Pending_Song; END"_s
            << u"The trigger \"Forget\" is on a table of the search index"_s;
        // Each index table of each set emptied or damaged by another
        // program (FTS5's own check with rank 0 passes after 'delete-all').
        for (const char* set : {"Search", "Loose"})
            for (const char* table : {"Artist", "Song", "CD", "Album"}) {
                const QString fts =
                    u"%1_Index_%2"_s.arg(QLatin1StringView(set), QLatin1StringView(table));
                QTest::addRow("%s emptied", qPrintable(fts))
                    << u"INSERT INTO %1(%1) VALUES ('delete-all')"_s.arg(fts)
                    << fts + u" does not match"_s;
                QTest::addRow("%s damaged", qPrintable(fts))
                    << u"UPDATE %1_data SET block = zeroblob(length(block)) WHERE id = (SELECT "
                       u"max(id) FROM %1_data)"_s.arg(fts)
                    << fts + u" does not match"_s;
            }
    }

    void damageIsFoundAndMended() {
        QFETCH(QString, damage);
        QFETCH(QString, finding);
        TempCatalog catalogue;
        smallCatalogue();
        // A row in every loose index.
        CatalogDb.Execute(u"INSERT INTO Album(Album_Name) VALUES ('[Björk] Début')"_s);
        addSongRow(u"Jóga"_s, u"Björk"_s, u"Disc Þrír"_s);
        link(4, 2);
        UpdateSearchIndex(CatalogDb);
        CatalogDb.Close();
        QCOMPARE(runElsewhere(catalogue.path, damage), QString());
        // Found on a file opened only to read too, as check opens it.
        OpenCatalogFileToCheck(catalogue.path, DBEngine::Access::ReadOnly);
        const QString readOnly = VerifySearchIndex(CatalogDb).join(u'\n');
        QVERIFY2(readOnly.contains(finding), qPrintable(readOnly));
        CatalogDb.Close();
        OpenCatalogFileToCheck(catalogue.path); // as the check opens it to mend
        const QString found = VerifySearchIndex(CatalogDb).join(u'\n');
        QVERIFY2(found.contains(finding), qPrintable(found));
        const QString note = RefreshSearchIndex(CatalogDb).join(u'\n');
        QVERIFY2(note.contains(finding) && note.endsWith(u"made anew."_s), qPrintable(note));
        QCOMPARE(VerifySearchIndex(CatalogDb), QStringList());
        QCOMPARE(RefreshSearchIndex(CatalogDb), QStringList());
        for (const auto& [text, field, table, titles] :
             {std::tuple{u"oas"_s, u"Artist"_s, u"Song"_s, 2},
              {u"yel"_s, u"Song_Name"_s, u"Song"_s, 1},
              {u"two"_s, u"CD_Location"_s, u"Song"_s, 1},
              {u"blue"_s, u"Album_Name"_s, u"Album"_s, 2}}) {
            QVERIFY(FindSearchCandidates(CatalogDb, field, u'*' + text + u'*').has_value());
            QCOMPARE(search(text, field, table, 0).size(), size_t(titles + 1));
        }
        CatalogDb.Close();
    }

    // The check's parts run at once: findings of several parts of both sets
    // come out in one order (the sets in turn; in each, its FTS5 tables,
    // then its copy, the rows of each table's ranges counted together),
    // whichever part ends first.
    void findingsOfManyPartsInOneOrder() {
        TempCatalog catalogue;
        smallCatalogue();
        addSongRow(u"Jóga"_s, u"Björk"_s, u"Disc Þrír"_s);
        UpdateSearchIndex(CatalogDb);
        CatalogDb.Close();
        QCOMPARE(runElsewhere(catalogue.path,
                              u"INSERT INTO Search_Index_Song(Search_Index_Song) VALUES "
                              u"('delete-all'); INSERT INTO Search_Index_Album(Search_Index_Album) "
                              u"VALUES ('delete-all'); UPDATE Song SET Artist = 'Verve' WHERE "
                              u"Song_ID IN (1, 4); DELETE FROM Search_Pending_Song; DELETE FROM "
                              u"Loose_Pending_Song; INSERT INTO Loose_Index_CD(Loose_Index_CD) "
                              u"VALUES ('delete-all')"_s),
                 QString());
        const QString wrong = u"does not match the texts it was made from (database disk image "
                              u"is malformed)."_s;
        const QStringList expected{
            u"The search index table Search_Index_Song "_s + wrong,
            u"The search index table Search_Index_Album "_s + wrong,
            u"The search index holds 2 rows otherwise than the table Song does."_s,
            u"The loose search index table Loose_Index_CD "_s + wrong,
            u"The loose search index holds 1 row otherwise than the table Song does."_s,
        };
        OpenCatalogFileToCheck(catalogue.path, DBEngine::Access::ReadOnly);
        for (int round = 0; round < 5; ++round)
            QCOMPARE(VerifySearchIndex(CatalogDb), expected);
        CatalogDb.Close();
    }

    // A part that fails (a damaged page of the table it compares) hides
    // nothing another part finds: the other ranges of the same table are
    // compared all the same, and the FTS5 tables checked.
    void failedPartHidesNoFinding() {
        TempCatalog catalogue;
        CatalogDb.Execute(u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE "
                          u"i < 4000) INSERT INTO Song(Song_Name, Artist, CD_Location, File_size) "
                          u"SELECT 'Song ' || i, 'Artist ' || i, 'Disc ' || (i % 7), 1 FROM n"_s);
        UpdateSearchIndex(CatalogDb);
        CatalogDb.Close();
        // Two songs' copies altered at the start of the songs' table, a page
        // in its middle overwritten.
        QCOMPARE(runElsewhere(catalogue.path,
                              u"UPDATE Search_Text_Song SET Artist = 'nobody' WHERE Song_ID IN "
                              u"(1, 500); INSERT INTO Search_Index_CD(Search_Index_CD) VALUES "
                              u"('delete-all')"_s),
                 QString());
        const qint64 pageSize = valueElsewhere(catalogue.path, u"PRAGMA page_size"_s).toLongLong();
        const QString leaves = valueElsewhere(
            catalogue.path,
            u"SELECT count(*) FROM dbstat WHERE name = 'Song' AND pagetype = 'leaf'"_s);
        const qint64 page =
            valueElsewhere(catalogue.path,
                           u"SELECT pageno FROM dbstat WHERE name = 'Song' AND pagetype = 'leaf' "
                           u"ORDER BY path LIMIT 1 OFFSET %1"_s.arg(leaves.toLongLong() / 2))
                .toLongLong();
        QVERIFY(leaves.toLongLong() > 8 && page > 1);
        {
            QFile file(catalogue.path);
            QVERIFY(file.open(QIODevice::ReadWrite) && file.seek((page - 1) * pageSize));
            QVERIFY(file.write(QByteArray(int(pageSize), '\xA5')) == pageSize);
        }
        const QString found =
            CheckCatalogFile(catalogue.path, DBEngine::Access::ReadOnly).join(u'\n');
        for (const QString& finding :
             {u"is damaged"_s, u"the search index cannot be read ("_s,
              u"the search index holds 2 rows otherwise than the table Song does"_s,
              u"the search index table Search_Index_CD does not match"_s})
            QVERIFY2(found.contains(finding), qPrintable(found));
        CatalogDb.Close();
    }

    // The index holds the texts folded as like() folds them, so letters
    // whose case the trigram tokenizer would fold otherwise (Georgian
    // Mtavruli, which like() takes for Mkhedruli; the Kelvin sign, which it
    // takes for k) and bytes that are not UTF-8 are found through it as
    // like() matches them.
    void foldedAsLikeFolds_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("found");
        QTest::newRow("Mkhedruli") << u"Artist"_s << u"გიორგი"_s << 2;
        QTest::newRow("Mtavruli") << u"Artist"_s << u"ᲒᲘᲝᲠᲒᲘ"_s << 2;
        QTest::newRow("k for the Kelvin sign") << u"Song_Name"_s << u"kelvin"_s << 2;
        QTest::newRow("the Kelvin sign") << u"Song_Name"_s << u"\u212Aelvin"_s << 2;
        QTest::newRow("not UTF-8") << u"CD_Location"_s << u"ab\uFFFDcd"_s << 1;
    }

    void foldedAsLikeFolds() {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(int, found);
        TempCatalog catalogue;
        addSongRow(u"Kelvin"_s, u"ᲒᲘᲝᲠᲒᲘ"_s, u"Disc"_s); // Mtavruli
        addSongRow(u"\u212Aelvin"_s, u"გიორგი"_s, u"Disc"_s);        // Mkhedruli
        CatalogDb.Close();
        QCOMPARE(runElsewhere(catalogue.path, u"INSERT INTO Song(Song_Name, Artist, CD_Location) "
                                              u"VALUES ('x', 'y', CAST(X'7861628063646566' AS "
                                              u"TEXT))"_s),
                 QString());
        OpenCatalogFile(catalogue.path);
        QVERIFY(FindSearchCandidates(CatalogDb, field, u'*' + text + u'*').has_value());
        QCOMPARE(search(text, field, u"Song"_s, 0).size(), size_t(found + 1));
        CatalogDb.Close();
    }

    // A long text is looked up by three of its trigrams (the first, one from
    // the middle and the last): a row that holds those three but not the
    // text is only a candidate, and is not listed, read whole or in chunks.
    void longTextConfirmed_data() {
        QTest::addColumn<int>("field");
        for (int f = 0; f < 4; ++f)
            QTest::newRow(qPrintable(Fields[f].field)) << f;
    }

    void longTextConfirmed() {
        QFETCH(int, field);
        const Field& f = Fields[field];
        TempCatalog catalogue;
        // abc def ghi jkl mno nop: asked for abc, jkl and nop.
        const QString text = u"Abcdefghijklmnop"_s;
        const QString texts[] = {u"The Abcdefghijklmnop Band"_s, u"abc JKL nop"_s,
                                 u"abcdefghijklmno"_s};
        for (const QString& t : texts) {
            const QString other = u"other"_s;
            addSongRow(f.field == u"Song_Name" ? t : t + u" song"_s,
                       f.field == u"Artist" ? t : other, f.field == u"CD_Location" ? t : other);
            CatalogDb.Execute(u"INSERT INTO Album(Album_Name) VALUES (?)"_s, {t});
        }
        for (qint64 song = 1; song <= 3; ++song)
            link(song, song);
        CatalogDb.Close();
        OpenCatalogFile(catalogue.path);
        QVERIFY(FindSearchCandidates(CatalogDb, f.field, u'*' + text + u'*').has_value());
        const auto whole = search(text, f.field, f.table, 0);
        QCOMPARE(whole.size(), size_t(2)); // the row and the caption
        QVERIFY2(whole[0].join(u'|').contains(texts[0]), qPrintable(whole[0].join(u'|')));
        QCOMPARE(search(text, f.field, f.table, 1), whole);
        CatalogDb.Close();
    }

    // Removing and renaming a CD apply what they changed to the index in
    // their own transaction: nothing is left pending, and nothing is built
    // again.
    void cdChangesApplied() {
        TempCatalog catalogue;
        smallCatalogue();
        UpdateSearchIndex(CatalogDb);
        const auto pending = [] {
            return Rows(u"SELECT count(*) FROM Search_Pending_Song"_s).front().front();
        };
        const auto indexedCds = [] {
            QStringList out;
            for (const QStringList& row :
                 Rows(u"SELECT CD_Location FROM Search_Text_Song ORDER BY Song_ID"_s))
                out << row[0];
            return out;
        };
        RenameCd(u"Disc One"_s, u"Disc Nine"_s);
        QCOMPARE(pending(), u"0"_s);
        // The copy holds the texts as indexed: folded as like() folds them.
        QCOMPARE(indexedCds(), (QStringList{u"disc nine"_s, u"disc nine"_s, u"disc two"_s}));
        RemoveCd(u"Disc Two"_s);
        QCOMPARE(pending(), u"0"_s);
        QCOMPARE(indexedCds(), (QStringList{u"disc nine"_s, u"disc nine"_s}));
        QCOMPARE(VerifySearchIndex(CatalogDb), QStringList());
        CatalogDb.Close();
    }

    // The index and the loose texts add only tables of their own, and on the
    // catalogue's three tables nothing but their own triggers.
    void ownTablesOnly() {
        TempCatalog catalogue;
        smallCatalogue();
        UpdateSearchIndex(CatalogDb);
        for (const QStringList& row :
             Rows(u"SELECT name, sql FROM sqlite_master WHERE tbl_name IN ('Song', 'Album', "
                  u"'Song_With_Album') AND type NOT IN ('table', 'index') ORDER BY name"_s)) {
            const std::pair<QString, QString> trigger{row[0], row[1]};
            const auto current = DerivedTextTriggers();
            QVERIFY2(std::find(current.begin(), current.end(), trigger) != current.end() &&
                         row[1].contains(TriggersOffTest()),
                     qPrintable(row[0]));
        }
        for (const QStringList& row : Rows(u"SELECT name FROM sqlite_master WHERE type = 'table' "
                                           u"AND name NOT IN ('Song', 'Album', "
                                           u"'Song_With_Album', 'sqlite_sequence', "
                                           u"'CD_Details')"_s))
            QVERIFY2(row[0].startsWith(u"Search_"_s) || row[0].startsWith(u"Loose_"),
                     qPrintable(row[0]));
    }

    // The program's own writes of many rows switch the logging triggers off
    // inside each of their transactions and log the rows in bulk before the
    // commit: whichever way a transaction ends, every row it kept is logged
    // (the index checks sound, searches find what the scan finds), nothing
    // it undid is, and no other connection ever sees the row that switched
    // the triggers off.
    void bulkWrites_data() {
        QTest::addColumn<QString>("end");
        QTest::newRow("lazy commits") << u"lazy"_s;
        QTest::newRow("a transaction committed") << u"commit"_s;
        QTest::newRow("a transaction rolled back") << u"rollback"_s;
        QTest::newRow("a transaction failing") << u"failure"_s;
        QTest::newRow("a removal and an insert, committed") << u"swap"_s;
    }

    void bulkWrites() {
        QFETCH(QString, end);
        TempCatalog catalogue;
        smallCatalogue();
        UpdateSearchIndex(CatalogDb);
        const auto switchedOffElsewhere = [&] {
            return valueElsewhere(catalogue.path, u"SELECT count(*) FROM Search_Triggers_Off"_s);
        };
        const auto found = [](const QString& text, const QString& field, const QString& table) {
            return qint64(search(text, field, table, 0).size()) - 1;
        };
        qint64 written = 0; // by this transaction and those committed before
        const auto write = [&](int n) {
            CatalogDb.Execute(u"INSERT INTO Album(Album_Name) VALUES ('[Verve] Urban Hymns')"_s);
            const qint64 album = CatalogDb.LastInsertId();
            for (int i = 0; i < n; ++i) {
                addSongRow(u"Bitter Sweet %1"_s.arg(i), u"The Verve"_s, u"Disc Three"_s);
                link(CatalogDb.LastInsertId(), album);
            }
            written += n;
            // Inside the transaction, through the index, as the scan finds them.
            QVERIFY(FindSearchCandidates(CatalogDb, u"Artist"_s, u"*verve*"_s).has_value());
            QCOMPARE(found(u"verve"_s, u"Artist"_s, u"Song"_s), written);
            QCOMPARE(found(u"urban"_s, u"Album_Name"_s, u"Album"_s), written);
            QCOMPARE(switchedOffElsewhere(), u"0"_s);
        };
        qint64 kept = 0;
        {
            std::optional<BulkWrites> bulk;
            if (end != u"swap")
                bulk.emplace(CatalogDb);
            if (end == u"lazy") {
                for (int round = 0; round < 3; ++round) {
                    write(4);
                    if (QTest::currentTestFailed())
                        return;
                    CatalogDb.Commit();
                }
                write(2); // left open: End() logs it, the commit after keeps it
                kept = 14;
            } else if (end == u"swap") {
                // As a replace swaps: the removal through the triggers, then
                // the triggers off for the rows written.
                Transaction transaction(CatalogDb);
                CatalogDb.Execute(u"DELETE FROM Song_With_Album WHERE Song_ID IN (1, 2)"_s);
                CatalogDb.Execute(u"DELETE FROM Song WHERE CD_Location = 'Disc One'"_s);
                CatalogDb.Execute(u"UPDATE Album SET Album_Name = '[Band] Red Album' WHERE "
                                  u"Album_ID = 1"_s);
                bulk.emplace(CatalogDb);
                write(3);
                bulk->LogInserted();
                ApplySearchIndexChanges(CatalogDb);
                transaction.Commit();
                kept = 3;
            } else {
                try {
                    Transaction transaction(CatalogDb);
                    write(5);
                    if (end == u"failure")
                        CatalogDb.Execute(u"INSERT INTO Song(Song_ID) VALUES (1)"_s);
                    else if (end == u"commit")
                        transaction.Commit();
                } catch (const DbError&) {
                    QCOMPARE(end, u"failure"_s);
                }
                kept = end == u"commit" ? 5 : 0;
            }
            if (QTest::currentTestFailed())
                return;
            bulk->End();
        }
        CatalogDb.Commit();
        QCOMPARE(switchedOffElsewhere(), u"0"_s);
        QCOMPARE(Rows(u"SELECT count(*) FROM Search_Triggers_Off"_s).front().front(), u"0"_s);
        // Logged, not yet applied: sound as it is, and again once applied.
        QCOMPARE(VerifySearchIndex(CatalogDb), QStringList());
        for (int applied = 0; applied < 2; ++applied) {
            QCOMPARE(found(u"verve"_s, u"Artist"_s, u"Song"_s), kept);
            QCOMPARE(found(u"hymns"_s, u"Album_Name"_s, u"Album"_s), kept);
            QCOMPARE(found(u"oasis"_s, u"Artist"_s, u"Song"_s), end == u"swap" ? 0 : 2);
            QCOMPARE(found(u"blue"_s, u"Album_Name"_s, u"Album"_s), end == u"swap" ? 0 : 2);
            QCOMPARE(found(u"red"_s, u"Album_Name"_s, u"Album"_s), end == u"swap" ? 1 : 0);
            UpdateSearchIndex(CatalogDb);
            QCOMPARE(VerifySearchIndex(CatalogDb), QStringList());
        }
        // Another program's edits afterwards still go through the triggers.
        CatalogDb.Close();
        QCOMPARE(runElsewhere(catalogue.path, u"UPDATE Song SET Artist = 'Blur' WHERE Song_ID = "
                                              u"3; INSERT INTO Song(Artist) VALUES ('Blur')"_s),
                 QString());
        OpenCatalogFileToCheck(catalogue.path);
        QCOMPARE(found(u"blur"_s, u"Artist"_s, u"Song"_s), qint64(2));
        QCOMPARE(VerifySearchIndex(CatalogDb), QStringList());
        CatalogDb.Close();
    }

    // An index table another program damaged never refuses a write: the
    // write commits, and the set that cannot take it is made anew from the
    // tables right after, and said so.
    void damagedSetNeverRefusesAWrite() {
        TempCatalog catalogue;
        smallCatalogue();
        UpdateSearchIndex(CatalogDb);
        CatalogDb.Close();
        QCOMPARE(runElsewhere(catalogue.path,
                              u"UPDATE Search_Index_CD_data SET block = X'00' WHERE id = 10"_s),
                 QString());
        OpenCatalogFile(catalogue.path);
        QCOMPARE(RenameCd(u"Disc One"_s, u"Disc Uno"_s), qint64(2));
        QVERIFY(SearchIndexIsCurrent(CatalogDb));
        QCOMPARE(VerifySearchIndex(CatalogDb), QStringList());
        QVERIFY(FindSearchCandidates(CatalogDb, u"CD_Location"_s, u"*uno*"_s).has_value());
        QCOMPARE(search(u"uno"_s, u"CD_Location"_s, u"Song"_s, 0).size(), size_t(3));
        CatalogDb.Close();
    }

    // Inside a bulk-write transaction no logging trigger of any set writes
    // a row, whatever the statement: the rows are logged once, in bulk,
    // just before the commit.
    void triggersQuietInBulkWrites() {
        TempCatalog catalogue;
        smallCatalogue();
        UpdateSearchIndex(CatalogDb);
        const QString logged =
            u"SELECT (SELECT count(*) FROM Search_Pending_Song) + (SELECT count(*) FROM "
            u"Search_Pending_Album) + (SELECT count(*) FROM Loose_Pending_Song) + (SELECT "
            u"count(*) FROM Loose_Pending_Album)"_s;
        {
            BulkWrites bulk(CatalogDb);
            Transaction transaction(CatalogDb);
            CatalogDb.Execute(u"INSERT INTO Album(Album_Name) VALUES ('[Sigur Rós] Takk')"_s);
            addSongRow(u"Glósóli"_s, u"Sigur Rós"_s, u"Disc Three"_s);
            CatalogDb.Execute(u"UPDATE Song SET Artist = 'Verve' WHERE Song_ID = 3"_s);
            CatalogDb.Execute(u"DELETE FROM Album WHERE Album_ID = 1"_s);
            QCOMPARE(Rows(logged).front().front(), u"0"_s);
            transaction.Commit();
            bulk.End();
        }
        // The inserted rows, logged in bulk for both sets.
        QCOMPARE(Rows(logged).front().front(), u"4"_s);
        CatalogDb.Close();
    }

    // A row switching the triggers off that another program committed kept
    // them from logging that program's edits: the next open for writing
    // makes the index and the loose texts anew, and searches find the edits.
    void switchLeftOnByAnotherProgram() {
        TempCatalog catalogue;
        smallCatalogue();
        UpdateSearchIndex(CatalogDb);
        CatalogDb.Close();
        QCOMPARE(runElsewhere(catalogue.path,
                              u"INSERT INTO Search_Triggers_Off VALUES (0, 0); UPDATE Song SET "
                              u"Artist = 'Verve' WHERE Song_ID = 3; INSERT INTO Song(Song_Name, "
                              u"Artist) VALUES ('Glósóli', 'Sigur Rós')"_s),
                 QString());
        // Until a write open makes them anew, the derived texts are not
        // trusted: every reader scans, and finds the edits.
        OpenCatalogFileForReading(catalogue.path);
        QVERIFY(!FindSearchCandidates(CatalogDb, u"Artist"_s, u"*verve*"_s));
        QVERIFY(!FindLooseCandidates(CatalogDb, u"Artist"_s, u"*sigur*"_s));
        QCOMPARE(search(u"verve"_s, u"Artist"_s, u"Song"_s, 0).size(), size_t(2));
        QCOMPARE(search(u"sigur"_s, u"Artist"_s, u"Song"_s, 0).size(), size_t(2));
        CatalogDb.Close();
        OpenCatalogFile(catalogue.path);
        QCOMPARE(Rows(u"SELECT count(*) FROM Search_Triggers_Off"_s).front().front(), u"0"_s);
        QCOMPARE(VerifySearchIndex(CatalogDb), QStringList());
        QCOMPARE(search(u"verve"_s, u"Artist"_s, u"Song"_s, 0).size(), size_t(2));
        QCOMPARE(search(u"sigur"_s, u"Artist"_s, u"Song"_s, 0).size(), size_t(2));
        CatalogDb.Close();
    }

    // A catalogue whose triggers are those of the version before (without
    // the test of the switch) opens, is searched by the scan, and its first
    // open for writing makes the index and the loose texts anew with this
    // version's triggers; meanwhile those triggers log as before.
    void previousTriggersBroughtUp() {
        TempCatalog catalogue;
        smallCatalogue();
        UpdateSearchIndex(CatalogDb);
        // That version had no loose texts.
        QString earlier;
        for (const QStringList& row : Rows(u"SELECT name FROM sqlite_schema WHERE name LIKE "
                                           u"'Loose*' AND type = 'trigger'"_s))
            earlier += u"DROP TRIGGER %1;"_s.arg(row[0]);
        for (const char* table :
             {"Index_Artist", "Index_Song", "Index_CD", "Index_Album", "Text_Song", "Text_Album",
              "Pending_Song", "Pending_Album", "Index_Fold"})
            earlier += u"DROP TABLE Loose_%1;"_s.arg(QLatin1StringView(table));
        earlier += u"DROP TABLE Search_Triggers_Off;"_s;
        for (const QStringList& row : Rows(u"SELECT name, sql FROM sqlite_schema WHERE type = "
                                           u"'trigger' AND name LIKE 'Search*' ORDER BY name"_s)) {
            QVERIFY2(row[1].contains(TriggersOffTest()), qPrintable(row[0]));
            earlier +=
                u"DROP TRIGGER %1; %2;"_s.arg(row[0], QString(row[1]).remove(TriggersOffTest()));
        }
        CatalogDb.Close();
        QCOMPARE(runElsewhere(catalogue.path, earlier), QString());
        QCOMPARE(
            runElsewhere(catalogue.path, u"UPDATE Song SET Artist = 'Verve' WHERE Song_ID = 3"_s),
            QString());
        OpenCatalogFileForReading(catalogue.path);
        QVERIFY(!SearchIndexIsCurrent(CatalogDb));
        QCOMPARE(search(u"verve"_s, u"Artist"_s, u"Song"_s, 0).size(), size_t(2));
        OpenCatalogFile(catalogue.path);
        QVERIFY(SearchIndexIsCurrent(CatalogDb));
        QCOMPARE(Rows(u"SELECT count(*) FROM sqlite_schema WHERE type = 'trigger' AND sql NOT "
                      u"LIKE ?"_s,
                      {u"*"_s + TriggersOffTest() + u"*"_s})
                     .front()
                     .front(),
                 u"0"_s);
        QCOMPARE(VerifySearchIndex(CatalogDb), QStringList());
        QVERIFY(FindSearchCandidates(CatalogDb, u"Artist"_s, u"*verve*"_s).has_value());
        QCOMPARE(search(u"verve"_s, u"Artist"_s, u"Song"_s, 0).size(), size_t(2));
        CatalogDb.Close();
    }

    // A catalogue of an earlier version (or any without the index) is
    // searched by the scan until its first open for writing, which builds
    // the index and its triggers; the kind check takes exactly those
    // triggers for the program's own.
    void earlierCatalogueBroughtUp() {
        TempCatalog catalogue;
        smallCatalogue();
        CatalogDb.Close();
        stripIndex(catalogue.path);
        QCOMPARE(runElsewhere(catalogue.path,
                              u"CREATE VIRTUAL TABLE Search_Index_Artist USING fts5(Text, "
                              u"content='', columnsize=0, detail=none, tokenize='trigram "
                              u"case_sensitive 1'); CREATE TABLE Search_Index_State(Name TEXT "
                              u"PRIMARY KEY, Value INTEGER)"_s),
                 QString());
        OpenCatalogFileForReading(catalogue.path);
        QVERIFY(!SearchIndexIsCurrent(CatalogDb));
        QVERIFY(!FindSearchCandidates(CatalogDb, u"Artist"_s, u"*oas*"_s).has_value());
        QCOMPARE(search(u"oas"_s, u"Artist"_s, u"Song"_s, 0).size(), size_t(3));
        OpenCatalogFile(catalogue.path);
        QVERIFY(SearchIndexIsCurrent(CatalogDb));
        QCOMPARE(Rows(u"SELECT count(*) FROM sqlite_schema WHERE name = 'Search_Index_State'"_s)
                     .front()
                     .front(),
                 u"0"_s);
        QCOMPARE(search(u"oas"_s, u"Artist"_s, u"Song"_s, 0).size(), size_t(3));
        QCOMPARE(VerifySearchIndex(CatalogDb), QStringList());
        // The indexes a CD's removal and an album search need are made too,
        // once each.
        QCOMPARE(Rows(u"SELECT i.name, count(*) FROM sqlite_schema AS s, "
                      u"pragma_index_info(s.name) AS i WHERE s.type = 'index' AND i.seqno = 0 "
                      u"AND i.name IN ('CD_Location', 'Album_ID') GROUP BY 1 ORDER BY 1"_s),
                 (std::vector<QStringList>{{u"Album_ID"_s, u"1"_s}, {u"CD_Location"_s, u"1"_s}}));
        CatalogDb.Close();

        // A trigger of the same name but another text is refused at open.
        QCOMPARE(runElsewhere(catalogue.path,
                              u"DROP TRIGGER Search_Index_Song_Delete; CREATE TRIGGER "
                              u"Search_Index_Song_Delete AFTER DELETE ON Song BEGIN SELECT 1; "
                              u"END"_s),
                 QString());
        QVERIFY_THROWS_EXCEPTION(Error, OpenCatalogFile(catalogue.path));
    }
};

QTEST_GUILESS_MAIN(TestSearchIndex)
#include "test_searchindex.moc"
