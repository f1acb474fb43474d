#include "looseindex.h"

#include "dbengine.h"
#include "likepattern.h"

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace plinkard {

namespace {

// Raised when the layout changes: loose texts of another format are made
// again.
const QString Format = u"2"_s;

struct LooseIndex {
    const char16_t* column; // the searched column, as named in the folded table
    const char16_t* table;  // its FTS5 table
    bool album;             // over Loose_Album, not Loose_Song
};

const LooseIndex Indexes[] = {
    {u"Artist", u"Loose_Index_Artist", false},
    {u"Song_Name", u"Loose_Index_Song", false},
    {u"CD_Location", u"Loose_Index_CD", false},
    {u"Album_Name", u"Loose_Index_Album", true},
};

QString name(const char16_t* text) {
    return QString::fromUtf16(text);
}

// The SQL condition that a text needs a folded copy: it is not plain ASCII
// (more bytes than characters, or a character U+0000 ends its count), or
// it folds otherwise than to its ASCII lower case. A text that does not
// is found through the search index, which holds ASCII letters in lower
// case too. folded is the text's fold, computed already.
QString needsFold(const QString& column, const QString& folded) {
    return u"(length(CAST(%1 AS BLOB)) <> length(%1) OR %2 IS NOT lower(%1))"_s.arg(column, folded);
}

// The same, folding the text itself.
QString needsFold(const QString& column) {
    return needsFold(column, u"loose_fold(%1)"_s.arg(column));
}

QString indexStatement(const LooseIndex& i) {
    return u"CREATE VIRTUAL TABLE %1 USING fts5(%2, content='%3', content_rowid='%4', "
           u"columnsize=0, detail=none, tokenize='trigram case_sensitive 1')"_s.arg(
               name(i.table), name(i.column), i.album ? u"Loose_Album"_s : u"Loose_Song"_s,
               i.album ? u"Album_ID"_s : u"Song_ID"_s);
}

// The loose texts' triggers, each with when (a WHEN clause with its leading
// blank, or nothing) before its body.
std::vector<std::pair<QString, QString>> looseTriggers(const QString& when) {
    return {
        {u"Loose_Song_Inserted"_s,
         u"CREATE TRIGGER Loose_Song_Inserted AFTER INSERT ON Song%1 BEGIN INSERT INTO "
         u"Loose_Stale_Song(Song_ID) VALUES (new.Song_ID); END"_s.arg(when)},
        {u"Loose_Song_Updated"_s,
         u"CREATE TRIGGER Loose_Song_Updated AFTER UPDATE OF Song_ID, Artist, Song_Name, "
         u"CD_Location ON Song%1 BEGIN INSERT INTO Loose_Stale_Song(Song_ID) VALUES "
         u"(old.Song_ID), (new.Song_ID); END"_s.arg(when)},
        {u"Loose_Song_Deleted"_s,
         u"CREATE TRIGGER Loose_Song_Deleted AFTER DELETE ON Song%1 BEGIN INSERT INTO "
         u"Loose_Stale_Song(Song_ID) VALUES (old.Song_ID); END"_s.arg(when)},
        {u"Loose_Album_Inserted"_s,
         u"CREATE TRIGGER Loose_Album_Inserted AFTER INSERT ON Album%1 BEGIN INSERT INTO "
         u"Loose_Stale_Album(Album_ID) VALUES (new.Album_ID); END"_s.arg(when)},
        {u"Loose_Album_Updated"_s,
         u"CREATE TRIGGER Loose_Album_Updated AFTER UPDATE OF Album_ID, Album_Name ON Album%1 "
         u"BEGIN INSERT INTO Loose_Stale_Album(Album_ID) VALUES (old.Album_ID), "
         u"(new.Album_ID); END"_s.arg(when)},
        {u"Loose_Album_Deleted"_s,
         u"CREATE TRIGGER Loose_Album_Deleted AFTER DELETE ON Album%1 BEGIN INSERT INTO "
         u"Loose_Stale_Album(Album_ID) VALUES (old.Album_ID); END"_s.arg(when)},
    };
}

// The objects the loose texts are made of besides the FTS5 tables, by type
// and name, with the text they are created with.
struct Object {
    QString type, name, sql;
};

const std::vector<Object>& plainObjects() {
    static const std::vector<Object> objects = [] {
        std::vector<Object> list = {
            {u"table"_s, u"Loose_State"_s,
             u"CREATE TABLE Loose_State(Name TEXT PRIMARY KEY, Value TEXT)"_s},
            {u"table"_s, u"Loose_Song"_s,
             u"CREATE TABLE Loose_Song(Song_ID INTEGER PRIMARY KEY, Artist TEXT, Song_Name "
             u"TEXT, CD_Location TEXT)"_s},
            {u"table"_s, u"Loose_Album"_s,
             u"CREATE TABLE Loose_Album(Album_ID INTEGER PRIMARY KEY, Album_Name TEXT)"_s},
            // No key: a marking insert can meet no constraint, so it never
            // fails whatever conflict clause the statement that fired it has.
            {u"table"_s, u"Loose_Stale_Song"_s,
             u"CREATE TABLE Loose_Stale_Song(Song_ID INTEGER)"_s},
            {u"table"_s, u"Loose_Stale_Album"_s,
             u"CREATE TABLE Loose_Stale_Album(Album_ID INTEGER)"_s},
            {u"index"_s, u"Loose_Link_Album"_s,
             u"CREATE INDEX Loose_Link_Album ON Song_With_Album(Album_ID)"_s},
        };
        for (const auto& [trigger, sql] : LooseTextTriggers())
            list.push_back({u"trigger"_s, trigger, sql});
        // The table the triggers test, the search index's (made with the
        // loose texts when they come first): without it they would fail.
        const auto [table, sql] = TriggersOffTable();
        list.push_back({u"table"_s, table, sql});
        return list;
    }();
    return objects;
}

QVariant scalar(Database& db, const QString& sql, const QVariantList& params = {}) {
    Recordset rs = db.OpenRecordset(sql, params);
    return rs.EOF_() ? QVariant() : rs.Fields(0);
}

// True when every object exists as this code makes it, and the texts were
// folded in this format under this Unicode version.
bool loosePresent(Database& db) {
    QStringList names;
    for (const Object& o : plainObjects())
        names << u'\'' + o.name + u'\'';
    for (const LooseIndex& i : Indexes)
        names << u'\'' + name(i.table) + u'\'';
    Recordset rs = db.OpenRecordset(
        u"SELECT type, name, sql FROM sqlite_master WHERE name IN (%1)"_s.arg(names.join(u',')));
    std::size_t found = 0;
    for (; !rs.EOF_(); rs.MoveNext()) {
        const QString type = rs.Fields(0).toString(), object = rs.Fields(1).toString(),
                      sql = rs.Fields(2).toString();
        for (const Object& o : plainObjects())
            if (o.type == type && o.name == object && o.sql == sql)
                ++found;
        for (const LooseIndex& i : Indexes)
            if (type == u"table" && object == name(i.table) && sql == indexStatement(i))
                ++found;
    }
    rs.Close();
    if (found != plainObjects().size() + std::size(Indexes))
        return false;
    Recordset state = db.OpenRecordset(u"SELECT Name, Value FROM Loose_State"_s);
    bool format = false, unicode = false;
    for (; !state.EOF_(); state.MoveNext()) {
        const QString key = state.Fields(0).toString(), value = state.Fields(1).toString();
        format = format || (key == u"format" && value == Format);
        unicode = unicode || (key == u"unicode" && value == LooseFoldVersion());
    }
    return format && unicode;
}

// Drops whatever of the loose texts there is and makes them anew, every
// song and album marked to be folded.
void createLoose(Database& db) {
    // The sorts of the tables' builds would otherwise hold up to the whole
    // cache's size in memory beside the cache itself.
    SmallCacheScope cache(db);
    for (const LooseIndex& i : Indexes)
        db.Execute(u"DROP TABLE IF EXISTS "_s + name(i.table));
    const QString switchTable = TriggersOffTable().first;
    for (const Object& o : plainObjects())
        if (o.name != switchTable)
            db.Execute(u"DROP %1 IF EXISTS %2"_s.arg(o.type.toUpper(), o.name));
    CreateTriggersOffTable(db); // which the triggers test
    for (const Object& o : plainObjects())
        if (o.name != switchTable)
            db.Execute(o.sql);
    for (const LooseIndex& i : Indexes)
        db.Execute(indexStatement(i));
    db.Execute(u"INSERT INTO Loose_State(Name, Value) VALUES ('format', ?), ('unicode', ?)"_s,
               {Format, LooseFoldVersion()});
    db.Execute(u"INSERT INTO Loose_Stale_Song(Song_ID) SELECT Song_ID FROM Song ORDER BY 1"_s);
    db.Execute(u"INSERT INTO Loose_Stale_Album(Album_ID) SELECT Album_ID FROM Album ORDER BY 1"_s);
}

// Folds again the rows marked in the stale table of one kind, as many per
// statement as the search index applies per step.
void foldMarked(Database& db, bool album) {
    const QString stale = album ? u"Loose_Stale_Album"_s : u"Loose_Stale_Song"_s;
    const QString folded = album ? u"Loose_Album"_s : u"Loose_Song"_s;
    const QString source = album ? u"Album"_s : u"Song"_s;
    const QString key = album ? u"Album_ID"_s : u"Song_ID"_s;
    QStringList columns;
    for (const LooseIndex& i : Indexes)
        if (i.album == album)
            columns << name(i.column);
    // Each text is folded once: the inner query's fold is both tested and
    // stored (LIMIT keeps it from being merged into the outer query, which
    // would fold again for each use). The inner query reads the rows in key
    // order, which the insert keeps; an ORDER BY on the outer query would
    // sort a whole step's texts in memory again.
    QStringList folds, foldNames, needed;
    for (const QString& c : columns) {
        foldNames << u"Loose_"_s + c;
        folds << u"loose_fold(%1) AS %2"_s.arg(c, foldNames.last());
        needed << needsFold(c, foldNames.last());
    }

    for (;;) {
        const QVariant last = scalar(
            db,
            u"SELECT max(rowid) FROM (SELECT rowid FROM %1 ORDER BY rowid LIMIT ?)"_s.arg(stale),
            {IndexStepRows});
        if (last.isNull())
            return;
        const QString markedIds = u"SELECT %1 FROM %2 WHERE rowid <= %3"_s.arg(
            key, stale, QString::number(last.toLongLong()));
        const QString marked = u'(' + markedIds + u')';
        // The index forgets the old texts (it is told them), then takes the
        // new ones, in key order, the cheapest for FTS5. Rows new to the
        // catalogue (an import's) have no old texts to forget.
        if (scalar(db, AnyKeyIn(folded, key, markedIds)).toLongLong() != 0) {
            for (const LooseIndex& i : Indexes)
                if (i.album == album)
                    db.Execute(u"INSERT INTO %1(%1, rowid, %2) SELECT 'delete', %3, %2 FROM %4 "
                               u"WHERE %3 IN %5"_s.arg(name(i.table), name(i.column), key, folded,
                                                       marked));
            db.Execute(u"DELETE FROM %1 WHERE %2 IN %3"_s.arg(folded, key, marked));
        }
        db.Execute(u"INSERT INTO %1(%2, %3) SELECT %2, %4 FROM (SELECT %2, %3, %5 FROM %6 WHERE %2 "
                   u"IN %7 ORDER BY %2 LIMIT -1) WHERE %8"_s.arg(
                       folded, key, columns.join(u", "_s), foldNames.join(u", "_s),
                       folds.join(u", "_s), source, marked, needed.join(u" OR "_s)));
        for (const LooseIndex& i : Indexes)
            if (i.album == album)
                db.Execute(
                    u"INSERT INTO %1(rowid, %2) SELECT %3, %2 FROM %4 WHERE %3 IN %5 "
                    u"ORDER BY %3"_s.arg(name(i.table), name(i.column), key, folded, marked));
        db.Execute(u"DELETE FROM %1 WHERE rowid <= ?"_s.arg(stale), {last});
    }
}

} // namespace

const std::vector<std::pair<QString, QString>>& LooseTextTriggers() {
    static const std::vector<std::pair<QString, QString>> triggers =
        looseTriggers(TriggersOffTest());
    return triggers;
}

bool IsLooseTextTrigger(const QString& trigger, const QString& sql) {
    static const std::vector<std::pair<QString, QString>> earlier = looseTriggers({});
    const std::pair<QString, QString> found{trigger, sql};
    const auto& current = LooseTextTriggers();
    return std::find(current.begin(), current.end(), found) != current.end() ||
           std::find(earlier.begin(), earlier.end(), found) != earlier.end();
}

void MarkChangedLooseRows(Database& db, const QString& songIds, const QVariantList& songParams,
                          const QString& albumIds, const QVariantList& albumParams) {
    if (!loosePresent(db))
        return;
    db.Execute(u"INSERT INTO Loose_Stale_Song(Song_ID) "_s + songIds, songParams);
    db.Execute(u"INSERT INTO Loose_Stale_Album(Album_ID) "_s + albumIds, albumParams);
}

void RebuildLooseTexts(Database& db) {
    db.Execute(u"DROP TABLE IF EXISTS Loose_State"_s);
    UpdateLooseTexts(db);
}

std::optional<SearchCandidates> FindLooseCandidates(Database& db, const QString& column,
                                                    const QString& pattern) {
    const LooseIndex* index = nullptr;
    for (const LooseIndex& i : Indexes)
        if (column == name(i.column))
            index = &i;
    if (!index)
        return std::nullopt;
    QString match;
    try {
        match = TrigramMatch(LikePattern(pattern, Matching::Loose));
    } catch (const Error&) {
        return std::nullopt; // malformed: the scan says so
    }
    if (match.isEmpty() || !loosePresent(db))
        return std::nullopt;
    // Texts without a folded copy are plain ASCII: the search index finds
    // them, asked for the same trigrams (it holds ASCII letters in lower
    // case, as the loose fold gives them). Without the index, the scan.
    const std::optional<SearchIndexIds> plain = FindSearchIndexIds(db, column);
    if (!plain)
        return std::nullopt;
    const QString table = name(index->table);
    const QString stale = index->album ? u"Loose_Stale_Album"_s : u"Loose_Stale_Song"_s;
    const QString key = index->album ? u"Album_ID"_s : u"Song_ID"_s;
    // The index's rows, the folded texts that hold the trigrams, and every
    // row marked as changed since it was folded.
    const QString ids =
        u"%1 UNION SELECT rowid FROM %2 WHERE %2 MATCH ?1 UNION SELECT %3 FROM %4"_s.arg(
            plain->ids, table, key, stale);
    const QString idsAfter =
        u"%1 UNION SELECT rowid FROM %2 WHERE %2 MATCH ?1 AND rowid > ?2 UNION SELECT %3 FROM %4 "
        u"WHERE %3 > ?2"_s.arg(plain->idsAfter, table, key, stale);
    if (index->album)
        return SearchCandidates{
            u"SELECT rowid FROM Song_With_Album WHERE Album_ID IN (%1)"_s.arg(ids),
            u"SELECT rowid FROM Song_With_Album WHERE Album_ID IN (%1) AND rowid > ?2 ORDER BY "
            u"rowid LIMIT ?3"_s.arg(ids),
            match};
    return SearchCandidates{ids, idsAfter + u" ORDER BY 1 LIMIT ?3"_s, match};
}

void UpdateLooseTexts(Database& db) {
    if (!loosePresent(db))
        createLoose(db);
    foldMarked(db, false);
    foldMarked(db, true);
}

void FoldChangedLooseTexts(Database& db) {
    if (!loosePresent(db))
        return;
    if (scalar(db, u"SELECT EXISTS (SELECT 1 FROM Loose_Stale_Song) OR EXISTS (SELECT 1 FROM "
                   u"Loose_Stale_Album)"_s)
            .toLongLong() == 0)
        return;
    foldMarked(db, false);
    foldMarked(db, true);
}

QStringList VerifyLooseTexts(Database& db) {
    QStringList findings;
    if (!loosePresent(db)) {
        findings << u"The loose search texts are missing or not of this version's kind."_s;
        return findings;
    }
    // Every row not marked that needs a folded copy has it as its fold, no
    // other has one, and no folded row is left for a row that is gone.
    const QString songNeeds = needsFold(u"s.Artist"_s) + u" OR "_s + needsFold(u"s.Song_Name"_s) +
                              u" OR "_s + needsFold(u"s.CD_Location"_s);
    const qint64 songs =
        scalar(db, u"SELECT count(*) FROM Song AS s LEFT JOIN Loose_Song AS l ON l.Song_ID = "
                   u"s.Song_ID WHERE s.Song_ID NOT IN (SELECT Song_ID FROM Loose_Stale_Song) AND "
                   u"CASE WHEN %1 THEN l.Song_ID IS NULL OR l.Artist IS NOT loose_fold(s.Artist) "
                   u"OR l.Song_Name IS NOT loose_fold(s.Song_Name) OR l.CD_Location IS NOT "
                   u"loose_fold(s.CD_Location) ELSE l.Song_ID IS NOT NULL END"_s.arg(songNeeds))
            .toLongLong() +
        scalar(db, u"SELECT count(*) FROM Loose_Song WHERE Song_ID NOT IN (SELECT Song_ID FROM "
                   u"Song) AND Song_ID NOT IN (SELECT Song_ID FROM Loose_Stale_Song)"_s)
            .toLongLong();
    const qint64 albums =
        scalar(db, u"SELECT count(*) FROM Album AS a LEFT JOIN Loose_Album AS l ON l.Album_ID = "
                   u"a.Album_ID WHERE a.Album_ID NOT IN (SELECT Album_ID FROM Loose_Stale_Album) "
                   u"AND CASE WHEN %1 THEN l.Album_ID IS NULL OR l.Album_Name IS NOT "
                   u"loose_fold(a.Album_Name) ELSE l.Album_ID IS NOT NULL END"_s.arg(
                       needsFold(u"a.Album_Name"_s)))
            .toLongLong() +
        scalar(db, u"SELECT count(*) FROM Loose_Album WHERE Album_ID NOT IN (SELECT Album_ID "
                   u"FROM Album) AND Album_ID NOT IN (SELECT Album_ID FROM Loose_Stale_Album)"_s)
            .toLongLong();
    if (songs > 0)
        findings << u"The loose search texts of %1 songs do not match the songs."_s.arg(songs);
    if (albums > 0)
        findings << u"The loose search texts of %1 albums do not match the albums."_s.arg(albums);
    // FTS5 checks its tables against their content through a write
    // statement, which a read-only catalogue refuses.
    if (db.IsReadOnly())
        return findings;
    for (const LooseIndex& i : Indexes) {
        try {
            db.Execute(u"INSERT INTO %1(%1) VALUES ('integrity-check')"_s.arg(name(i.table)));
        } catch (const DbError& e) {
            findings << u"The loose search index %1 is damaged (%2)."_s.arg(name(i.table),
                                                                            e.message());
        }
    }
    return findings;
}

QString RefreshLooseTexts(Database& db) {
    const QStringList findings = VerifyLooseTexts(db);
    if (findings.isEmpty())
        return {};
    if (db.IsReadOnly())
        return findings.join(u' ') +
               u" Loose searches fold every row until they are built again: check or import "
               u"where the catalogue can be written."_s;
    RebuildLooseTexts(db);
    return findings.join(u' ') + u" They were built again."_s;
}

} // namespace plinkard
