// The derived sets kept up to date and searched: applying what their
// triggers logged, the program's bulk writes, bringing a file up to date,
// and the candidates of a search. The same code for every set of the
// registry (derivedset.h).
#include "derivedtexts.h"

#include "dbengine.h"
#include "derivedset.h"
#include "likepattern.h"

#include <cstdio>

#include <algorithm>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace plinkard {

using namespace derived;

namespace {

bool hasPending(Database& db, const Set& set, const Source& s) {
    return integer(db, u"SELECT EXISTS (SELECT 1 FROM %1)"_s.arg(set.pending(s))) != 0;
}

// Applies the logged rows of one table with keys up to upTo (all when
// none), inside the caller's transaction. Rows copied before are folded
// once into a table of the connection's own, and the index is changed where
// the copy and the folded texts differ, from the copy as it stands (the
// tokens of a text go with exactly the text they came from); then the copy.
// Rows not copied before (an import's) are folded straight into the copy
// and indexed from it. Then the log.
void applyPending(Database& db, const Set& set, const Source& s, std::optional<qint64> upTo) {
    const QString& key = s.key;
    const QString copy = set.copy(s);
    const QString pending = u"SELECT %1 FROM %2%3"_s.arg(
        key, set.pending(s), upTo ? u" WHERE %1 <= ?1"_s.arg(key) : QString());
    const QVariantList params = upTo ? QVariantList{*upTo} : QVariantList{};
    const QString folded = u"temp.%1_Folded_%2"_s.arg(set.prefix, s.table);
    QStringList columns{key};
    columns << s.columns;
    const QString columnList = columns.join(u", "_s);
    db.Execute(u"DROP TABLE IF EXISTS "_s + folded);
    db.Execute(
        u"CREATE TABLE %1(%2 INTEGER PRIMARY KEY, %3)"_s.arg(folded, key, s.columns.join(u", "_s)));
    // Most often (an import) none of the rows was copied before: the
    // comparison with the copy is left out.
    if (integer(db, AnyKeyIn(copy, key, pending), params) != 0) {
        db.Execute(u"INSERT INTO %1(%2) %3"_s.arg(
                       folded, columnList,
                       set.foldedRows(s, u"r.%1 IN (%2) AND EXISTS (SELECT 1 FROM %3 AS c WHERE "
                                         u"c.%1 = r.%1)"_s.arg(key, pending, copy))),
                   params);
        for (const Column& c : Columns()) {
            if (Sources()[c.source].table != s.table)
                continue;
            const QString fts = set.index(c);
            db.Execute(u"INSERT INTO %1(%1, rowid, %2) SELECT 'delete', c.%3, c.%2 FROM %4 AS c "
                       u"LEFT JOIN %5 AS f ON f.%3 = c.%3 WHERE c.%3 IN (%6) AND (f.%3 IS NULL OR "
                       u"f.%2 IS NOT c.%2)"_s.arg(fts, c.name, key, copy, folded, pending),
                       params);
            db.Execute(u"INSERT INTO %1(rowid, %2) SELECT f.%3, f.%2 FROM %5 AS f INNER JOIN %4 "
                       u"AS c ON c.%3 = f.%3 WHERE f.%2 IS NOT c.%2 ORDER BY f.%3"_s.arg(
                           fts, c.name, key, copy, folded));
        }
        db.Execute(u"DELETE FROM %1 WHERE %2 IN (%3) AND %2 NOT IN (SELECT %2 FROM %4)"_s.arg(
                       copy, key, pending, folded),
                   params);
        db.Execute(
            u"INSERT OR REPLACE INTO %1(%2) SELECT %2 FROM %3"_s.arg(copy, columnList, folded));
    }
    // The rows new to the copy (a row it dropped above is folded again,
    // and left out again unless the set keeps it now).
    db.Execute(u"INSERT INTO %1(%2) %3"_s.arg(
                   copy, columnList,
                   set.foldedRows(s, u"r.%1 IN (%2) AND NOT EXISTS (SELECT 1 "
                                     u"FROM %3 AS c WHERE c.%1 = r.%1)"_s.arg(key, pending, copy))),
               params);
    for (const Column& c : Columns())
        if (Sources()[c.source].table == s.table)
            db.Execute(u"INSERT INTO %1(rowid, %2) SELECT %3, %2 FROM %4 WHERE %3 IN (%5) AND %3 "
                       u"NOT IN (SELECT %3 FROM %6) ORDER BY %3"_s.arg(set.index(c), c.name, key,
                                                                       copy, pending, folded),
                       params);
    db.Execute(u"DROP TABLE "_s + folded);
    db.Execute(
        u"DELETE FROM %1%2"_s.arg(set.pending(s), upTo ? u" WHERE %1 <= ?1"_s.arg(key) : QString()),
        params);
}

// Rows logged into an empty set beyond which its FTS5 tables are merged.
constexpr qint64 MergeAfterRows = 65536;

// Applies every logged row of the set, each step of IndexStepRows rows in a
// transaction of its own, so a kill leaves each step undone or done.
void applySteps(Database& db, const Set& set) {
    // A step's changed pages stay in memory until it commits, whatever the
    // cache's size: with the small cache the pages it only read give their
    // memory to them, so a step can be larger for the same peak, and there
    // are fewer commits.
    SmallCacheScope cache(db);
    for (const Source& s : Sources()) {
        const bool fromEmpty =
            integer(db, u"SELECT NOT EXISTS (SELECT 1 FROM %1)"_s.arg(set.copy(s))) != 0;
        const qint64 logged =
            fromEmpty ? integer(db, u"SELECT count(*) FROM %1"_s.arg(set.pending(s))) : 0;
        while (hasPending(db, set, s)) {
            Transaction transaction(db);
            const QVariant upTo = scalar(
                db, u"SELECT %1 FROM %2 ORDER BY %1 LIMIT 1 OFFSET ?"_s.arg(s.key, set.pending(s)),
                {IndexStepRows - 1});
            applyPending(db, set, s,
                         upTo.isNull() ? std::nullopt : std::optional<qint64>(upTo.toLongLong()));
            transaction.Commit();
        }
        // FTS5 writes the rows of a step as several segments, a new one
        // every megabyte or so of terms, and merges them only in part: after
        // many rows into an empty set a trigram's rows lie in a dozen of
        // them (three after 100,000 rows in one step), and a search reads
        // each. Merged into one per table, each in a transaction of its own;
        // not after an import into a set that held rows already, where
        // merging would rewrite the whole index.
        if (fromEmpty && logged > MergeAfterRows)
            for (const Column& c : Columns())
                if (Sources()[c.source].table == s.table) {
                    Transaction transaction(db);
                    db.Execute(u"INSERT INTO %1(%1) VALUES ('optimize')"_s.arg(set.index(c)));
                    transaction.Commit();
                }
    }
}

// Another program committed a row into the switch table, keeping every
// set's triggers from logging its changes: the row goes and every set is
// dropped, in one transaction, to be made anew.
bool dropUntrusted(Database& db) {
    if (!untrusted(db))
        return false;
    Transaction transaction(db);
    db.Execute(u"DELETE FROM "_s + SwitchTable);
    for (const Set& set : Sets())
        dropSet(db, set);
    transaction.Commit();
    return true;
}

void bringUpToDate(Database& db, const Set& set) {
    if (!isCurrent(db, set))
        makeAnew(db, set);
    applySteps(db, set);
}

// The queries of a set's candidate ids for column: its index's matches of
// ?1, every row logged since, and inside the program's own bulk-write
// transaction the rows it wrote; those above ?2 too. None when the set is
// not current.
struct SetIds {
    QString ids, idsAfter;
};
std::optional<SetIds> setIds(Database& db, const Set& set, const Column& column) {
    if (!isCurrent(db, set))
        return std::nullopt;
    const Source& s = Sources()[column.source];
    const QString fts = set.index(column);
    SetIds q{u"SELECT rowid FROM %1 WHERE %1 MATCH ?1"_s.arg(fts), {}};
    q.idsAfter = q.ids + u" AND rowid > ?2"_s;
    if (hasPending(db, set, s)) {
        q.ids += u" UNION SELECT %1 FROM %2"_s.arg(s.key, set.pending(s));
        q.idsAfter += u" UNION SELECT %1 FROM %2 WHERE %1 > ?2"_s.arg(s.key, set.pending(s));
    }
    if (switchedOff(db)) { // the program's own: the untrusted are refused before
        const QString written =
            u" UNION SELECT %1 FROM %2 WHERE %1 > (SELECT min(%1) FROM %3)"_s.arg(s.key, s.table,
                                                                                  SwitchTable);
        q.ids += written;
        q.idsAfter += written + u" AND %1 > ?2"_s.arg(s.key);
    }
    return q;
}

const Column* columnNamed(const QString& name) {
    for (const Column& c : Columns())
        if (c.name == name)
            return &c;
    return nullptr;
}

std::optional<SearchCandidates> candidates(Database& db, const QString& columnName,
                                           const QString& pattern, Matching matching) {
    const Column* column = columnNamed(columnName);
    if (!column)
        return std::nullopt;
    QString match;
    try {
        match = TrigramMatch(LikePattern(pattern, matching));
    } catch (const Error&) {
        return std::nullopt; // malformed: the scan says so
    }
    if (match.isEmpty() || untrusted(db))
        return std::nullopt;
    // A loose search takes the search index's candidates too: the rows the
    // loose texts leave out are plain ASCII, folded alike by both.
    std::optional<SetIds> ids = setIds(db, SearchSet(), *column);
    if (ids && matching == Matching::Loose) {
        const std::optional<SetIds> loose = setIds(db, LooseSet(), *column);
        if (!loose)
            return std::nullopt;
        ids->ids += u" UNION "_s + loose->ids;
        ids->idsAfter += u" UNION "_s + loose->idsAfter;
    }
    if (!ids)
        return std::nullopt;
    if (column->source == 0)
        return SearchCandidates{ids->ids, ids->idsAfter + u" ORDER BY 1 LIMIT ?3"_s, match};
    // An album's songs are its links.
    return SearchCandidates{
        u"SELECT rowid FROM Song_With_Album WHERE Album_ID IN (%1)"_s.arg(ids->ids),
        u"SELECT rowid FROM Song_With_Album WHERE Album_ID IN (%1) AND rowid > ?2 ORDER BY rowid "
        u"LIMIT ?3"_s.arg(ids->ids),
        match};
}

// The BulkWrites whose transaction is open, with its row in the switch
// table: one thread (catalog.h), so a plain list.
std::vector<const BulkWrites*> activeBulkWrites;
std::vector<const Database*> activeDatabases;

void setActive(const BulkWrites* bulk, const Database* db, bool on) {
    for (std::size_t i = 0; i < activeBulkWrites.size(); ++i)
        if (activeBulkWrites[i] == bulk) {
            activeBulkWrites.erase(activeBulkWrites.begin() + qsizetype(i));
            activeDatabases.erase(activeDatabases.begin() + qsizetype(i));
            break;
        }
    if (on) {
        activeBulkWrites.push_back(bulk);
        activeDatabases.push_back(db);
    }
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

std::optional<SearchCandidates> FindSearchCandidates(Database& db, const QString& column,
                                                     const QString& pattern) {
    return candidates(db, column, pattern, Matching::Plain);
}

std::optional<SearchCandidates> FindLooseCandidates(Database& db, const QString& column,
                                                    const QString& pattern) {
    return candidates(db, column, pattern, Matching::Loose);
}

bool SearchIndexIsCurrent(Database& db) {
    return std::all_of(Sets().begin(), Sets().end(),
                       [&](const Set& set) { return isCurrent(db, set); });
}

QString TriggersOffTest() {
    return u" WHEN NOT EXISTS (SELECT 1 FROM %1)"_s.arg(SwitchTable);
}

std::vector<std::pair<QString, QString>> DerivedTextTriggers() {
    std::vector<std::pair<QString, QString>> triggers;
    for (const Set& set : Sets())
        for (const Object& o : set.objects())
            if (o.type == u"trigger")
                triggers.push_back({o.name, o.sql});
    return triggers;
}

bool IsDerivedTextTrigger(const QString& name, const QString& sql) {
    static const std::vector<std::pair<QString, QString>> current = DerivedTextTriggers();
    const std::pair<QString, QString> found{name, sql};
    if (std::find(current.begin(), current.end(), found) != current.end())
        return true;
    return std::any_of(Sets().begin(), Sets().end(), [&](const Set& set) {
        return std::find(set.earlierTriggers.begin(), set.earlierTriggers.end(), found) !=
               set.earlierTriggers.end();
    });
}

QStringList ApplySearchIndexChanges(Database& db) {
    QStringList notes;
    for (const Set& set : Sets()) {
        if (!isCurrent(db, set))
            continue;
        try {
            for (const Source& s : Sources())
                if (hasPending(db, set, s))
                    applyPending(db, set, s, std::nullopt);
        } catch (const DbError& e) {
            // A failing statement undoes only itself: the set is dropped in
            // the same transaction, so the write goes on and commits whole,
            // and the next open for writing makes the set anew.
            if (!e.IsCorrupt() || e.undidPendingWrites())
                throw;
            dropSet(db, set);
            notes << u"The %1 could not be brought up to date (%2), so it was dropped; it is "
                     u"made anew at the next open for writing, and searches read every row "
                     u"until then."_s.arg(set.what, e.message());
        }
    }
    return notes;
}

QStringList UpdateSearchIndex(Database& db) {
    QStringList notes;
    if (dropUntrusted(db))
        notes << u"The table %1 held a row that another program left there, which kept the "
                 u"search index's triggers from logging changes; the search index and the loose "
                 u"search index were made anew."_s.arg(SwitchTable);
    for (const Set& set : Sets()) {
        try {
            bringUpToDate(db, set);
        } catch (const DbError& e) {
            // What cannot be applied (damage, an FTS5 'delete' that fails)
            // is made anew from the tables, which hold everything it is
            // derived from; a failing file fails as it is.
            if (e.IsFileFailure())
                throw;
            makeAnew(db, set);
            notes << u"The %1 could not be brought up to date (%2), so it was made anew."_s.arg(
                set.what, e.message());
            applySteps(db, set);
        }
    }
    return notes;
}

QStringList UpdateSearchIndexAtOpen(Database& db) {
    if (!std::any_of(Sets().begin(), Sets().end(),
                     [&](const Set& set) { return isCurrent(db, set); }) &&
        integer(db, u"SELECT NOT EXISTS (SELECT 1 FROM Song) AND NOT EXISTS (SELECT 1 FROM "
                    u"Album)"_s) != 0)
        return {};
    return UpdateSearchIndex(db);
}

void RebuildSearchIndex(Database& db) {
    dropUntrusted(db);
    for (const Set& set : Sets()) {
        makeAnew(db, set);
        applySteps(db, set);
    }
}

void derived::MakeSetAnew(Database& db, const QString& prefix) {
    for (const Set& set : Sets())
        if (set.prefix == prefix) {
            makeAnew(db, set);
            applySteps(db, set);
        }
}

// ---- the program's own bulk writes ------------------------------------------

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
    setActive(this, nullptr, false);
}

bool BulkWrites::Active(const Database& db) {
    return std::find(activeDatabases.begin(), activeDatabases.end(), &db) != activeDatabases.end();
}

void BulkWrites::Begun() {
    m_on = std::any_of(Sets().begin(), Sets().end(),
                       [&](const Set& set) { return isCurrent(m_db, set); }) &&
           !switchedOff(m_db);
    if (m_on)
        m_db.Execute(
            u"INSERT INTO %1(Song_ID, Album_ID) SELECT (SELECT coalesce(max(Song_ID), 0) "
            u"FROM Song), (SELECT coalesce(max(Album_ID), 0) FROM Album)"_s.arg(SwitchTable));
    setActive(this, &m_db, m_on);
}

void BulkWrites::Committing() {
    if (logInserted())
        m_db.Execute(u"DELETE FROM "_s + SwitchTable);
    m_on = false;
    setActive(this, nullptr, false);
}

bool BulkWrites::logInserted() {
    if (!m_on)
        return false;
    Recordset rs = m_db.OpenRecordset(u"SELECT min(Song_ID), min(Album_ID) FROM "_s + SwitchTable);
    if (rs.EOF_() || rs.Fields(0).isNull()) {
        m_on = false; // undone with its transaction
        setActive(this, nullptr, false);
        return false;
    }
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
    for (const Set& set : Sets()) {
        if (!isCurrent(m_db, set))
            continue;
        m_db.Execute(u"INSERT OR IGNORE INTO %1(Song_ID) "_s.arg(set.pending(Sources()[0])) +
                         songIds,
                     songParams);
        m_db.Execute(u"INSERT OR IGNORE INTO %1(Album_ID) "_s.arg(set.pending(Sources()[1])) +
                         albumIds,
                     albumParams);
    }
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

} // namespace plinkard
