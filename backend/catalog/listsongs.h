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
// chunkRows 0 reads the listing with one statement, a consistent whole (the
// windows). Otherwise the rows are read in chunks of that many, in row id
// order, and each chunk reaches the window only after its statement has
// ended: a receiver that waits (a blocked pipe) then holds no lock on the
// catalogue, and memory does not grow with the listing. Rows committed by
// others between chunks may appear.
void ListSongs(ResultList& window, const QString& caption, const QString& searchText,
               const QString& field, const QString& table, qint64 chunkRows = 0,
               Matching matching = Matching::Plain);

// Checks that searchText, with the wildcards a search puts around it, is a
// valid pattern (matched as matching says). Throws Error "Malformed pattern
// "<searchText>": <why>.", naming the text as given.
void CheckSearchText(const QString& searchText, Matching matching = Matching::Plain);

// Fills window, as ListSongs does, with the songs stored with exactly the
// CD name cdName (letter case and blanks as stored), or with none when
// cdName is nullopt, in the order stored.
void ListCdSongs(ResultList& window, const QString& caption, const std::optional<QString>& cdName);

// The chunk size of a streamed listing (the command line): each statement
// holds the catalogue for milliseconds even at a million songs.
inline constexpr qint64 StreamChunkRows = 4096;

// The album text shown for an album name: everything after the first "]".
QString AlbumText(const QString& albumName);

} // namespace plinkard
