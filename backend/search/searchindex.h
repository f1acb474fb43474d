// The search index: trigrams of the searched texts, kept in the catalogue so
// that a search reads the few rows that can match instead of every row.
//
// Its guarantee: whoever changes the catalogue's tables (this program, the
// sqlite3 shell, a database browser, a script), a search through the index
// finds every row the full scan finds, in the same transaction as the
// change. The file keeps that itself, with stock SQL only:
//
// - Search_Text_Song (Song_ID, Artist, Song_Name, CD_Location) and
//   Search_Text_Album (Album_ID, Album_Name) hold a copy of the texts as
//   they were indexed: folded as like() folds them (LikeFold), under the
//   Unicode version Search_Index_Fold records;
// - four FTS5 tables with the trigram tokenizer, case-sensitive since the
//   texts are folded already, over that copy (Search_Index_Artist,
//   Search_Index_Song and Search_Index_CD by Song_ID, Search_Index_Album by
//   Album_ID), always equal to it;
// - triggers on Song and Album write the id of every row inserted, changed
//   or deleted into Search_Pending_Song or Search_Pending_Album, in the
//   writer's own statement. They only write plain tables, so they run in
//   every tool and on connections that trust no virtual table in a
//   trigger (the program's own).
//
// - the program's own writes of many rows (an import's walk, a replace's
//   swap) switch the triggers off inside each of their transactions
//   instead (BulkWrites): a row in Search_Triggers_Off, which every logging
//   trigger (these and the loose texts') tests, is written first and taken
//   out again just before the commit, after the rows the transaction
//   inserted have been logged in bulk (the rows a swap removes are logged
//   before they go). The row is never committed: no other connection ever
//   sees it, and a kill, a crash or a rollback takes it away with the rest.
//
// A song's row is thus either pending or indexed as it stands, and a
// search takes as candidates the index's matches for the pattern's folded
// literal runs and every pending row, then confirms each candidate with
// like() on the row itself: exactly the full scan's rows. The program
// applies the pending rows to the copy and the index
// (ApplySearchIndexChanges), folding their texts, in its own write
// transactions, so the list stays short. Links (Song_With_Album) are not
// indexed: an album search joins them through the album ids found, so
// nothing depends on their implicit row ids, which VACUUM may renumber.
//
// A catalogue without the index, of an earlier version's kind, or with a
// piece of it missing or altered is searched by the scan until the next
// UpdateSearchIndex (run at every open for writing), which builds the index
// again.
#pragma once

#include "database.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <optional>
#include <utility>

namespace plinkard {

class Database;
class LikePattern;

// The FTS5 query of a search index for the pattern's literal runs of three
// or more characters (as the pattern compares them: folded for a loose
// pattern): trigrams that every matching text holds, all required, enough
// to cover each run, and of more than MaxTrigramTerms three spread over
// the text. Empty when the pattern has no such run. The rows it matches are
// candidates only, to be confirmed by the pattern.
inline constexpr qsizetype MaxTrigramTerms = 3;
QString TrigramMatch(const LikePattern& pattern);

// Rows applied to an index per step when many are pending (after an
// import, or when an index is built): each step's changed pages stay in
// memory until its transaction commits.
inline constexpr qint64 IndexStepRows = 65536;

// A query that gives 1 when a key the query ids selects (a column named key)
// is in table, whose INTEGER PRIMARY KEY key is, and 0 otherwise; answered
// at once when every such key lies above the table's highest, as the rows
// an import wrote do.
QString AnyKeyIn(const QString& table, const QString& key, const QString& ids);

// The program's own writes of many rows with the logging triggers switched
// off, from its construction to End(): every transaction of db opened
// meanwhile writes a row into Search_Triggers_Off holding the highest song
// and album ids at its start, which the triggers test, and before it
// commits logs every song and album above them as changed (for the search
// index and the loose texts), in a few statements, then deletes that row.
// A transaction open when it is made is switched from then on. Meant for
// writes that insert rows: rows changed or deleted meanwhile are not logged
// unless LogRows is told them first. Does nothing where the search index
// is not of this version's kind (its triggers, if any, log as ever).
class BulkWrites final : private TransactionHook {
public:
    explicit BulkWrites(Database& db);
    // Where End() was not reached (a failure unwinding): as End(), a failure
    // written on standard error; it has undone the transaction.
    ~BulkWrites();
    BulkWrites(const BulkWrites&) = delete;
    BulkWrites& operator=(const BulkWrites&) = delete;

    // Logs the rows inserted so far in the open transaction, so that
    // ApplySearchIndexChanges indexes them before it commits.
    void LogInserted();
    // Logs as changed the songs and albums that songIds and albumIds (each
    // a SELECT of their ids, with its bound values) select, rows the open
    // transaction is about to change or delete: with the triggers off,
    // nothing else logs them.
    void LogRows(const QString& songIds, const QVariantList& songParams, const QString& albumIds,
                 const QVariantList& albumParams);
    // Logs what the open transaction inserted, switches the triggers on
    // again, and leaves the transactions from now on to them. Throws on
    // failure, the open transaction undone.
    void End();

private:
    void Begun() override;
    void Committing() override;
    // Logs what the transaction inserted; false when it has no row in
    // Search_Triggers_Off.
    bool logInserted();
    void logRows(const QString& songIds, const QVariantList& songParams, const QString& albumIds,
                 const QVariantList& albumParams);
    Database& m_db;
    bool m_set = false; // the hook is set
    bool m_on = false;  // the open transaction wrote its row into Search_Triggers_Off
};

// The index's candidates for a search: queries of row ids to restrict the
// search to, with one value bound to their first placeholder.
struct SearchCandidates {
    QString rowIds; // every candidate: a SELECT of one column, ?1 the match
    // The candidates after a key, in ascending order, up to a number of
    // them: ?1 the match, ?2 the key, ?3 the number.
    QString rowIdsAfter;
    QVariant match;
};

// The candidates for rows whose column (Artist, Song_Name, CD_Location of
// Song, or Album_Name through the links, whose row ids the candidates are)
// matches the like() pattern. None (search by scanning) when the pattern
// has no usable literal run of three characters, is malformed (the scan
// reports it), or the index is missing or not of this version's kind. Only
// reads.
std::optional<SearchCandidates> FindSearchCandidates(Database& db, const QString& column,
                                                     const QString& pattern);

// The queries behind the candidates for column, for a match expression of
// the caller's own (?1) over the index's trigrams of the texts folded as
// like() folds them (ASCII letters in lower case): every row id (song ids; album ids
// for Album_Name) the index matches or holds pending, and those above ?2.
// None when the index is missing or not of this version's kind. Only reads.
struct SearchIndexIds {
    QString ids, idsAfter;
};
std::optional<SearchIndexIds> FindSearchIndexIds(Database& db, const QString& column);

// Brings the index up to date, each step in a transaction of its own: builds
// it (with its triggers and the indexes on Song(CD_Location) and
// Song_With_Album(Album_ID)) where it is missing or not of this version's
// kind, and applies every pending row. Must not be called inside a
// Transaction. Throws on failure; what was committed before stays right
// (the rows not yet applied stay pending).
void UpdateSearchIndex(Database& db);

// UpdateSearchIndex as an open for writing does it: the same, except that
// an empty catalogue without the index is left without it, so that the
// import that writes its first rows indexes them in bulk at its end
// instead of logging every row (until then searches scan, which costs
// nothing on no rows).
void UpdateSearchIndexAtOpen(Database& db);

// Applies the pending rows to the index, inside the caller's Transaction,
// so that what a whole-catalogue change did is indexed when it commits.
// Does nothing when the index is not there.
void ApplySearchIndexChanges(Database& db);

// Drops the index and builds it again from the tables (UpdateSearchIndex
// afterwards). Must not be called inside a Transaction.
void RebuildSearchIndex(Database& db);

// For plinkard-catalog check: what is wrong with the index, each a line:
// missing or altered pieces, FTS5's own check of each index table against
// the copy of the texts (on a catalogue that can be written, since FTS5
// checks through a write statement), and the copy compared with the tables
// for every row not pending. Empty when it is sound. Changes nothing.
QStringList VerifySearchIndex(Database& db);
// For plinkard-catalog check: verifies the index and, when something is
// wrong and the file can be written, rebuilds it. Returns what was found
// and done, one line; empty when the index was sound. The index holds
// nothing of its own, so rebuilding it changes no song, album or link.
QString RefreshSearchIndex(Database& db);

// True when the index is there as this version makes it (a search may
// use it).
bool SearchIndexIsCurrent(Database& db);

// True when a trigger of that name and SQL text (as sqlite_schema holds
// it) is one of the index's own, for the catalogue's kind check: as this
// version makes it, or as the version before made it (without the test of
// Search_Triggers_Off; such an index is not of this version's kind, so it
// is searched by the scan until the next open for writing makes it anew).
bool IsSearchIndexTrigger(const QString& name, const QString& sql);

// The WHEN clause, with its leading blank, by which a logging trigger logs
// nothing while BulkWrites has switched the triggers off.
QString TriggersOffTest();
// That clause's table, by name and the text that makes it; and making it
// where it is missing (the index makes it again whenever it is made), for
// the loose texts' triggers, which may be made before the index.
std::pair<QString, QString> TriggersOffTable();
void CreateTriggersOffTable(Database& db);

} // namespace plinkard
