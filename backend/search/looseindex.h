// The loose texts: the searched texts in their loose fold (LooseFold), with
// trigram indexes over them, so that a loose search reads the few rows that
// can match instead of folding every row. Only songs and albums with a text
// that is not plain ASCII have a folded copy: a plain ASCII text folds to
// its lower case, and the search index, which holds ASCII letters folded
// the same way, finds it; a loose search takes both indexes' candidates and
// scans while the search index is missing.
//
// Loose_Song (Song_ID, Artist, Song_Name, CD_Location) and Loose_Album
// (Album_ID, Album_Name) hold the folded texts; the FTS5 tables
// Loose_Index_Artist, Loose_Index_Song, Loose_Index_CD and Loose_Index_Album
// index them (their content tables are those two), tokenized
// case-sensitively since the texts are folded already. The index
// Loose_Link_Album finds an album's links.
//
// The fold is ours, so no trigger can compute it: triggers on Song and Album,
// in plain SQL that any program editing the file runs, only mark the rows
// that change (Loose_Stale_Song, Loose_Stale_Album). A search takes every
// marked row as a candidate, and UpdateLooseTexts folds them again. The
// program's own writes are marked the same way and folded by the
// UpdateLooseTexts that follows them (with the search index's update, after
// an import or a removal); a command opening the catalogue to write folds
// the rows marked by others at once (FoldChangedLooseTexts).
//
// Loose_State records the layout's format and the Unicode version of the
// fold; texts folded under another are folded again.
#pragma once

#include "searchindex.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <optional>
#include <utility>
#include <vector>

namespace plinkard {

class Database;

// The candidates for rows whose column (Artist, Song_Name, CD_Location of
// Song, or Album_Name through the links) matches the pattern loosely: song
// ids, or link row ids for Album_Name. None (search by scanning) when the
// pattern has no literal run of three characters, is malformed (the scan
// reports it), or the loose texts or the search index are missing or of
// another kind. Only reads.
std::optional<SearchCandidates> FindLooseCandidates(Database& db, const QString& column,
                                                    const QString& pattern);

// Creates the loose texts where they are missing or of another kind (then
// folding every row), and folds the rows marked as changed. Writes through
// the engine's lazy commit in short statements. Throws on failure; what
// stays marked is folded next time.
void UpdateLooseTexts(Database& db);

// Folds the rows marked as changed, when the loose texts exist and are of
// this version's kind; otherwise, and when nothing is marked, only reads.
void FoldChangedLooseTexts(Database& db);

// The triggers the loose texts keep on Song and Album, by name, with their
// exact text; they mark nothing while BulkWrites has switched the triggers
// off (searchindex.h), whose writer marks its rows in bulk.
const std::vector<std::pair<QString, QString>>& LooseTextTriggers();
// For the catalogue's kind check: true for those triggers, and for the
// version before's (without the test of the switch; loose texts with them
// are not of this version's kind and are made again at the next
// UpdateLooseTexts). No other trigger is the loose texts'.
bool IsLooseTextTrigger(const QString& trigger, const QString& sql);

// Marks the songs and the albums the two queries select (a SELECT of one
// column of ids each, with its values) as changed, for a writer that has
// switched the triggers off. Does nothing when the loose texts are missing
// or of another kind.
void MarkChangedLooseRows(Database& db, const QString& songIds, const QVariantList& songParams,
                          const QString& albumIds, const QVariantList& albumParams);

// Drops the loose texts and makes them anew (UpdateLooseTexts).
void RebuildLooseTexts(Database& db);

// For plinkard-catalog check: what is wrong with the loose texts (empty when
// every song and album not marked that needs a folded copy has its fold,
// and no other has one), without changing anything.
QStringList VerifyLooseTexts(Database& db);
// For plinkard-catalog check: verifies the loose texts and, when they are
// wrong and the file can be written, builds them again. Returns what was
// found and done; empty when they were sound.
QString RefreshLooseTexts(Database& db);

} // namespace plinkard
