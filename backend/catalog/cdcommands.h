// The CD commands: listing the CDs, removing, renaming and replacing one,
// and finding the songs on more than one CD. Each works on CatalogDb and
// throws plinkard::Error on failure.
#pragma once

#include "addsong.h"
#include "cddetails.h"
#include "dbengine.h"
#include "likepattern.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace plinkard {

// ---- CDs: list, remove, rename, duplicates ----------------------------------
//
// A CD is the set of songs whose CD_Location holds its name, compared
// exactly: names that differ in letter case or trailing blanks are different
// CDs. Listings come in the name order (nameorder.h) and are read whole
// before they are returned, so no read holds the catalogue while the caller
// prints. The writing operations check first that the catalogue can be
// written (RequireWritableCatalog), and each runs as one transaction: when
// it fails, nothing it did stays. The derived texts' triggers log the rows
// changed, and each applies them right after it commits (derivedtexts.h):
// row by row, never by a rebuild, and a set that cannot take them is made
// anew, so the change never depends on the derived texts.

// One CD of the catalogue. name is empty (nullopt) for songs stored without
// any CD name (SQL NULL, which the program itself never writes).
struct CdSummary {
    std::optional<QString> name;
    qint64 songs = 0;
    qint64 albums = 0; // distinct album rows linked to its songs
    // The sum of its songs' File_size values that are whole numbers; none
    // when no song of the CD has one.
    std::optional<qint64> fileSize = std::nullopt;
    // Its details (cddetails.h); none for a CD recorded before they were
    // kept.
    std::optional<CdDetails> details = std::nullopt;
};

// Every CD with its number of songs and of albums linked to them, the
// total of its songs' sizes and its details, in the name order.
std::vector<CdSummary> ListCds();

// The number of songs in the catalogue.
qint64 CountSongs();

// The number of songs stored with exactly this CD name; 0 when there is none.
qint64 CountCdSongs(const QString& cdName);
// The same, failing with "No CD named ..." when there is none.
qint64 RequireCd(const QString& cdName);

// Rows that a removal takes away: songs, the links naming them, and the album
// rows left with no link that only those songs named. Album rows that were
// never linked (empty folders) belong to no CD and are not counted.
struct Removal {
    qint64 songs = 0;
    qint64 links = 0;
    qint64 albums = 0;
};

// "1 song", "12 songs": n and the word for one or for more.
QString Counted(qint64 n, const QString& one, const QString& many);
// "12 songs, 12 album links and 3 albums".
QString RemovalText(const Removal& removal);

// What RemoveCd(cdName) would remove now. Fails with "No CD named ..." when
// no song has that CD name.
Removal CountCdRemoval(const QString& cdName);

// Removes the songs of that CD, their links and the albums only they named,
// and its details (cddetails.h), in one transaction. Fails with "No CD named ..." when no song has
// that CD name, and when the catalogue can only be read; on any failure nothing is removed.
Removal RemoveCd(const QString& cdName);

// Removes the songs that the query songIds selects (a SELECT of their
// Song_IDs, with its bound values), the links naming them and the albums
// only they named, as RemoveCd removes a CD's songs, inside the caller's
// Transaction; extraAlbumIds (a SELECT of Album_IDs with the same values,
// or empty) names albums that lose their last link otherwise, also taken
// when no other link names them.
Removal RemoveSongRows(const QString& songIds, const QVariantList& params,
                       const QString& extraAlbumIds = {});

// Renames a CD: every song stored with CD name from gets CD name to, in one
// statement, so songs already under to are joined by them. Returns the
// number of songs moved (0 when from and to are the same name). Fails with
// "No CD named ..." when no song has CD name from, when to is empty, and
// when the catalogue can only be read. The details go with the songs
// (MoveCdDetails in cddetails.h); where that drops or keeps any, detailsNote,
// when given, gets the sentence that says so (else empty text).
qint64 RenameCd(const QString& from, const QString& to, QString* detailsNote = nullptr);

// ---- replacing a CD ----------------------------------------------------------
//
// A replace (ReplaceCd below) first walks the folder into
// staging tables, temporary tables of the connection with the columns of
// the three (never part of the file: a kill leaves nothing of them), and
// then swaps the staged rows in for the CD's songs in one transaction.

// The staging tables, for ScanFolder and AddSong to write to.
ImportTables StagingTables();
// Creates them empty, in place of any left over.
void CreateStagingTables();
// Drops them; dropping none is not a failure.
void DropStagingTables();
// The songs staged.
qint64 CountStagedSongs();

// The staging tables made empty for as long as it lives, and dropped
// however its caller ends; a failure to drop them (after a failure of the
// catalogue) is not the one to report.
class StagingScope {
public:
    StagingScope();
    ~StagingScope();
    StagingScope(const StagingScope&) = delete;
    StagingScope& operator=(const StagingScope&) = delete;
};

// What a swap did: the CD's rows it removed, and the rows it wrote.
struct Replacement {
    Removal removed;
    qint64 songs = 0;
    qint64 links = 0;
    qint64 albums = 0;
};

// In one transaction, removes the songs of the CD cdName as RemoveCd does
// (their links, the albums only they named), then writes the staged rows as
// the walk that staged them would have written them into the catalogue after
// that removal: the album rows in their order (one the catalogue refuses is
// left out), the songs in their order under the next row ids, and each link
// to the first album row of its name. So the catalogue ends as a RemoveCd
// followed by an import of the folder would leave it. Fails, with nothing
// changed, when the catalogue can only be read, when an album a staged song
// is linked to was refused and none of its name is there, and on any
// failure of a write. The staging tables are left as they are. The search
// index follows as it follows RemoveCd. With origin, the CD's details
// record the replace from it (RecordCdImport, the whole CD) in the same
// transaction.
Replacement SwapInStagedRows(const QString& cdName, const std::optional<CdOrigin>& origin = {});

// One line of the duplicates listing: a song as stored on one CD.
struct DuplicateSong {
    QString artist;
    QString song;
    std::optional<QString> cd;
};

// The songs found on more than one CD: artist and title compared in their
// upper-case form with blanks trimmed at both ends (loosely: in their loose
// fold, LooseFold, accents ignored too), CD names exactly. One
// line per song and CD, showing the first row stored for it on that CD; the
// lines of one song together, songs in artist-then-title name order (loosely,
// in the order of the folded texts' code points), its CDs in name order.
// Nothing found: an empty list.
std::vector<DuplicateSong> FindDuplicates(Matching matching = Matching::Plain);

// The same lines, each given to each in that order while the catalogue is
// read (so a caller that may wait, as for a pipe, keeps them until this
// returns). Reads the songs once, grouped by the engine with its temporary
// files, with a small page cache: memory does not grow with the catalogue,
// only with the songs of one artist and title.
void ForEachDuplicate(const std::function<void(const DuplicateSong&)>& each,
                      Matching matching = Matching::Plain);

// Asked when the folder yields far fewer songs than the CD has: what says
// so, question asks whether to go on; true goes on.
using ConfirmFewerSongs = std::function<bool(const QString& what, const QString& question)>;

// The walk of a replace: records the folder's songs into the tables it is
// given (the staging tables), as an import records them into the catalogue's.
using StageWalk = std::function<void(const ImportTables& tables)>;

// What ReplaceCd did.
struct ReplaceOutcome {
    // False when the user answered no to the question about far fewer
    // songs: nothing was changed.
    bool replaced = false;
    // With replaced: the CD's rows removed and the rows written.
    Replacement rows;
};

// Replaces the songs of the CD cdName with what walk records from folder,
// leaving the catalogue exactly as RemoveCd(cdName) followed by an import
// of the folder would (album rows included), but never anything in between:
//
// 1. walk records the folder's songs into the staging tables instead of
//    the catalogue. Nothing in the catalogue changes, so its prompts may
//    commit.
// 2. A folder that yields no song is refused: Error naming the folder and
//    the CD, suggesting to remove the CD instead.
// 3. A folder that yields fewer than half the songs the CD has now is asked
//    about: through confirm when given (the command line: its terminal
//    question, or --yes), else through the prompts' Question with the
//    buttons "Yes" and "No", No the default. No: returns with replaced
//    false.
// 4. The staged rows are swapped in for the CD's songs in one transaction
//    (SwapInStagedRows).
//
// The CD may have no songs yet; then this is an import that writes nothing
// unless the folder yields songs. Fails before walking when the catalogue
// can only be read. Any failure of the walk or of the swap leaves the
// catalogue unchanged and is thrown (ScanStopped as it is, any other
// failure saying that the CD was not replaced). CurrentAlbum is cleared
// first and is left as the walk leaves it. The staging tables are dropped
// on every way out.
ReplaceOutcome ReplaceCd(const QString& cdName, const QString& folder, const StageWalk& walk,
                         const ConfirmFewerSongs& confirm = {},
                         const std::optional<CdOrigin>& origin = {});

} // namespace plinkard
