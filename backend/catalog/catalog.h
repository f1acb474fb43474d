// The catalogue: the one open database and the shared album name.
//
// Threads: the core runs on one thread, the one that opened the catalogue
// (the windows' event loop, or the command-line tool's main). CatalogDb,
// CurrentAlbum, the installed prompts (prompts.h) and the scanner's folder
// being recorded are plain globals without locks; the engine opens its
// connections with SQLITE_OPEN_NOMUTEX, so SQLite takes no locks of its own
// either; and the caches kept between calls (the decoding buffer of the
// like() function, the scanner's last compiled file pattern) are plain
// statics. Nothing of the core may be called from another thread (the
// check's independent reads, each on connections of their own, run on the
// engine's pool: DBEngine::RunConcurrently). Other
// programs, and other processes of this one, reach the same file only
// through SQLite's file locks.
#pragma once

#include "dbengine.h"

#include <QString>

namespace plinkard {

// The one open catalogue, from start-up to Exit.
extern Database CatalogDb;
// The album that songs recorded now are linked to; empty text means none.
extern QString CurrentAlbum;

// The catalogue's fixed file name, relative to the current folder.
inline constexpr const char* CatalogFileName = "mpeg3.mdb";

// Opens "mpeg3.mdb" in the current folder into CatalogDb and clears
// CurrentAlbum. Fails when the file cannot be opened or lacks a table or a
// column the program needs (the message names the file, its folder and what
// is wrong).
void OpenCatalog();
// The same for a catalogue file of another name (the command-line tool,
// tests). Opened to write (DBEngine::Access::ReadWrite): a file that
// another program left in the write-ahead-log format is made a single file
// again (the rollback journal) where it can be written, and then the result
// is true; where the file can be written, an earlier version's file gets
// the columns it lacks (Song.Path, AddMissingColumns in schema.h); and where
// it can, the derived texts are brought up to date (derivedtexts.h): built
// where an earlier version made the file,
// and what other programs changed since indexed. When that fails, the file
// still opens, searches stay right (they read more rows), and a message
// says why; the next write meets the same cause. Opened to write, every
// page is checked first (a damaged file is refused before anything is
// written to it). Opened to read only, nothing done through it changes the
// file, and only the pages read are checked, by the reads themselves
// (damage met fails the read, as damage).
bool OpenCatalogFile(const QString& fileName,
                     DBEngine::Access access = DBEngine::Access::ReadWrite);
// The same without the whole-file check, for the catalogue check, which
// reads every page itself right after, and without the search index's
// upkeep: the check writes nothing unless it mends.
bool OpenCatalogFileToCheck(const QString& fileName,
                            DBEngine::Access access = DBEngine::Access::ReadWrite);
// The same for a listing, which only reads: read-only, without the
// whole-file check (damage met while reading still fails the read, as
// damage) and with a small page cache, so that reading costs time and
// memory by what is read.
void OpenCatalogFileForReading(const QString& fileName);

// Fails when CatalogDb is not open or can only be read (a write-protected
// file or folder, read-only media, another user's file), with a message
// naming the file. Called before a command that writes begins (an import,
// removing or renaming a CD), so it fails before anything is written rather
// than at its first row. Adds the columns an earlier version's file lacks
// where its open could not, and fails when it still cannot.
void RequireWritableCatalog();

// Doubles every single quote, for use inside a single-quoted literal.
QString FixQuotes(QString text);

} // namespace plinkard
