// Updating a CD from its folder: what the folder holds now compared with the
// CD's songs, shown before anything changes, then applied in one
// transaction. Works on CatalogDb and throws plinkard::Error on failure.
#pragma once

#include "cdcommands.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace plinkard {

// The texts a song is compared by: artist, title and the name of its album
// as listed (the album of its first link; none without a link, as for a
// song in the folder imported itself).
struct SongTexts {
    QString artist;
    QString song;
    std::optional<QString> album;
    bool operator==(const SongTexts&) const = default;
};

enum class CdChangeKind { Added, Gone, Changed };

// One difference between the folder and the CD. A renamed or moved file is
// a gone song and an added one.
struct CdChange {
    CdChangeKind kind = CdChangeKind::Added;
    // The song's path below the folder ("/" between names); none for a
    // gone row that had none.
    std::optional<QString> path;
    // Added and changed: the folder's texts; gone: the row's.
    SongTexts texts;
    // Changed: the row's texts before.
    SongTexts was;
    // Gone and changed: the row's Song_ID.
    qint64 songId = 0;
    // Added and changed: the size the walk recorded, if it recorded sizes.
    std::optional<qint64> fileSize;
};

// "added", "gone", "changed".
QString CdChangeName(CdChangeKind kind);

// What an update of a CD from a folder would change: made by PreviewCdUpdate,
// applied by ApplyCdUpdate exactly as it is (the folder is not walked again).
struct CdUpdate {
    QString cdName;
    QString folder; // absolute
    // Where the folder lay at the preview: the CD's details record the
    // update from it (RecordCdImport, the whole CD), Notes and Location kept.
    std::optional<CdOrigin> origin;
    // In the order of their paths (gone rows without a path last), each
    // path's gone before its added.
    std::vector<CdChange> changes;
    qint64 unchanged = 0;
    qint64 songsBefore = 0; // the CD's songs at the preview
    // Rows without a path paired by their texts with a file: Song_ID and the
    // path recorded for it.
    std::vector<std::pair<qint64, QString>> pathsFound;
    // Unchanged rows whose size the walk read otherwise: Song_ID and size.
    std::vector<std::pair<qint64, qint64>> sizes;
    // The album row of each folder of the CD (its path below the folder),
    // which added songs in that folder are linked to.
    QHash<QString, qint64> folderAlbums;
    // The CD's rows at the preview, for ApplyCdUpdate to see that they are
    // still the same; empty for a preview that is only shown.
    QByteArray fingerprint;

    qint64 Count(CdChangeKind kind) const;
    // "N added, N gone, N changed, N unchanged"
    QString Summary() const;
};

// Compares what walk records from folder (every song through RecordSong,
// which only tells them to ImportTables::recorded: the walk writes no row,
// so its prompts may commit whatever they do) with the songs of the
// CD cdName: rows with a path by their path, one row to one file (a second
// row of the same path is gone); rows without a path by artist, title and
// album as multisets with the files no row's path names (n such rows with n
// such files), each paired row to get its file's path; a row paired with
// another artist, title or album is changed; the rest of the files are
// added, the rest of the rows gone. Changes nothing in the catalogue.
// Refuses a folder that yields no song (Error naming the folder and the
// CD). A CD without songs gets every song added, an import. CurrentAlbum is
// cleared first.
// Without forApplying (a preview that is only shown, a dry run) the CD's
// rows are not fingerprinted, and ApplyCdUpdate refuses the update.
CdUpdate PreviewCdUpdate(const QString& cdName, const QString& folder, const StageWalk& walk,
                         const std::optional<CdOrigin>& origin = {}, bool forApplying = true);

// What ApplyCdUpdate did.
struct CdUpdateOutcome {
    // False when the user answered no to the question about removing more
    // than half of the CD's songs: nothing was changed.
    bool applied = false;
    // The album rows written and removed.
    qint64 albumsAdded = 0;
    qint64 albumsRemoved = 0;
};

// Applies update in one transaction: unchanged songs keep their Song_ID
// and links (a row paired by its texts gets its path, and each unchanged
// row the size the walk read, when it read sizes); gone songs are removed
// with the albums no other song names (as RemoveCd removes them); changed
// songs are updated in place, keeping their Song_ID, and linked to their
// folder's album row where their album changed; added songs are inserted
// and linked to their folder's album row, a folder new to the CD getting
// one album row. Afterwards the CD holds what an import of the folder would
// write. An update that would remove more than half of the CD's songs is
// asked about first, through confirm when given, else through the prompts'
// Question (No the default). Fails, with nothing changed, when the
// catalogue can only be read, when the CD's rows are no longer those of the
// preview (another program or window changed them), and on any failure of
// a write. The search index and the loose texts follow, as after RemoveCd;
// the CD's details record the update from update.origin, when given, in the
// same transaction.
CdUpdateOutcome ApplyCdUpdate(const CdUpdate& update, const ConfirmFewerSongs& confirm = {});

} // namespace plinkard
