// The registry of derived sets and the layout each has in the file: its
// objects, their exact text, and making a set anew.
#include "derivedset.h"

#include "dbengine.h"
#include "likepattern.h"

#include <QChar>

#include <algorithm>
#include <map>

using namespace Qt::Literals::StringLiterals;

namespace plinkard::derived {

const QString SwitchTable = u"Search_Triggers_Off"_s;

namespace {

const QString SwitchSql = u"CREATE TABLE Search_Triggers_Off(Song_ID INTEGER, Album_ID INTEGER)"_s;

// The set's logging triggers, each with when (a WHEN clause with its
// leading blank, or nothing) before its body. Every row inserted, changed or
// deleted is logged once: the log never meets a row it holds already, so
// the conflict clause of the writer's statement cannot turn it into a
// failure.
std::vector<std::pair<QString, QString>> loggingTriggers(const QString& prefix,
                                                         const QString& when) {
    std::vector<std::pair<QString, QString>> o;
    for (const Source& s : Sources()) {
        const QString pending = prefix + u"_Pending_"_s + s.table;
        const auto log = [&](const char* which) {
            return u"INSERT INTO %1(%2) SELECT %3.%2 WHERE NOT EXISTS (SELECT 1 FROM %1 WHERE %2 "
                   u"= %3.%2);"_s.arg(pending, s.key, QLatin1StringView(which));
        };
        const QString name = prefix + u"_Index_"_s + s.table;
        o.push_back({name + u"_Insert"_s,
                     u"CREATE TRIGGER %1_Insert AFTER INSERT ON %2%3 BEGIN %4 END"_s.arg(
                         name, s.table, when, log("NEW"))});
        o.push_back({name + u"_Update"_s,
                     u"CREATE TRIGGER %1_Update AFTER UPDATE OF %2 ON %3%4 BEGIN %5 %6 END"_s.arg(
                         name, s.updatedColumns, s.table, when, log("OLD"), log("NEW"))});
        o.push_back({name + u"_Delete"_s,
                     u"CREATE TRIGGER %1_Delete AFTER DELETE ON %2%3 BEGIN %4 END"_s.arg(
                         name, s.table, when, log("OLD"))});
    }
    // With album names UNIQUE, a REPLACE deletes the album of the same name,
    // and with recursive triggers off no trigger sees that row go: it is
    // logged before.
    for (const auto& [event, suffix] :
         {std::pair{"INSERT", "Insert"}, std::pair{"UPDATE OF Album_Name", "Update"}}) {
        const QString name = prefix + u"_Index_Album_Replaced_"_s + QLatin1StringView(suffix);
        o.push_back({name, u"CREATE TRIGGER %1 BEFORE %2 ON Album%3 BEGIN INSERT INTO "
                           u"%4_Pending_Album(Album_ID) SELECT Album_ID FROM Album WHERE "
                           u"Album_Name = NEW.Album_Name AND NOT EXISTS (SELECT 1 FROM "
                           u"%4_Pending_Album AS p WHERE p.Album_ID = Album.Album_ID); END"_s.arg(
                               name, QLatin1StringView(event), when, prefix)});
    }
    return o;
}

// The loose texts' triggers of the layout before this one, which only
// marked rows in tables without a key.
std::vector<std::pair<QString, QString>> markingTriggers(const QString& when) {
    std::vector<std::pair<QString, QString>> o;
    for (const Source& s : Sources()) {
        const QString stale = u"Loose_Stale_"_s + s.table;
        const QString name = u"Loose_"_s + s.table;
        o.push_back({name + u"_Inserted"_s,
                     u"CREATE TRIGGER %1_Inserted AFTER INSERT ON %2%3 BEGIN INSERT INTO %4(%5) "
                     u"VALUES (new.%5); END"_s.arg(name, s.table, when, stale, s.key)});
        o.push_back(
            {name + u"_Updated"_s,
             u"CREATE TRIGGER %1_Updated AFTER UPDATE OF %2 ON %3%4 BEGIN INSERT INTO %5(%6) "
             u"VALUES (old.%6), (new.%6); END"_s.arg(name,
                                                     s.table == u"Song"
                                                         ? u"Song_ID, Artist, Song_Name, "
                                                           u"CD_Location"_s
                                                         : u"Album_ID, Album_Name"_s,
                                                     s.table, when, stale, s.key)});
        o.push_back({name + u"_Deleted"_s,
                     u"CREATE TRIGGER %1_Deleted AFTER DELETE ON %2%3 BEGIN INSERT INTO %4(%5) "
                     u"VALUES (old.%5); END"_s.arg(name, s.table, when, stale, s.key)});
    }
    return o;
}

std::vector<Set> makeSets() {
    std::vector<Set> sets(2);
    Set& search = sets[0];
    search.prefix = u"Search"_s;
    search.what = u"search index"_s;
    search.fold = u"plinkard_fold"_s;
    search.keepAll = true;
    search.versionType = u"INTEGER"_s;
    search.version = QString::number(int(QChar::currentUnicodeVersion()));
    search.earlier = {{u"table"_s, u"Search_Index_State"_s, {}}};
    search.earlierTriggers = loggingTriggers(search.prefix, {});

    Set& loose = sets[1];
    loose.prefix = u"Loose"_s;
    loose.what = u"loose search index"_s;
    loose.fold = u"loose_fold"_s;
    loose.keepAll = false;
    loose.versionType = u"TEXT"_s;
    loose.version = LooseFoldVersion();
    for (const char* table :
         {"Loose_State", "Loose_Song", "Loose_Album", "Loose_Stale_Song", "Loose_Stale_Album"})
        loose.earlier.push_back({u"table"_s, QString::fromLatin1(table), {}});
    loose.earlier.push_back({u"index"_s, u"Loose_Link_Album"_s, {}});
    for (const QString& when : {TriggersOffTest(), QString()})
        for (const auto& t : markingTriggers(when)) {
            loose.earlierTriggers.push_back(t);
            if (!when.isEmpty())
                loose.earlier.push_back({u"trigger"_s, t.first, {}});
        }
    return sets;
}

// Indexes the whole-catalogue changes need: an album search finds its
// links (a CD's songs are found by the catalogue's own index on
// CD_Location, schema.h). Not part of any set, so only made where no index
// leads with that column.
struct HelperIndex {
    const char16_t* table;
    const char16_t* column;
    const char16_t* sql;
};
const HelperIndex HelperIndexes[] = {
    {u"Song_With_Album", u"Album_ID",
     u"CREATE INDEX Song_With_Album_Album_Index ON Song_With_Album(Album_ID)"},
};

QString quotedList(const QStringList& names) {
    QStringList quoted;
    for (const QString& n : names)
        quoted << u'\'' + n + u'\'';
    return quoted.join(u", "_s);
}

// The condition that a text needs a loose copy: it is not plain ASCII (more
// bytes than characters, or a character U+0000 ends its count), or it folds
// otherwise than to its ASCII lower case.
QString needsFold(const QString& raw, const QString& folded) {
    return u"(length(CAST(%1 AS BLOB)) <> length(%1) OR %2 IS NOT lower(%1))"_s.arg(raw, folded);
}

} // namespace

const std::vector<Source>& Sources() {
    static const std::vector<Source> sources = {
        {u"Song"_s,
         u"Song_ID"_s,
         {u"Artist"_s, u"Song_Name"_s, u"CD_Location"_s},
         u"Song_ID, Song_Name, Artist, CD_Location"_s},
        {u"Album"_s, u"Album_ID"_s, {u"Album_Name"_s}, u"Album_ID, Album_Name"_s},
    };
    return sources;
}

const std::vector<Column>& Columns() {
    static const std::vector<Column> columns = {
        {u"Artist"_s, u"Artist"_s, 0},
        {u"Song_Name"_s, u"Song"_s, 0},
        {u"CD_Location"_s, u"CD"_s, 0},
        {u"Album_Name"_s, u"Album"_s, 1},
    };
    return columns;
}

const std::vector<Set>& Sets() {
    static const std::vector<Set> sets = makeSets();
    return sets;
}

const Set& SearchSet() {
    return Sets()[0];
}

const Set& LooseSet() {
    return Sets()[1];
}

const std::vector<Object>& Set::objects() const {
    // Built once per set; the registry's sets live as long as the program.
    static std::map<QString, std::vector<Object>> made;
    auto it = made.find(prefix);
    if (it != made.end())
        return it->second;
    std::vector<Object> o;
    const Source& song = Sources()[0];
    const Source& album = Sources()[1];
    o.push_back({u"table"_s, copy(song),
                 u"CREATE TABLE %1(Song_ID INTEGER PRIMARY KEY, Artist TEXT, Song_Name TEXT, "
                 u"CD_Location TEXT)"_s.arg(copy(song))});
    o.push_back(
        {u"table"_s, copy(album),
         u"CREATE TABLE %1(Album_ID INTEGER PRIMARY KEY, Album_Name TEXT)"_s.arg(copy(album))});
    o.push_back({u"table"_s, versionTable(),
                 u"CREATE TABLE %1(Unicode %2)"_s.arg(versionTable(), versionType)});
    for (const Source& s : Sources())
        o.push_back({u"table"_s, pending(s),
                     u"CREATE TABLE %1(%2 INTEGER PRIMARY KEY)"_s.arg(pending(s), s.key)});
    for (const Column& c : Columns()) {
        const Source& s = Sources()[c.source];
        o.push_back({u"table"_s, index(c),
                     u"CREATE VIRTUAL TABLE %1 USING fts5(%2, content='%3', content_rowid='%4', "
                     u"columnsize=0, detail=none, tokenize='trigram case_sensitive 1')"_s.arg(
                         index(c), c.name, copy(s), s.key)});
    }
    o.push_back({u"table"_s, SwitchTable, SwitchSql});
    for (const auto& [name, sql] : loggingTriggers(prefix, TriggersOffTest()))
        o.push_back({u"trigger"_s, name, sql});
    return made.emplace(prefix, std::move(o)).first->second;
}

QString Set::foldedRows(const Source& s, const QString& where) const {
    QStringList inner{u"r.%1 AS %1"_s.arg(s.key)}, outer{s.key}, keep;
    for (const QString& c : s.columns) {
        inner << u"%1(r.%2) AS F_%2"_s.arg(fold, c);
        if (keepAll) {
            outer << u"F_%1 AS %1"_s.arg(c);
            continue;
        }
        // Only the texts whose fold is needed: the others are plain ASCII,
        // found through the search index.
        inner << u"r.%1 AS R_%1"_s.arg(c);
        keep << needsFold(u"R_"_s + c, u"F_"_s + c);
        outer << u"CASE WHEN %1 THEN F_%2 END AS %2"_s.arg(keep.last(), c);
    }
    // Each text is folded once: LIMIT keeps the inner query from being
    // merged into the outer one, which would fold again for each use; the
    // rows come in key order, the cheapest for FTS5 and the copy's b-tree.
    QString sql = u"SELECT %1 FROM (SELECT %2 FROM %3 AS r WHERE %4 ORDER BY r.%5 LIMIT -1)"_s.arg(
        outer.join(u", "_s), inner.join(u", "_s), s.table, where, s.key);
    if (!keepAll)
        sql += u" WHERE "_s + keep.join(u" OR "_s);
    return sql;
}

QString Set::copyWrong(const Source& s) const {
    QStringList differs, keep;
    for (const QString& c : s.columns) {
        keep << needsFold(u"f.R_"_s + c, u"f.F_"_s + c);
        differs << (keepAll ? u"f.F_%1 IS NOT c.%1"_s.arg(c)
                            : u"CASE WHEN %1 THEN f.F_%2 END IS NOT c.%2"_s.arg(keep.last(), c));
    }
    const QString wrong = u"c.%1 IS NULL OR %2"_s.arg(s.key, differs.join(u" OR "_s));
    if (keepAll)
        return wrong;
    return u"CASE WHEN %1 THEN %2 ELSE c.%3 IS NOT NULL END"_s.arg(keep.join(u" OR "_s), wrong,
                                                                   s.key);
}

QVariant scalar(Database& db, const QString& sql, const QVariantList& params) {
    Recordset rs = db.OpenRecordset(sql, params);
    return rs.EOF_() ? QVariant() : rs.Fields(0);
}

qint64 integer(Database& db, const QString& sql, const QVariantList& params) {
    return scalar(db, sql, params).toLongLong();
}

QStringList schemaFindings(Database& db, const Set& set, bool* absent) {
    const std::vector<Object>& objects = set.objects();
    QStringList names, tables{u"Song"_s, u"Album"_s, u"Song_With_Album"_s}, earlier;
    for (const Object& o : objects) {
        names << o.name;
        if (o.type == u"table")
            tables << o.name;
    }
    for (const Object& o : set.earlier)
        earlier << o.name;
    std::map<QString, QString> found; // name -> type and sql
    QStringList findings;
    bool earlierLayout = false;
    Recordset rs = db.OpenRecordset(
        u"SELECT type, name, sql, tbl_name FROM sqlite_schema WHERE name IN (%1) OR name IN (%2) "
        u"OR (type = 'trigger' AND tbl_name IN (%3) COLLATE NOCASE)"_s.arg(
            quotedList(names), quotedList(earlier), quotedList(tables)));
    for (; !rs.EOF_(); rs.MoveNext()) {
        const QString type = rs.Fields(0).toString(), name = rs.Fields(1).toString(),
                      sql = rs.Fields(2).toString();
        if (earlier.contains(name)) {
            earlierLayout = true;
            continue;
        }
        if (names.contains(name)) {
            found[name] = type + u'\n' + sql;
            if (type == u"trigger" &&
                std::find(set.earlierTriggers.begin(), set.earlierTriggers.end(),
                          std::pair{name, sql}) != set.earlierTriggers.end())
                earlierLayout = true;
            continue;
        }
        // A trigger on a table of the set that is not its own (those on the
        // three tables are the kind check's).
        const QString on = rs.Fields(3).toString();
        if (type == u"trigger" && names.contains(on, Qt::CaseInsensitive))
            findings << u"The trigger \"%1\" is on a table of the %2."_s.arg(name, set.what);
    }
    rs.Close();
    QStringList lacking, altered;
    for (const Object& o : objects) {
        const auto it = found.find(o.name);
        if (it == found.end())
            lacking << o.type + u' ' + o.name;
        else if (it->second != o.type + u'\n' + o.sql)
            altered << o.type + u' ' + o.name;
    }
    // Only the shared switch table, or an earlier layout: not there yet.
    const bool none = std::all_of(found.begin(), found.end(),
                                  [](const auto& f) { return f.first == SwitchTable; });
    if (absent)
        *absent = findings.isEmpty() && (earlierLayout || none);
    if (none || earlierLayout) {
        findings << u"The catalogue has no %1 of this version's kind."_s.arg(set.what);
        return findings;
    }
    if (!lacking.isEmpty())
        findings << u"The %1 lacks its %2."_s.arg(set.what, lacking.join(u", "_s));
    if (!altered.isEmpty())
        findings << u"The %1's %2 %3 not of this version's kind."_s.arg(
            set.what, altered.join(u", "_s), altered.size() == 1 ? u"is"_s : u"are"_s);
    if (lacking.isEmpty() && altered.isEmpty() &&
        scalar(db, u"SELECT group_concat(Unicode) FROM "_s + set.versionTable()).toString() !=
            set.version)
        findings << u"The %1's texts were not folded as this version folds them."_s.arg(set.what);
    return findings;
}

bool isCurrent(Database& db, const Set& set) {
    return schemaFindings(db, set).isEmpty();
}

bool switchedOff(Database& db) {
    return integer(db, u"SELECT count(*) FROM sqlite_schema WHERE name = ?1"_s, {SwitchTable}) !=
               0 &&
           integer(db, u"SELECT EXISTS (SELECT 1 FROM %1)"_s.arg(SwitchTable)) != 0;
}

bool untrusted(Database& db) {
    return !BulkWrites::Active(db) && switchedOff(db);
}

void dropSet(Database& db, const Set& set) {
    for (const Object& o : set.earlier)
        db.Execute(u"DROP %1 IF EXISTS %2"_s.arg(o.type.toUpper(), o.name));
    for (const Object& o : set.objects())
        if (o.type == u"trigger")
            db.Execute(u"DROP TRIGGER IF EXISTS "_s + o.name);
    // The FTS5 tables before the copies that are their content.
    for (const Column& c : Columns())
        db.Execute(u"DROP TABLE IF EXISTS "_s + set.index(c));
    for (const Object& o : set.objects())
        if (o.type == u"table" && o.name != SwitchTable)
            db.Execute(u"DROP TABLE IF EXISTS "_s + o.name);
}

void makeAnew(Database& db, const Set& set) {
    Transaction transaction(db);
    // The sorts and builds would otherwise hold up to the whole cache's
    // size in memory beside the cache itself.
    SmallCacheScope cache(db);
    dropSet(db, set);
    for (const Object& o : set.objects())
        if (o.name != SwitchTable ||
            integer(db, u"SELECT count(*) FROM sqlite_schema WHERE name = ?1"_s, {SwitchTable}) ==
                0)
            db.Execute(o.sql);
    db.Execute(u"INSERT INTO %1(Unicode) VALUES (?)"_s.arg(set.versionTable()), {set.version});
    // Every row logged: the steps that apply the log fill the copy and the
    // index, each in a transaction of its own, so that no transaction holds
    // more than a step's pages in memory.
    for (const Source& s : Sources())
        db.Execute(u"INSERT INTO %1(%2) SELECT %2 FROM %3 ORDER BY %2"_s.arg(set.pending(s), s.key,
                                                                             s.table));
    for (const HelperIndex& h : HelperIndexes)
        if (integer(db,
                    u"SELECT count(*) FROM pragma_index_list(?1) AS l, pragma_index_info(l.name) "
                    u"AS i WHERE i.seqno = 0 AND i.name = ?2 COLLATE NOCASE"_s,
                    {QString::fromUtf16(h.table), QString::fromUtf16(h.column)}) == 0)
            db.Execute(QString::fromUtf16(h.sql));
    transaction.Commit();
}

} // namespace plinkard::derived
