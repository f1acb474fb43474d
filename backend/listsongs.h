// The song listing: one catalogue query into a result list.
#pragma once

#include "resultlist.h"

#include <QString>

namespace plinkard {

// Fills window from one query, chosen by table: "Song" searches the column
// named by field (only "Artist", "Song_Name" or "CD_Location") for rows that
// contain searchText, "Album" searches album names through the links, and
// anything else lists every song. A non-empty caption is set before the query
// and, afterwards, extended with " -- <count> Entries". No rows: the message
// "Not Matches Found!". Items are only appended. Throws on failure; the items
// added before it stay.
void ListSongs(ResultList& window, const QString& caption, const QString& searchText,
               const QString& field, const QString& table);

// The album text shown for an album name: everything after the first "]".
QString AlbumText(const QString& albumName);

} // namespace plinkard
