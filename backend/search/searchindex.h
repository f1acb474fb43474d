// The search index: trigrams of the searched texts, kept in the catalogue so
// that a search reads the few rows that can match instead of every row.
//
// Four SQLite FTS5 tables with the trigram tokenizer, one per searched text:
// Search_Index_Artist, Search_Index_Song and Search_Index_CD (row id = the
// song's Song_ID) and Search_Index_Album (row id = the link row of
// Song_With_Album, text = its album's name). They hold the texts folded as
// like() folds them (LikeFold) and tokenize them case-sensitively, so a
// pattern's folded literal runs find a superset of the rows it matches; the
// listing confirms every candidate with like() on the row itself, and the
// result is exactly the full scan's. The tables keep no copy of the texts
// (contentless) and no positions (detail=none): a run is looked up as the
// trigrams it holds.
//
// Search_Index_State records what the index covers: the highest Song_ID and
// the Song row sequence (or, for a table without one, the row count), and
// the highest link row id with the link count. A search uses the index only
// while the tables still match that record, which costs a few lookups; a
// catalogue changed behind the index's back (another program, an earlier
// version, an import killed before it updated the index) or one without the
// index is searched by the scan until the next UpdateSearchIndex.
//
// Rows changed in place or removed (an edit of a song, removing a CD,
// renaming one): call InvalidateSearchIndex in the same transaction as the
// change, then UpdateSearchIndex, which rebuilds the index; until it has,
// searches scan. Rows only appended (an import) need only UpdateSearchIndex
// afterwards.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace plinkard {

class Database;

// The index's candidates for a search: a query of row ids to restrict the
// search to, and the value bound to its one placeholder.
struct SearchCandidates {
    QString rowIds; // "SELECT rowid FROM ... WHERE ... MATCH ?"
    QVariant match;
};

// The candidates for rows whose column (Artist, Song_Name, CD_Location of
// Song, or Album_Name through the links) matches the like() pattern. None
// (search by scanning) when the pattern has no literal run of three
// characters, is malformed (the scan reports it), or the index is missing
// or does not cover the catalogue as it is now. Only reads.
std::optional<SearchCandidates> FindSearchCandidates(Database& db, const QString& column,
                                                     const QString& pattern);

// Brings the index up to date: indexes the rows appended since it was last
// brought up to date, and rebuilds it when rows it covered were removed or
// it was invalidated. Creates it in a catalogue without it. Writes through
// the engine's lazy commit in short statements, so no commit waits longer
// than the engine's commit interval. Throws on failure (the index then
// stays as it was at the last commit and is caught up next time).
void UpdateSearchIndex(Database& db);

// Marks the index as not covering the catalogue, so searches scan until the
// next UpdateSearchIndex rebuilds it.
void InvalidateSearchIndex(Database& db);

// For plinkard-catalog check: what is wrong with the index (empty when it is
// sound and covers the catalogue), without changing anything.
QStringList VerifySearchIndex(Database& db);
// Drops the index and builds it again from the tables.
void RebuildSearchIndex(Database& db);
// For plinkard-catalog check: verifies the index and, when it does not cover
// the catalogue and the file can be written, rebuilds it. Returns what was
// found and done, one line; empty when the index was sound. The index holds
// nothing of its own, so rebuilding it changes no song, album or link.
QString RefreshSearchIndex(Database& db);

// True when the index covers the catalogue as it is now (a search may use
// it).
bool SearchIndexIsCurrent(Database& db);

} // namespace plinkard
