// The derived texts: what the catalogue keeps beside its three tables so
// that a search reads the few rows that can match instead of every row.
// There are two sets, entries of one registry that the same code builds,
// keeps, searches, checks and mends (derivedtexts.cpp):
//
// - the search index (prefix Search): every song's and album's searched
//   texts folded as like() folds them (plinkard_fold), for plain searches;
// - the loose texts (prefix Loose): the same texts in the loose fold
//   (loose_fold: accents dropped, full case folding), kept only for rows
//   with a text that is not plain ASCII; a plain ASCII text folds loosely
//   to its ASCII lower case, which the search index holds, so a loose
//   search takes both sets' candidates.
//
// Each set P has the same objects: P_Text_Song (Song_ID, Artist,
// Song_Name, CD_Location) and P_Text_Album (Album_ID, Album_Name), the
// folded copy of the texts; four FTS5 trigram tables over that copy
// (P_Index_Artist, P_Index_Song, P_Index_CD, P_Index_Album), tokenized
// case-sensitively since the texts are folded already; the log of rows
// changed since they were folded, P_Pending_Song and P_Pending_Album,
// written by the set's triggers on Song and Album in every writer's own
// statement (plain SQL writing plain tables: they run in any program and
// on connections that trust no function in a trigger); and P_Index_Fold,
// the Unicode version of the fold.
//
// The guarantee: whoever changes the three tables (this program, the
// sqlite3 shell, a script), a search through a set finds exactly the rows
// the scan finds, at any moment: a row is either logged or in the copy and
// the index as it stands, and a search takes the index's matches and every
// logged row as candidates and confirms each on the row itself. A set that
// is missing, altered, or of an earlier version is not used (searches scan)
// until the next open for writing makes it anew.
//
// Whole steps: every change of a set's tables runs in one explicit
// transaction (or inside the caller's), so a kill at any instant leaves each
// set as it was before the step or after it.
#pragma once

#include "database.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace plinkard {

class Database;
class LikePattern;

// The FTS5 query of a set for the pattern's literal runs of three or more
// characters (as the pattern compares them: folded for a loose pattern):
// trigrams that every matching text holds, all required, enough to cover
// each run, and of more than MaxTrigramTerms three spread over the text.
// Empty when the pattern has no such run.
inline constexpr qsizetype MaxTrigramTerms = 3;
QString TrigramMatch(const LikePattern& pattern);

// Rows applied to a set per step when many are logged (after an import):
// each step's changed pages stay in memory until its transaction commits.
inline constexpr qint64 IndexStepRows = 65536;

// A query that gives 1 when a key the query ids selects (a column named key)
// is in table, whose INTEGER PRIMARY KEY key is, and 0 otherwise; answered
// at once when every such key lies above the table's highest, as the rows
// an import wrote do.
QString AnyKeyIn(const QString& table, const QString& key, const QString& ids);

// The program's own writes of many rows with the logging triggers switched
// off, from its construction to End(): every transaction of db opened
// meanwhile writes a row into Search_Triggers_Off holding the highest song
// and album ids at its start, which every set's triggers test, and before
// it commits logs every song and album above them in every set, in a few
// statements, then deletes that row. The row is never committed: no other
// connection sees it, and a kill, a crash or a rollback takes it away with
// the rest. Meant for writes that insert rows: rows changed or deleted
// meanwhile are not logged unless LogRows is told them first. Does nothing
// where the sets are not of this version's kind (their triggers, if any,
// log as ever).
class BulkWrites final : private TransactionHook {
public:
    explicit BulkWrites(Database& db);
    // Where End() was not reached (a failure unwinding): as End(), a failure
    // written on standard error; it has undone the transaction.
    ~BulkWrites();
    BulkWrites(const BulkWrites&) = delete;
    BulkWrites& operator=(const BulkWrites&) = delete;

    // Logs the rows inserted so far in the open transaction.
    void LogInserted();
    // Logs as changed the songs and albums that songIds and albumIds (each
    // a SELECT of their ids, with its bound values) select, rows the open
    // transaction is about to change or delete.
    void LogRows(const QString& songIds, const QVariantList& songParams, const QString& albumIds,
                 const QVariantList& albumParams);
    // Logs what the open transaction inserted, switches the triggers on
    // again, and leaves the transactions from now on to them. Throws on
    // failure, the open transaction undone.
    void End();
    // True while a transaction of db is one of a BulkWrites (its row in
    // Search_Triggers_Off is the program's own, not committed).
    static bool Active(const Database& db);

private:
    void Begun() override;
    void Committing() override;
    bool logInserted();
    void logRows(const QString& songIds, const QVariantList& songParams, const QString& albumIds,
                 const QVariantList& albumParams);
    Database& m_db;
    bool m_set = false; // the hook is set
    bool m_on = false;  // the open transaction wrote its row into Search_Triggers_Off
};

// The candidates for a search: queries of row ids to restrict the search to,
// with one value bound to their first placeholder.
struct SearchCandidates {
    QString rowIds; // every candidate: a SELECT of one column, ?1 the match
    // The candidates after a key, in ascending order, up to a number of
    // them: ?1 the match, ?2 the key, ?3 the number.
    QString rowIdsAfter;
    QVariant match;
};

// The candidates for rows whose column (Artist, Song_Name, CD_Location of
// Song, or Album_Name through the links, whose row ids the candidates are)
// matches the pattern, plainly or loosely. None (search by scanning) when
// the pattern has no literal run of three characters, is malformed (the
// scan reports it), or a set it needs is missing, not of this version's
// kind, or cannot be trusted (a row in Search_Triggers_Off that is not the
// program's own: another program kept the triggers from logging). Only
// reads.
std::optional<SearchCandidates> FindSearchCandidates(Database& db, const QString& column,
                                                     const QString& pattern);
std::optional<SearchCandidates> FindLooseCandidates(Database& db, const QString& column,
                                                    const QString& pattern);

// Brings every set up to date, each step in a transaction of its own: makes
// a set anew where it is missing, not of this version's kind or cannot be
// trusted, and applies every logged row. A set that cannot be applied
// (damaged, or an FTS5 'delete' that fails) is dropped and made anew, so a
// catalogue never refuses a write because of what is derived from its
// tables. Returns what it had to make anew and why, one line each. Must not
// be called inside a Transaction. Throws on failure (a lock, a full disk);
// what was committed stays right.
QStringList UpdateSearchIndex(Database& db);

// UpdateSearchIndex as an open for writing does it: an empty catalogue
// without the sets is left without them (the import that writes its first
// rows builds them in bulk at its end).
QStringList UpdateSearchIndexAtOpen(Database& db);

// Applies the logged rows of every set inside the caller's Transaction, so
// that what a whole-catalogue change did is applied when it commits. A set
// that cannot be applied is dropped in that transaction (made anew at the
// next open for writing), so the change itself goes through; returns what
// was dropped and why, one line each.
QStringList ApplySearchIndexChanges(Database& db);

// Drops every set and makes it anew from the tables. Must not be called
// inside a Transaction.
void RebuildSearchIndex(Database& db);

// True when every set is there as this version makes it.
bool SearchIndexIsCurrent(Database& db);

// True when a trigger of that name and SQL text (as sqlite_schema holds it)
// is one of a set's own, for the catalogue's kind check: as this version
// makes it, or as an earlier released version made it (such a set is not
// of this version's kind: searched by the scan until the next open for
// writing makes it anew). No other trigger is.
bool IsDerivedTextTrigger(const QString& name, const QString& sql);
// Every trigger of every set as this version makes it, by name, with its
// exact text.
std::vector<std::pair<QString, QString>> DerivedTextTriggers();

// The WHEN clause, with its leading blank, by which a logging trigger logs
// nothing while BulkWrites has switched the triggers off.
QString TriggersOffTest();

// The check of the derived sets, for check: what is wrong with each set,
// verified whole before anything is reported (its objects, the bulk-write
// table, FTS5's integrity check of every index table against its content
// with rank 1, and the copy against the tables for every row not logged),
// also on a catalogue opened only to read: FTS5's check runs on a private
// temporary copy of each FTS5 table's own tables and its content, on every
// catalogue alike (a read-only connection refuses it on the file, and a
// check that finds nothing takes no write lock). Changes nothing in the file
// (db's pending writes are committed first; not for use inside a
// Transaction). Its parts run at once (DerivedCheck).
struct DerivedFinding {
    QString set; // the set's prefix
    QString text;
};
std::vector<DerivedFinding> VerifyDerivedTexts(Database& db);
// That check as parts that may run at once (DBEngine::RunConcurrently),
// each on connections of its own to db's file, for a caller that runs
// other work beside them: made and run while a ReadSnapshot of db holds one
// state of the file. Made, it has read the sets' objects and the bulk-write
// table through db; each FTS5 table is checked on a private copy of its
// own, and each set's copy compared with the tables in ranges of rows.
class DerivedCheck {
public:
    explicit DerivedCheck(Database& db);
    ~DerivedCheck();
    DerivedCheck(const DerivedCheck&) = delete;
    DerivedCheck& operator=(const DerivedCheck&) = delete;

    const std::vector<std::function<void()>>& parts() const;
    // Once every part has ended, with the parts' failures as
    // RunConcurrently returned them: the findings, in the same order
    // whatever part ended first (the sets in the registry's order; in each,
    // its objects, its FTS5 tables, its copy). A part's database failure is
    // its finding; any other failure is thrown.
    std::vector<DerivedFinding> findings(const std::vector<std::exception_ptr>& failures) const;

private:
    struct Plan;
    std::unique_ptr<Plan> m_plan;
};
// The texts of those findings.
QStringList VerifySearchIndex(Database& db);
// Makes anew every set with a finding, on db, which must be writable.
// Returns each finding with what was done, one line each.
QStringList MendDerivedTexts(Database& db, const std::vector<DerivedFinding>& findings);
// Verifies and, where db can be written, mends: the findings, each with
// what was done; empty when every set is sound.
QStringList RefreshSearchIndex(Database& db);

} // namespace plinkard
