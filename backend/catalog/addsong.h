// The song recorder: one file name becomes a Song row and, when an album is
// given, a Song_With_Album row linking it to that album.
#pragma once

#include <QString>

namespace plinkard {

struct SongNameParts {
    QString artist;
    QString title;
};

// Splits "[Artist] Title.mp3" into artist and title. When the name lacks "["
// or "]", asks once through the fix-up prompt; the answer replaces fileName.
// Throws plinkard::Error when the name cannot be split (no "]" after the
// prompt, "]" before "[", fewer than 5 characters after "]") or when a
// bracket stands past position 32767.
SongNameParts SplitSongFileName(QString& fileName);

// The tables an import writes its rows to: the catalogue's own, or the ones
// a replace stages its rows in before it swaps them in (scanning/replace.h).
// The same statements write either; song must have the columns of Song,
// album those of Album, link those of Song_With_Album.
struct ImportTables {
    QString song = QStringLiteral("Song");
    QString album = QStringLiteral("Album");
    QString link = QStringLiteral("Song_With_Album");
};

// Records one file: the split, the Song insert, and for a non-empty album
// name the album lookup by name and the link insert, into tables. Throws on
// the first failing step; the steps already done stay done.
void AddSong(QString& fileName, const QString& cdName, QString albumName,
             const ImportTables& tables = {});

} // namespace plinkard
