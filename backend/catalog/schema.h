// The catalogue's tables, for creating a new catalogue and for checking an
// existing one.
#pragma once

#include <QString>
#include <QStringList>

namespace plinkard {

class Database;

// Writes a new, empty catalogue file with the three tables (Song with its
// Path column), their indexes and the table CD_Details (cddetails.h). Refuses to overwrite an
// existing file. With uniqueAlbums the Album_Name column is UNIQUE. Throws plinkard::Error on
// failure.
void CreateCatalogFile(const QString& fileName, bool uniqueAlbums);

// The columns the program reads or writes of one of its three tables
// (Song, Album, Song_With_Album), its key first; empty for any other name.
QStringList CatalogColumns(const QString& table);

// Checks that the open database holds the tables and columns the program
// needs, and that they are of the program's own kind: plain tables whose
// keys are the row id, without triggers (but the derived texts' own,
// derivedtexts.h, compared by their exact text), generated columns or ON
// CONFLICT clauses, any of which would change or undo what the program
// writes. Extra
// columns and tables are allowed. Throws plinkard::Error naming what is
// missing, or each object that is not allowed and the sqlite3 command that
// removes it.
void CheckCatalogSchema(Database& db, const QString& fileName);

// Whether the table Song has the column Path, which a file of an earlier
// version lacks until it is first opened for writing.
bool HasSongPath(Database& db);
// Adds what a file of an earlier version lacks to the open, writable
// database: the column Song.Path (the rows already there hold no value in
// it) and the table CD_Details (cddetails.h). True when anything was added.
// Throws DbError when the file refuses.
bool AddMissingColumns(Database& db);
// Gives the open, writable database the index Song(CD_Location, File_size)
// that `cds` reads each CD's songs and sizes from without a row of Song,
// where no index leads with those two columns: a file of an earlier layout
// has Song_CD_Location_Index on CD_Location alone, which it replaces. True
// when it made the index. Throws DbError when the file refuses.
bool AddCdSizesIndex(Database& db);

// A word as a POSIX shell reads it back unchanged: as it is when it holds
// only plain characters, else in single quotes.
QString ShellWord(const QString& text);
// The command that runs sql on the catalogue fileName with SQLite's own
// shell, for the advice in a refusal or a finding.
QString SqliteShellCommand(const QString& fileName, const QString& sql);

} // namespace plinkard
