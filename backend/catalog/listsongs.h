// The song listing: one catalogue query into a result list.
#pragma once

#include "likepattern.h"
#include "resultlist.h"

#include <QString>

#include <array>
#include <optional>

namespace plinkard {

// What a search can look in, in the order the search dialog offers it: the
// option's caption in the dialog, its name on the command line, and the field
// and table that ListSongs is given for it.
struct SearchChoice {
    QString caption;
    QString option;
    QString field;
    QString table;
};
inline constexpr size_t SearchChoiceCount = 4;
const std::array<SearchChoice, SearchChoiceCount>& SearchChoices();

// Fills window from one query, chosen by table: "Song" searches the column
// named by field (only "Artist", "Song_Name" or "CD_Location") for rows that
// contain searchText, "Album" searches album names through the links, and
// anything else lists every song. A non-empty caption is set before the query
// and, afterwards, extended with " -- <count> Entries". No rows: the message
// "Not Matches Found!". Items are only appended. Throws on failure; the items
// added before it stay.
//
// A search text that is not a valid pattern fails before anything is read,
// as CheckSearchText does.
//
// A search whose text holds a run of three literal characters reads only
// the candidates the search index names (when it covers the catalogue) and
// confirms each with like(): the same rows in the same order as the scan.
//
// Matching::Loose compares the search text with the values ignoring accents
// and letter case (LooseFold in likepattern.h) instead of letter case only.
//
// Every listing shows the catalogue as it was at one moment. spoolBytes 0
// reads it with one statement straight into the window (the windows, whose
// list is in memory). Otherwise (a stream, the command line) the one
// statement's output values are first copied, as the engine holds them,
// into a spool (RowSpool) that keeps up to spoolBytes in memory and the rest
// in a temporary file, and the window gets the rows from there once the
// statement is done: the catalogue's read lock is held only while the
// statement runs, a receiver that waits (a blocked pipe) holds none, and
// what other programs commit meanwhile never shows in the listing. A spool
// that cannot be written (a full disk) fails before any row is delivered.
void ListSongs(ResultList& window, const QString& caption, const QString& searchText,
               const QString& field, const QString& table, qint64 spoolBytes = 0,
               Matching matching = Matching::Plain);

// Checks that searchText, with the wildcards a search puts around it, is a
// valid pattern (matched as matching says). Throws Error "Malformed pattern
// "<searchText>": <why>.", naming the text as given.
void CheckSearchText(const QString& searchText, Matching matching = Matching::Plain);

// Fills window, as ListSongs does, with the songs stored with exactly the
// CD name cdName (letter case and blanks as stored), or with none when
// cdName is nullopt, in the order stored.
void ListCdSongs(ResultList& window, const QString& caption, const std::optional<QString>& cdName);

// The memory a streamed listing's spool (the command line's) keeps its rows
// in before it moves them to a temporary file.
inline constexpr qint64 StreamSpoolBytes = qint64(4) << 20;

// The album text shown for an album name: everything after the first "]".
QString AlbumText(const QString& albumName);

} // namespace plinkard
