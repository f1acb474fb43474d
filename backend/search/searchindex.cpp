#include "searchindex.h"

#include "dbengine.h"
#include "likepattern.h"
#include "looseindex.h"

#include <QElapsedTimer>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace plinkard {

namespace {

// Raised when the way the index is built changes: an index of another
// format is rebuilt.
constexpr qint64 Format = 1;
// Rows indexed per statement at first; grown while statements stay short.
// Each statement's rows become one new segment of each FTS5 table (FTS5
// writes out what it holds when a statement begins), and every segment is
// merged into larger ones later: statements of a few thousand rows make
// many small segments, and merging them costs more the larger the index
// grows. Statements of about half the commit interval keep a commit no more
// than that late and make segments several times larger.
constexpr qint64 FirstStep = 2048;
constexpr qint64 MaxStep = 262144;
constexpr qint64 StatementBudgetMs = 50;

struct IndexTable {
    const char16_t* column; // the searched column
    const char16_t* table;  // its FTS5 table
    bool links;             // keyed by link row, not by song
};

const IndexTable Tables[] = {
    {u"Artist", u"Search_Index_Artist", false},
    {u"Song_Name", u"Search_Index_Song", false},
    {u"CD_Location", u"Search_Index_CD", false},
    {u"Album_Name", u"Search_Index_Album", true},
};

QString tableName(const IndexTable& t) {
    return QString::fromUtf16(t.table);
}

QString createStatement(const IndexTable& t) {
    return u"CREATE VIRTUAL TABLE %1 USING fts5(Text, content='', columnsize=0, detail=none, "
           u"tokenize='trigram case_sensitive 1')"_s.arg(tableName(t));
}

const QString StateTable = u"Search_Index_State"_s;

QVariant scalar(Database& db, const QString& sql, const QVariantList& params = {}) {
    Recordset rs = db.OpenRecordset(sql, params);
    return rs.EOF_() ? QVariant() : rs.Fields(0);
}

qint64 integer(Database& db, const QString& sql, const QVariantList& params = {}, qint64 none = 0) {
    const QVariant v = scalar(db, sql, params);
    return v.isNull() ? none : v.toLongLong();
}

// True when the five tables exist as this code makes them.
bool indexPresent(Database& db) {
    Recordset rs =
        db.OpenRecordset(u"SELECT name, sql FROM sqlite_master WHERE type = 'table' AND name IN "
                         u"('Search_Index_State', 'Search_Index_Artist', 'Search_Index_Song', "
                         u"'Search_Index_CD', 'Search_Index_Album')"_s);
    int found = 0;
    for (; !rs.EOF_(); rs.MoveNext()) {
        const QString name = rs.Fields(0).toString();
        if (name == StateTable) {
            ++found;
            continue;
        }
        for (const IndexTable& t : Tables)
            if (name == tableName(t) && rs.Fields(1).toString() == createStatement(t))
                ++found;
    }
    return found == 5;
}

// What the index covers, as recorded in the state table.
struct Coverage {
    qint64 format = -1;
    qint64 songMax = 0, songSeq = -1, songCount = 0;
    qint64 linkMax = 0, linkCount = 0;
    bool valid = false;
};

Coverage readCoverage(Database& db) {
    Coverage c;
    Recordset rs = db.OpenRecordset(u"SELECT Name, Value FROM Search_Index_State"_s);
    for (; !rs.EOF_(); rs.MoveNext()) {
        const QString name = rs.Fields(0).toString();
        const qint64 v = rs.Fields(1).toLongLong();
        if (name == u"format")
            c.format = v;
        else if (name == u"valid")
            c.valid = v == 1;
        else if (name == u"song_max")
            c.songMax = v;
        else if (name == u"song_seq")
            c.songSeq = v;
        else if (name == u"song_count")
            c.songCount = v;
        else if (name == u"link_max")
            c.linkMax = v;
        else if (name == u"link_count")
            c.linkCount = v;
    }
    if (c.format != Format)
        c.valid = false;
    return c;
}

void writeCoverage(Database& db, const Coverage& c) {
    const std::pair<const char16_t*, qint64> values[] = {
        {u"format", Format},          {u"valid", c.valid ? 1 : 0},  {u"song_max", c.songMax},
        {u"song_seq", c.songSeq},     {u"song_count", c.songCount}, {u"link_max", c.linkMax},
        {u"link_count", c.linkCount},
    };
    for (const auto& [name, value] : values)
        db.Execute(u"INSERT OR REPLACE INTO Search_Index_State(Name, Value) VALUES (?, ?)"_s,
                   {QString::fromUtf16(name), value});
}

// The Song rows' sequence (the highest id ever given, for an AUTOINCREMENT
// table), -1 when the table has none.
qint64 songSequence(Database& db) {
    if (integer(db, u"SELECT count(*) FROM sqlite_master WHERE name = 'sqlite_sequence'"_s) == 0)
        return -1;
    return integer(db, u"SELECT max(seq) FROM sqlite_sequence WHERE lower(name) = 'song'"_s, {},
                   -1);
}

struct SongState {
    qint64 max = 0, seq = -1, count = -1; // count only without a sequence
};

SongState songState(Database& db) {
    SongState s;
    s.max = integer(db, u"SELECT max(Song_ID) FROM Song"_s);
    s.seq = songSequence(db);
    if (s.seq < 0)
        s.count = integer(db, u"SELECT count(*) FROM Song"_s);
    return s;
}

bool songsCovered(const Coverage& c, const SongState& s) {
    if (s.max != c.songMax)
        return false;
    // With a sequence every insert raises it, and ids are never given
    // twice; without one the row count tells an insert.
    return c.songSeq >= 0 ? s.seq == c.songSeq : (s.seq < 0 && s.count == c.songCount);
}

bool linksCovered(Database& db, const Coverage& c) {
    return integer(db, u"SELECT max(rowid) FROM Song_With_Album"_s) == c.linkMax &&
           integer(db, u"SELECT count(*) FROM Song_With_Album"_s) == c.linkCount;
}

// The FTS5 query for the pattern's literal runs of three or more
// characters: every trigram a matching text must hold, enough of them to
// cover each run, all required. Empty when the pattern has no such run.
QString matchExpression(const LikePattern& pattern) {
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
    return terms.join(u" AND "_s);
}

void createIndex(Database& db) {
    for (const IndexTable& t : Tables) {
        db.Execute(u"DROP TABLE IF EXISTS "_s + tableName(t));
        db.Execute(createStatement(t));
    }
    db.Execute(u"DROP TABLE IF EXISTS Search_Index_State"_s);
    db.Execute(u"CREATE TABLE Search_Index_State(Name TEXT PRIMARY KEY, Value INTEGER)"_s);
    writeCoverage(db, Coverage{});
}

void clearTables(Database& db, bool links) {
    for (const IndexTable& t : Tables)
        if (t.links == links)
            db.Execute(u"INSERT INTO %1(%1) VALUES ('delete-all')"_s.arg(tableName(t)));
}

// Indexes the rows with ids in (from, to], in statements of a size that
// keeps each one short.
void indexRange(Database& db, bool links, qint64 from, qint64 to) {
    qint64 step = FirstStep;
    QElapsedTimer clock;
    for (qint64 lo = from; lo < to;) {
        const qint64 hi = std::min(to, lo + step);
        qint64 longest = 0;
        for (const IndexTable& t : Tables) {
            if (t.links != links)
                continue;
            clock.start();
            if (links)
                db.Execute(u"INSERT INTO %1(rowid, Text) SELECT l.rowid, "
                           u"plinkard_fold(a.Album_Name) FROM Song_With_Album AS l INNER JOIN "
                           u"Album AS a ON a.Album_ID = l.Album_ID WHERE l.rowid > ? AND "
                           u"l.rowid <= ? ORDER BY l.rowid"_s.arg(tableName(t)),
                           {lo, hi});
            else
                db.Execute(u"INSERT INTO %1(rowid, Text) SELECT Song_ID, plinkard_fold(%2) "
                           u"FROM Song WHERE Song_ID > ? AND Song_ID <= ? ORDER BY Song_ID"_s.arg(
                               tableName(t), QString::fromUtf16(t.column)),
                           {lo, hi});
            longest = std::max(longest, clock.elapsed());
        }
        // FTS5 takes rows in ascending order cheapest, and fewer, larger
        // statements; each stays within half the commit interval.
        if (longest < StatementBudgetMs / 2 && step < MaxStep)
            step *= 2;
        else if (longest > StatementBudgetMs && step > 256)
            step /= 2;
        lo = hi;
    }
}

} // namespace

bool SearchIndexIsCurrent(Database& db) {
    if (!indexPresent(db))
        return false;
    const Coverage c = readCoverage(db);
    return c.valid && songsCovered(c, songState(db)) && linksCovered(db, c);
}

std::optional<SearchCandidates> FindSearchCandidates(Database& db, const QString& column,
                                                     const QString& pattern) {
    const IndexTable* table = nullptr;
    for (const IndexTable& t : Tables)
        if (column == QString::fromUtf16(t.column))
            table = &t;
    if (!table)
        return std::nullopt;
    QString match;
    try {
        match = matchExpression(LikePattern(pattern));
    } catch (const Error&) {
        return std::nullopt; // malformed: the scan says so
    }
    if (match.isEmpty() || !indexPresent(db))
        return std::nullopt;
    const Coverage c = readCoverage(db);
    if (!c.valid)
        return std::nullopt;
    if (table->links ? !linksCovered(db, c) : !songsCovered(c, songState(db)))
        return std::nullopt;
    return SearchCandidates{u"SELECT rowid FROM %1 WHERE %1 MATCH ?"_s.arg(tableName(*table)),
                            match};
}

void UpdateSearchIndex(Database& db) {
    Coverage c;
    if (indexPresent(db))
        c = readCoverage(db);
    if (!c.valid) {
        createIndex(db);
        c = Coverage{};
        c.valid = true;
    }

    // Songs. The state is read before indexing and recorded after: rows
    // another program appends meanwhile make the record disagree with the
    // tables, so they are caught up next time rather than taken as covered.
    const SongState s = songState(db);
    // With a sequence, ids are never given twice, so rows removed leave only
    // entries that no row matches any more. Without one, the covered rows
    // must all be there still, or ids may come again.
    const bool songsIntact = c.songSeq >= 0
                                 ? s.seq >= c.songSeq
                                 : integer(db, u"SELECT count(*) FROM Song WHERE Song_ID <= ?"_s,
                                           {c.songMax}) == c.songCount;
    if (!songsIntact) {
        clearTables(db, false);
        c.songMax = 0;
    }
    if (s.max > c.songMax)
        indexRange(db, false, c.songMax, s.max);
    c.songMax = s.max;
    c.songSeq = s.seq;
    c.songCount = s.count;

    // Links: no sequence, so the count of the covered rows tells whether
    // any of them went.
    const qint64 linkMax = integer(db, u"SELECT max(rowid) FROM Song_With_Album"_s);
    const qint64 linkCount = integer(db, u"SELECT count(*) FROM Song_With_Album"_s);
    const bool linksIntact = linkMax >= c.linkMax &&
                             integer(db, u"SELECT count(*) FROM Song_With_Album WHERE rowid <= ?"_s,
                                     {c.linkMax}) == c.linkCount;
    if (!linksIntact) {
        clearTables(db, true);
        c.linkMax = 0;
    }
    indexRange(db, true, c.linkMax, linkMax);
    c.linkMax = linkMax;
    c.linkCount = linkCount;

    writeCoverage(db, c);
    UpdateLooseTexts(db);
    db.Commit();
}

void InvalidateSearchIndex(Database& db) {
    if (!indexPresent(db))
        return;
    db.Execute(u"UPDATE Search_Index_State SET Value = 0 WHERE Name = 'valid'"_s);
}

void RebuildSearchIndex(Database& db) {
    InvalidateSearchIndex(db);
    UpdateSearchIndex(db);
}

QStringList VerifySearchIndex(Database& db) {
    QStringList findings;
    if (!indexPresent(db)) {
        findings << u"The search index is missing or not of this version's kind."_s;
        return findings;
    }
    const Coverage c = readCoverage(db);
    if (!c.valid) {
        findings << u"The search index was set aside and not yet rebuilt."_s;
        return findings;
    }
    const SongState s = songState(db);
    if (!songsCovered(c, s))
        findings << u"The search index does not cover the songs added or removed since it was "
                    u"last brought up to date."_s;
    if (!linksCovered(db, c))
        findings << u"The search index does not cover the album links added or removed since it "
                    u"was last brought up to date."_s;
    // FTS5 checks its tables through a write statement, which a read-only
    // catalogue refuses.
    if (db.IsReadOnly())
        return findings;
    for (const IndexTable& t : Tables) {
        try {
            db.Execute(u"INSERT INTO %1(%1) VALUES ('integrity-check')"_s.arg(tableName(t)));
        } catch (const DbError& e) {
            findings << u"The search index table %1 is damaged (%2)."_s.arg(tableName(t),
                                                                            e.message());
        }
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
