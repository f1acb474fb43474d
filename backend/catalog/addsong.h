// The song recorder: one file name becomes a Song row and, when an album is
// given, a Song_With_Album row linking it to that album.
#pragma once

#include "error.h"

#include <QString>

#include <functional>
#include <optional>

namespace plinkard {

struct SongNameParts {
    QString artist;
    QString title;
};

// The length of ".mp3": what the split takes off the end of a name besides
// the blank after "]".
inline constexpr int Mp3ExtensionLength = 4;

// A file name that the split cannot take apart: the message names the file
// and says why.
class NameDoesNotFit : public Error {
public:
    using Error::Error;
};

// Splits "[Artist] Title.mp3" into artist and title without asking. The
// title loses the last extensionLength characters (the extension with its
// dot) and the blank expected after "]". Throws NameDoesNotFit when the name
// lacks "[" or "]", when its first "]" stands before its first "[", when
// fewer than extensionLength + 1 characters follow its first "]", or when a
// bracket stands past position 32767.
SongNameParts SplitFittingName(const QString& fileName, int extensionLength = Mp3ExtensionLength);

// As SplitFittingName, but when the name lacks "[" or "]", asks once through
// the fix-up prompt; the answer replaces fileName and is split instead.
// Throws plinkard::Error when the name or the answer cannot be split, or the
// prompt was cancelled.
SongNameParts SplitSongFileName(QString& fileName, int extensionLength = Mp3ExtensionLength);

// A song as RecordSong would write it: its title, artist, size and path,
// and the name of the album its link would name (none without one).
struct RecordedSong {
    QString title;
    QString artist;
    std::optional<qint64> fileSize;
    std::optional<QString> path;
    std::optional<QString> album;
};

// The tables an import writes its rows to: the catalogue's own, or the ones
// a replace stages its rows in before it swaps them in (ReplaceCd in cdcommands.h).
// The same statements write either; song must have the columns of Song
// (Path included),
// album those of Album, link those of Song_With_Album.
struct ImportTables {
    QString song = QStringLiteral("Song");
    QString album = QStringLiteral("Album");
    QString link = QStringLiteral("Song_With_Album");
    // When set, told of each song, with its album, instead of any row being
    // written (the walk writes no album row either): for a caller that keeps
    // what it needs itself, as an update's preview does.
    std::function<void(const RecordedSong&)> recorded = {};
};

// Records one split name into tables (or only tells tables.recorded): the Song insert (with
// File_size when fileSize is given, with Path when path is, each left out otherwise), and for a
// non-empty album name the link to the first album row of that name. fileName names the file in
// messages; path is the file's place below the folder imported, "/" between its names, as the walk
// decoded them
// ("Live/Disc 2/[A] B.mp3"; a file of that folder itself: its name). Throws
// on the first failing step; the steps already done stay done.
void RecordSong(const SongNameParts& parts, const QString& fileName, const QString& cdName,
                const QString& albumName, std::optional<qint64> fileSize = std::nullopt,
                const ImportTables& tables = {}, const std::optional<QString>& path = {});

// Records one file: SplitSongFileName, then RecordSong without a size.
void AddSong(QString& fileName, const QString& cdName, QString albumName,
             const ImportTables& tables = {});

// A walk that records songs was ended by its caller (the scan's
// ScanReport::StopRequested). What was recorded before stays.
class ScanStopped : public Error {
public:
    ScanStopped();
};

} // namespace plinkard
