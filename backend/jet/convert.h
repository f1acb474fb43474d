// Converting a catalogue of the first version (a Jet 3 or Jet 4 mpeg3.mdb)
// into a catalogue of this one: every song, album and link with its id,
// texts as the Jet file holds them, the links in the order libmdb reads
// them (so each song's first link, and the album a listing shows, stays),
// the next AutoNumber values, and unique album names where the Jet file had
// a unique index on Album_Name. The derived texts are then built by opening
// the new file for writing, as the program does. The command-line tool's
// convert runs it; the windows run that command as a process of its own.
#pragma once

#include "jetfile.h"

#include <QString>
#include <QStringList>

namespace plinkard {

struct ConversionSummary {
    QString jetFile; // the file read
    QString newFile; // the catalogue written
    QString keptAs;  // in place: where the Jet file was kept; else empty
    JetKind kind = JetKind::NotJet;
    int codePage = 0; // Jet 3: the code page its text was read in
    qint64 songs = 0;
    qint64 albums = 0;
    qint64 links = 0;
    bool uniqueAlbums = false;
    QStringList otherTables;  // left behind in the Jet file
    QStringList otherColumns; // "Song.Rating", left behind
    // What was converted, in a few lines for the terminal and the windows.
    QString Text() const;
};

// Writes a new catalogue newFile from jetFile, which stays as it is.
// Refused, with nothing written, when newFile exists, and with an Error
// saying why when jetFile cannot be converted (JetReader).
ConversionSummary ConvertJetCatalogue(const QString& jetFile, const QString& newFile);

// Converts jetFile in place: the new catalogue is written beside it and
// made durable, the Jet file is kept as KeptJetFileName (a hard link, or
// where the file system has none an exclusive copy made durable), and the
// new one is renamed over jetFile; the folder is made durable after each
// step, so the name always holds either the whole old file or the whole new
// one. Refused when jetFile is a symbolic link (its target named), when
// the kept name exists, or when the folder cannot be written.
ConversionSummary ConvertJetCatalogueInPlace(const QString& jetFile);

} // namespace plinkard
