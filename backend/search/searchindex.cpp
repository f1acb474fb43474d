#include "searchindex.h"

#include "dbengine.h"
#include "likepattern.h"
#include "looseindex.h"

#include <QFile>

#include <cstdio>

#include <algorithm>
#include <map>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace plinkard {

namespace {

// One searched text: its column, the copy table holding it and that
// table's key, and its FTS5 table.
struct IndexTable {
    const char16_t* column;
    const char16_t* table; // the FTS5 table
    bool album;            // over Search_Text_Album, not Search_Text_Song
};

const IndexTable Tables[] = {
    {u"Artist", u"Search_Index_Artist", false},
    {u"Song_Name", u"Search_Index_Song", false},
    {u"CD_Location", u"Search_Index_CD", false},
    {u"Album_Name", u"Search_Index_Album", true},
};

// The two tables whose rows are indexed, with the copy of their texts and
// the list of their pending rows.
struct Source {
    const char16_t* table;
    const char16_t* key;
    const char16_t* copy;
    const char16_t* pending;
    bool album;
};

const Source Sources[] = {
    {u"Song", u"Song_ID", u"Search_Text_Song", u"Search_Pending_Song", false},
    {u"Album", u"Album_ID", u"Search_Text_Album", u"Search_Pending_Album", true},
};

QString str(const char16_t* s) {
    return QString::fromUtf16(s);
}

const Source& sourceOf(const IndexTable& t) {
    return Sources[t.album ? 1 : 0];
}

// The objects of the index, as sqlite_schema holds them.
struct SchemaObject {
    QString type, name, sql;
};

// The table whose row switches the logging triggers off (BulkWrites), and
// the condition each of them tests.
const QString SwitchTable = u"Search_Triggers_Off"_s;
const QString SwitchSql = u"CREATE TABLE Search_Triggers_Off(Song_ID INTEGER, Album_ID INTEGER)"_s;

QString logRow(const Source& s, const char* which) {
    return u"INSERT INTO %1(%2) SELECT %3.%2 WHERE NOT EXISTS (SELECT 1 FROM %1 WHERE %2 = "
           u"%3.%2);"_s.arg(str(s.pending), str(s.key), QLatin1StringView(which));
}

// The index's triggers, each with when (a WHEN clause with its leading
// blank, or nothing) before its body.
std::vector<std::pair<QString, QString>> triggers(const QString& when) {
    std::vector<std::pair<QString, QString>> o;
    // Every row inserted, changed or deleted is logged; the conflict clause
    // of the writer's statement cannot turn the log into a failure, since
    // the log never meets a row it already holds.
    for (const Source& s : Sources) {
        const QString columns =
            s.album ? u"Album_ID, Album_Name"_s : u"Song_ID, Song_Name, Artist, CD_Location"_s;
        const QString prefix = u"Search_Index_"_s + str(s.table);
        o.push_back({prefix + u"_Insert"_s,
                     u"CREATE TRIGGER %1_Insert AFTER INSERT ON %2%3 BEGIN %4 END"_s.arg(
                         prefix, str(s.table), when, logRow(s, "NEW"))});
        o.push_back({prefix + u"_Update"_s,
                     u"CREATE TRIGGER %1_Update AFTER UPDATE OF %2 ON %3%4 BEGIN %5 %6 END"_s.arg(
                         prefix, columns, str(s.table), when, logRow(s, "OLD"), logRow(s, "NEW"))});
        o.push_back({prefix + u"_Delete"_s,
                     u"CREATE TRIGGER %1_Delete AFTER DELETE ON %2%3 BEGIN %4 END"_s.arg(
                         prefix, str(s.table), when, logRow(s, "OLD"))});
    }
    // With album names UNIQUE, a REPLACE deletes the album of the same name,
    // and with recursive triggers off no trigger sees that row go: it is
    // logged before.
    for (const char* event : {"INSERT", "UPDATE OF Album_Name"}) {
        const QString name = u"Search_Index_Album_Replaced_"_s +
                             (qstrcmp(event, "INSERT") == 0 ? u"Insert"_s : u"Update"_s);
        o.push_back(
            {name,
             u"CREATE TRIGGER %1 BEFORE %2 ON Album%3 BEGIN INSERT INTO "
             u"Search_Pending_Album(Album_ID) SELECT Album_ID FROM Album WHERE Album_Name = "
             u"NEW.Album_Name AND NOT EXISTS (SELECT 1 FROM Search_Pending_Album AS p WHERE "
             u"p.Album_ID = Album.Album_ID); END"_s.arg(name, QLatin1StringView(event), when)});
    }
    return o;
}

const std::vector<SchemaObject>& schemaObjects() {
    static const std::vector<SchemaObject> objects = [] {
        std::vector<SchemaObject> o;
        const Source& song = Sources[0];
        const Source& album = Sources[1];
        o.push_back({u"table"_s, str(song.copy),
                     u"CREATE TABLE Search_Text_Song(Song_ID INTEGER PRIMARY KEY, Artist TEXT, "
                     u"Song_Name TEXT, CD_Location TEXT)"_s});
        o.push_back({u"table"_s, str(album.copy),
                     u"CREATE TABLE Search_Text_Album(Album_ID INTEGER PRIMARY KEY, Album_Name "
                     u"TEXT)"_s});
        // The Unicode version of the letter case folding the texts were
        // indexed in: texts folded by another are indexed again.
        o.push_back({u"table"_s, u"Search_Index_Fold"_s,
                     u"CREATE TABLE Search_Index_Fold(Unicode INTEGER)"_s});
        for (const Source& s : Sources)
            o.push_back(
                {u"table"_s, str(s.pending),
                 u"CREATE TABLE %1(%2 INTEGER PRIMARY KEY)"_s.arg(str(s.pending), str(s.key))});
        for (const IndexTable& t : Tables)
            o.push_back({u"table"_s, str(t.table),
                         u"CREATE VIRTUAL TABLE %1 USING fts5(%2, content='%3', "
                         u"content_rowid='%4', columnsize=0, detail=none, tokenize='trigram "
                         u"case_sensitive 1')"_s.arg(str(t.table), str(t.column),
                                                     str(sourceOf(t).copy), str(sourceOf(t).key))});
        o.push_back({u"table"_s, SwitchTable, SwitchSql});
        for (const auto& [name, sql] : triggers(TriggersOffTest()))
            o.push_back({u"trigger"_s, name, sql});
        return o;
    }();
    return objects;
}

// Indexes the whole-catalogue changes need: removing or renaming a CD finds
// its songs, an album search its links. Not part of the index's guarantee,
// so only made where no index leads with that column (the loose texts make
// one on the links' Album_ID).
struct HelperIndex {
    const char16_t* table;
    const char16_t* column;
    const char16_t* sql;
};
const HelperIndex HelperIndexes[] = {
    {u"Song", u"CD_Location", u"CREATE INDEX Song_CD_Location_Index ON Song(CD_Location)"},
    {u"Song_With_Album", u"Album_ID",
     u"CREATE INDEX Song_With_Album_Album_Index ON Song_With_Album(Album_ID)"},
};

QVariant scalar(Database& db, const QString& sql, const QVariantList& params = {}) {
    Recordset rs = db.OpenRecordset(sql, params);
    return rs.EOF_() ? QVariant() : rs.Fields(0);
}

qint64 integer(Database& db, const QString& sql, const QVariantList& params = {}) {
    return scalar(db, sql, params).toLongLong();
}

QString quotedList(const QStringList& names) {
    QStringList quoted;
    for (const QString& n : names)
        quoted << u'\'' + n + u'\'';
    return quoted.join(u", "_s);
}

// The Unicode version of like()'s letter case folding.
int foldVersion() {
    return int(QChar::currentUnicodeVersion());
}

// What is missing or altered, one line each; empty when every object is
// there as this version makes it and no other trigger is on its tables.
QStringList schemaFindings(Database& db) {
    QStringList names, tables;
    for (const SchemaObject& o : schemaObjects()) {
        names << o.name;
        if (o.type == u"table")
            tables << o.name;
    }
    std::map<QString, QString> found; // name -> sql
    QStringList findings;
    Recordset rs = db.OpenRecordset(
        u"SELECT type, name, sql FROM sqlite_schema WHERE name IN (%1) OR (type = 'trigger' AND "
        u"tbl_name IN (%2) COLLATE NOCASE)"_s.arg(quotedList(names), quotedList(tables)));
    for (; !rs.EOF_(); rs.MoveNext()) {
        const QString name = rs.Fields(1).toString();
        if (!names.contains(name)) {
            findings << u"The trigger \"%1\" is on a table of the search index."_s.arg(name);
            continue;
        }
        found[name] = rs.Fields(0).toString() + u'\n' + rs.Fields(2).toString();
    }
    rs.Close();
    QStringList lacking, altered;
    for (const SchemaObject& o : schemaObjects()) {
        const auto it = found.find(o.name);
        if (it == found.end())
            lacking << o.type + u' ' + o.name;
        else if (it->second != o.type + u'\n' + o.sql)
            altered << o.type + u' ' + o.name;
    }
    if (lacking.size() == qsizetype(schemaObjects().size()))
        findings << u"The catalogue has no search index of this version's kind."_s;
    else if (!lacking.isEmpty())
        findings << u"The search index lacks its %1."_s.arg(lacking.join(u", "_s));
    if (!altered.isEmpty())
        findings << u"The search index's %1 %2 not of this version's kind."_s.arg(
            altered.join(u", "_s), altered.size() == 1 ? u"is"_s : u"are"_s);
    if (lacking.isEmpty() && altered.isEmpty() &&
        scalar(db, u"SELECT group_concat(Unicode) FROM Search_Index_Fold"_s).toString() !=
            QString::number(foldVersion()))
        findings << u"The search index's texts were not folded as this version folds them."_s;
    return findings;
}

// True when the row that switches the triggers off is there: inside a
// transaction of this connection's BulkWrites, or left committed by another
// program (which the check finds).
bool switchedOff(Database& db) {
    return integer(db, u"SELECT EXISTS (SELECT 1 FROM %1)"_s.arg(SwitchTable)) != 0;
}

bool hasPending(Database& db, const Source& s) {
    return integer(db, u"SELECT EXISTS (SELECT 1 FROM %1)"_s.arg(str(s.pending))) != 0;
}

// Applies the pending rows of one table with keys up to upTo (all when
// none). Rows indexed before (with a copy) are folded once into a table of
// the connection's own, and the index is changed where the copy and the
// folded texts differ, from the copy as it stands (the tokens of a text go
// with exactly the text they came from); then the copy. Rows new to the
// index (an import's) are folded straight into the copy and indexed from
// it. Then the list.
void applyPending(Database& db, const Source& s, std::optional<qint64> upTo) {
    const QString key = str(s.key), copy = str(s.copy), table = str(s.table);
    const QString pending = u"SELECT %1 FROM %2%3"_s.arg(
        key, str(s.pending), upTo ? u" WHERE %1 <= ?1"_s.arg(key) : QString());
    const QVariantList params = upTo ? QVariantList{*upTo} : QVariantList{};
    const QString folded = u"temp.Search_Folded_"_s + table;
    QStringList columns{key}, folds{key};
    for (const IndexTable& t : Tables)
        if (t.album == s.album) {
            columns << str(t.column);
            folds << u"plinkard_fold(%1)"_s.arg(str(t.column));
        }
    const QString columnList = columns.join(u", "_s), foldList = folds.join(u", "_s);
    db.Execute(u"DROP TABLE IF EXISTS "_s + folded);
    db.Execute(u"CREATE TABLE %1(%2 INTEGER PRIMARY KEY, %3)"_s.arg(folded, key,
                                                                    columns.mid(1).join(u", "_s)));
    // Most often (an import) none of the rows was indexed before: the
    // comparison with the copy is left out.
    const bool indexedBefore = integer(db, AnyKeyIn(copy, key, pending), params) != 0;
    if (indexedBefore) {
        db.Execute(
            u"INSERT INTO %1(%2) SELECT %3 FROM %4 AS r WHERE %5 IN (%6) AND EXISTS (SELECT 1 "
            u"FROM %7 AS c WHERE c.%5 = r.%5) ORDER BY %5"_s.arg(folded, columnList, foldList,
                                                                 table, key, pending, copy),
            params);
        for (const IndexTable& t : Tables) {
            if (t.album != s.album)
                continue;
            const QString fts = str(t.table), column = str(t.column);
            db.Execute(u"INSERT INTO %1(%1, rowid, %2) SELECT 'delete', c.%3, c.%2 FROM %4 AS c "
                       u"LEFT JOIN %5 AS f ON f.%3 = c.%3 WHERE c.%3 IN (%6) AND (f.%3 IS NULL OR "
                       u"f.%2 IS NOT c.%2)"_s.arg(fts, column, key, copy, folded, pending),
                       params);
            db.Execute(
                u"INSERT INTO %1(rowid, %2) SELECT f.%3, f.%2 FROM %5 AS f INNER JOIN %4 AS c "
                u"ON c.%3 = f.%3 WHERE f.%2 IS NOT c.%2 ORDER BY f.%3"_s.arg(fts, column, key, copy,
                                                                             folded));
        }
        db.Execute(u"DELETE FROM %1 WHERE %2 IN (%3) AND %2 NOT IN (SELECT %2 FROM %4)"_s.arg(
                       copy, key, pending, folded),
                   params);
        db.Execute(
            u"INSERT OR REPLACE INTO %1(%2) SELECT %2 FROM %3"_s.arg(copy, columnList, folded));
    }
    // The rows new to the index.
    db.Execute(u"INSERT INTO %1(%2) SELECT %3 FROM %4 AS r WHERE %5 IN (%6) AND NOT EXISTS "
               u"(SELECT 1 FROM %1 AS c WHERE c.%5 = r.%5) ORDER BY %5"_s.arg(
                   copy, columnList, foldList, table, key, pending),
               params);
    for (const IndexTable& t : Tables)
        if (t.album == s.album)
            db.Execute(u"INSERT INTO %1(rowid, %2) SELECT %3, %2 FROM %4 WHERE %3 IN (%5) AND %3 "
                       u"NOT IN (SELECT %3 FROM %6) ORDER BY %3"_s.arg(str(t.table), str(t.column),
                                                                       key, copy, pending, folded),
                       params);
    db.Execute(u"DROP TABLE "_s + folded);
    db.Execute(
        u"DELETE FROM %1%2"_s.arg(str(s.pending), upTo ? u" WHERE %1 <= ?1"_s.arg(key) : QString()),
        params);
}

// Drops every piece of the index (and of an earlier version's), makes it
// anew with every row pending, and makes the indexes it relies on. One
// transaction: a search sees the old index or the new one.
void createIndex(Database& db) {
    Transaction transaction(db);
    for (const SchemaObject& o : schemaObjects())
        if (o.type == u"trigger")
            db.Execute(u"DROP TRIGGER IF EXISTS "_s + o.name);
    for (const SchemaObject& o : schemaObjects())
        if (o.type == u"table")
            db.Execute(u"DROP TABLE IF EXISTS "_s + o.name);
    db.Execute(u"DROP TABLE IF EXISTS Search_Index_State"_s); // an earlier version's
    for (const SchemaObject& o : schemaObjects())
        db.Execute(o.sql);
    db.Execute(u"INSERT INTO Search_Index_Fold(Unicode) VALUES (?)"_s, {foldVersion()});
    for (const Source& s : Sources)
        db.Execute(u"INSERT INTO %1(%2) SELECT %2 FROM %3 ORDER BY %2"_s.arg(
            str(s.pending), str(s.key), str(s.table)));
    // The sorts of an index's build would otherwise hold up to the whole
    // cache's size in memory beside the cache itself.
    SmallCacheScope cache(db);
    for (const HelperIndex& h : HelperIndexes)
        if (integer(db,
                    u"SELECT count(*) FROM pragma_index_list(?1) AS l, pragma_index_info(l.name) "
                    u"AS i WHERE i.seqno = 0 AND i.name = ?2 COLLATE NOCASE"_s,
                    {str(h.table), str(h.column)}) == 0)
            db.Execute(str(h.sql));
    transaction.Commit();
}

} // namespace

QString AnyKeyIn(const QString& table, const QString& key, const QString& ids) {
    return u"SELECT CASE WHEN (SELECT max(%2) FROM %1) >= (SELECT min(%2) FROM (%3)) THEN EXISTS "
           u"(SELECT 1 FROM %1 WHERE %2 IN (%3)) ELSE 0 END"_s.arg(table, key, ids);
}

QString TrigramMatch(const LikePattern& pattern) {
    QStringList terms;
    for (const std::u32string& run : pattern.literalRuns()) {
        if (run.size() < 3)
            continue;
        // Trigrams at 0, 3, 6, ... and the last one: each character of the
        // run is in one of them.
        for (size_t at = 0;; at = std::min(at + 3, run.size() - 3)) {
            const QString trigram = QString::fromUcs4(run.data() + at, 3);
            QString term = u'"' + QString(trigram).replace(u'"', u"\"\""_s) + u'"';
            if (!terms.contains(term))
                terms << term;
            if (at == run.size() - 3)
                break;
        }
    }
    // FTS5 reads the whole list of rows of each trigram it is given (a
    // common one holds a tenth of the songs), so a long text costs far more
    // in the index than the few candidates that the trigrams beyond three
    // would leave out cost in the confirmation. The first, the last and one
    // from the middle: far apart in the text, so few texts hold all three
    // by chance.
    if (terms.size() > MaxTrigramTerms)
        terms = QStringList{terms.first(), terms[terms.size() / 2], terms.last()};
    return terms.join(u" AND "_s);
}

bool SearchIndexIsCurrent(Database& db) {
    return schemaFindings(db).isEmpty();
}

bool IsSearchIndexTrigger(const QString& name, const QString& sql) {
    static const std::vector<std::pair<QString, QString>> earlier = triggers({});
    const std::pair<QString, QString> found{name, sql};
    return std::any_of(schemaObjects().begin(), schemaObjects().end(),
                       [&](const SchemaObject& o) {
                           return o.type == u"trigger" && o.name == name && o.sql == sql;
                       }) ||
           std::find(earlier.begin(), earlier.end(), found) != earlier.end();
}

QString TriggersOffTest() {
    return u" WHEN NOT EXISTS (SELECT 1 FROM %1)"_s.arg(SwitchTable);
}

std::pair<QString, QString> TriggersOffTable() {
    return {SwitchTable, SwitchSql};
}

void CreateTriggersOffTable(Database& db) {
    if (integer(db, u"SELECT count(*) FROM sqlite_schema WHERE name = ?1"_s, {SwitchTable}) == 0)
        db.Execute(SwitchSql);
}

// ---- the program's own bulk writes -------------------------------------------

BulkWrites::BulkWrites(Database& db) : m_db(db) {
    m_db.SetTransactionHook(this);
    m_set = true;
}

BulkWrites::~BulkWrites() {
    try {
        End();
    } catch (...) {
        const QString line = u"Logging the rows an import wrote for the search index failed, "
                             u"and its writes since the last commit were undone: %1\n"_s.arg(
                                 FailureText(std::current_exception()).simplified());
        std::fputs(line.toLocal8Bit().constData(), stderr);
    }
}

void BulkWrites::Begun() {
    m_on = SearchIndexIsCurrent(m_db);
    if (m_on)
        m_db.Execute(
            u"INSERT INTO %1(Song_ID, Album_ID) SELECT (SELECT coalesce(max(Song_ID), 0) "
            u"FROM Song), (SELECT coalesce(max(Album_ID), 0) FROM Album)"_s.arg(SwitchTable));
}

void BulkWrites::Committing() {
    if (logInserted())
        m_db.Execute(u"DELETE FROM "_s + SwitchTable);
    m_on = false;
}

bool BulkWrites::logInserted() {
    if (!m_on)
        return false;
    Recordset rs = m_db.OpenRecordset(u"SELECT min(Song_ID), min(Album_ID) FROM "_s + SwitchTable);
    if (rs.Fields(0).isNull())
        return false; // undone with its transaction
    const QVariantList song{rs.Fields(0)}, album{rs.Fields(1)};
    rs.Close();
    logRows(u"SELECT Song_ID FROM Song WHERE Song_ID > ?1"_s, song,
            u"SELECT Album_ID FROM Album WHERE Album_ID > ?1"_s, album);
    m_db.Execute(u"UPDATE %1 SET Song_ID = (SELECT coalesce(max(Song_ID), 0) FROM Song), Album_ID "
                 u"= (SELECT coalesce(max(Album_ID), 0) FROM Album)"_s.arg(SwitchTable));
    return true;
}

void BulkWrites::logRows(const QString& songIds, const QVariantList& songParams,
                         const QString& albumIds, const QVariantList& albumParams) {
    m_db.Execute(u"INSERT OR IGNORE INTO Search_Pending_Song(Song_ID) "_s + songIds, songParams);
    m_db.Execute(u"INSERT OR IGNORE INTO Search_Pending_Album(Album_ID) "_s + albumIds,
                 albumParams);
    MarkChangedLooseRows(m_db, songIds, songParams, albumIds, albumParams);
}

void BulkWrites::LogInserted() {
    logInserted();
}

void BulkWrites::LogRows(const QString& songIds, const QVariantList& songParams,
                         const QString& albumIds, const QVariantList& albumParams) {
    if (m_on) // else the triggers, if any, log them
        logRows(songIds, songParams, albumIds, albumParams);
}

void BulkWrites::End() {
    if (!m_set)
        return;
    m_set = false;
    m_db.SetTransactionHook(nullptr);
}

std::optional<SearchCandidates> FindSearchCandidates(Database& db, const QString& column,
                                                     const QString& pattern) {
    const IndexTable* table = nullptr;
    for (const IndexTable& t : Tables)
        if (column == str(t.column))
            table = &t;
    if (!table)
        return std::nullopt;
    std::optional<LikePattern> compiled;
    try {
        compiled.emplace(pattern);
    } catch (const Error&) {
        return std::nullopt; // malformed: the scan says so
    }
    const QString match = TrigramMatch(*compiled);
    if (match.isEmpty())
        return std::nullopt;
    // Missing or of another kind: the scan.
    const std::optional<SearchIndexIds> found = FindSearchIndexIds(db, column);
    if (!found)
        return std::nullopt;
    const auto& [ids, idsAfter] = *found;
    if (!table->album)
        return SearchCandidates{ids, idsAfter + u" ORDER BY 1 LIMIT ?3"_s, match};
    // An album's songs are its links.
    return SearchCandidates{
        u"SELECT rowid FROM Song_With_Album WHERE Album_ID IN (%1)"_s.arg(ids),
        u"SELECT rowid FROM Song_With_Album WHERE Album_ID IN (%1) AND rowid > ?2 ORDER BY rowid "
        u"LIMIT ?3"_s.arg(ids),
        match};
}

std::optional<SearchIndexIds> FindSearchIndexIds(Database& db, const QString& column) {
    const IndexTable* table = nullptr;
    for (const IndexTable& t : Tables)
        if (column == str(t.column))
            table = &t;
    if (!table || !SearchIndexIsCurrent(db))
        return std::nullopt;
    const Source& s = sourceOf(*table);
    const QString fts = str(table->table);
    // The index's matches, and the rows changed since they were indexed.
    SearchIndexIds q{u"SELECT rowid FROM %1 WHERE %1 MATCH ?1"_s.arg(fts), {}};
    q.idsAfter = q.ids + u" AND rowid > ?2"_s;
    if (hasPending(db, s)) {
        q.ids += u" UNION SELECT %1 FROM %2"_s.arg(str(s.key), str(s.pending));
        q.idsAfter += u" UNION SELECT %1 FROM %2 WHERE %1 > ?2"_s.arg(str(s.key), str(s.pending));
    }
    // Inside a transaction of this connection's BulkWrites, the rows it
    // wrote are logged only when it commits.
    if (switchedOff(db)) {
        const QString written =
            u" UNION SELECT %1 FROM %2 WHERE %1 > (SELECT min(%1) FROM %3)"_s.arg(
                str(s.key), str(s.table), SwitchTable);
        q.ids += written;
        q.idsAfter += written + u" AND %1 > ?2"_s.arg(str(s.key));
    }
    return q;
}

void ApplySearchIndexChanges(Database& db) {
    if (SearchIndexIsCurrent(db))
        for (const Source& s : Sources)
            if (hasPending(db, s))
                applyPending(db, s, std::nullopt);
    FoldChangedLooseTexts(db);
}

void UpdateSearchIndex(Database& db) {
    // A row switching the triggers off that another program committed has
    // kept them from logging its changes: both indexes are made anew.
    if (SearchIndexIsCurrent(db) && switchedOff(db)) {
        RebuildLooseTexts(db);
        createIndex(db);
    }
    UpdateLooseTexts(db);
    if (!SearchIndexIsCurrent(db))
        createIndex(db);
    for (const Source& s : Sources) {
        const bool fromEmpty =
            integer(db, u"SELECT NOT EXISTS (SELECT 1 FROM %1)"_s.arg(str(s.copy))) != 0;
        int steps = 0;
        while (hasPending(db, s)) {
            Transaction transaction(db);
            const QVariant upTo = scalar(
                db,
                u"SELECT %1 FROM %2 ORDER BY %1 LIMIT 1 OFFSET ?"_s.arg(str(s.key), str(s.pending)),
                {IndexStepRows - 1});
            applyPending(db, s,
                         upTo.isNull() ? std::nullopt : std::optional<qint64>(upTo.toLongLong()));
            transaction.Commit();
            ++steps;
        }
        // Each step leaves FTS5 new segments, which it merges only in part:
        // after an index is built over many songs a trigram's rows lie in a
        // dozen of them, and a search reads each (a rare artist at a million
        // songs: 3 ms instead of 1.5 ms). Merged into one per table, each
        // table in a transaction of its own. Not after an import into an
        // index that held rows already: merging would rewrite the whole
        // index, a cost that grows with the catalogue (100,000 songs into a
        // million: 5.4 s instead of 3.9 s), while the few segments such an
        // import adds are left to FTS5's own merging.
        if (steps > 1 && fromEmpty)
            for (const IndexTable& t : Tables)
                if (t.album == s.album) {
                    Transaction transaction(db);
                    db.Execute(u"INSERT INTO %1(%1) VALUES ('optimize')"_s.arg(str(t.table)));
                    transaction.Commit();
                }
    }
}

void UpdateSearchIndexAtOpen(Database& db) {
    if (!SearchIndexIsCurrent(db) &&
        integer(db, u"SELECT NOT EXISTS (SELECT 1 FROM Song) AND NOT EXISTS (SELECT 1 FROM "
                    u"Album)"_s) != 0)
        return;
    UpdateSearchIndex(db);
}

void RebuildSearchIndex(Database& db) {
    createIndex(db);
    UpdateSearchIndex(db);
}

namespace {

// Whether the file's header says it is in the write-ahead-log format (its
// read and write versions are 2).
bool inWalFormat(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray header = file.read(20);
    return header.size() == 20 && (header[18] == 2 || header[19] == 2);
}

} // namespace

QStringList VerifySearchIndex(Database& db) {
    QStringList findings = schemaFindings(db);
    if (!findings.isEmpty())
        return findings;
    // Outside the program's own transactions the table is always empty.
    if (switchedOff(db))
        findings << u"The table %1 holds a row, which keeps the search index's triggers from "
                    u"logging changes."_s.arg(SwitchTable);
    // FTS5 checks its tables through a write statement, which writes
    // nothing. A connection opened only to read refuses it, so the check
    // goes through one of its own that may write, unless the file cannot be
    // written or is in the write-ahead-log format (which the first write
    // converts).
    std::optional<Database> writable;
    Database* checker = &db;
    if (db.IsReadOnly() && !inWalFormat(db.FileName())) {
        try {
            writable = DBEngine::OpenDatabase(db.FileName());
            checker = &*writable;
        } catch (const DbError&) {
            // Left to the check's own open, which says what is wrong.
        }
    }
    if (!checker->IsReadOnly()) {
        // FTS5's check reads every page of the index once.
        SmallCacheScope cache(*checker);
        for (const IndexTable& t : Tables) {
            try {
                checker->Execute(
                    u"INSERT INTO %1(%1, rank) VALUES ('integrity-check', 1)"_s.arg(str(t.table)));
            } catch (const DbError& e) {
                findings << u"The search index table %1 does not match the texts it was made "
                            u"from (%2)."_s.arg(str(t.table), e.message());
            }
        }
        checker->Commit();
    }
    for (const Source& s : Sources) {
        const QString key = str(s.key);
        QStringList differs;
        for (const IndexTable& t : Tables)
            if (t.album == s.album)
                differs << u"plinkard_fold(r.%1) IS NOT c.%1"_s.arg(str(t.column));
        const qint64 stale = integer(
            db,
            u"SELECT (SELECT count(*) FROM %1 AS r LEFT JOIN %2 AS c ON c.%3 = r.%3 WHERE r.%3 "
            u"NOT IN (SELECT %3 FROM %4) AND (c.%3 IS NULL OR %5)) + (SELECT count(*) FROM %2 AS "
            u"c WHERE c.%3 NOT IN (SELECT %3 FROM %4) AND NOT EXISTS (SELECT 1 FROM %1 AS r "
            u"WHERE r.%3 = c.%3))"_s.arg(str(s.table), str(s.copy), key, str(s.pending),
                                         differs.join(u" OR "_s)));
        if (stale > 0)
            findings << u"The search index holds %1 %2 otherwise than the table %3 does."_s
                            .arg(stale)
                            .arg(stale == 1 ? u"row"_s : u"rows"_s, str(s.table));
    }
    return findings;
}

QString RefreshSearchIndex(Database& db) {
    const QStringList findings = VerifySearchIndex(db);
    if (findings.isEmpty())
        return {};
    if (db.IsReadOnly())
        return findings.join(u' ') +
               u" Searches read every row until the index is rebuilt: check or import where "
               u"the catalogue can be written."_s;
    RebuildSearchIndex(db);
    return findings.join(u' ') + u" It was rebuilt."_s;
}

} // namespace plinkard
