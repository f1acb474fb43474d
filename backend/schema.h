// The catalogue's tables, for creating a new catalogue and for checking an
// existing one.
#pragma once

#include <QString>

struct sqlite3;

namespace plinkard {

// Writes a new, empty catalogue file with the three tables and their
// indexes. Refuses to overwrite an existing file. With uniqueAlbums the
// Album_Name column is UNIQUE. Throws plinkard::Error on failure.
void CreateCatalogFile(const QString& fileName, bool uniqueAlbums);

// Checks that the open database holds the tables and columns the program
// needs. Throws plinkard::Error naming what is missing.
void CheckCatalogSchema(sqlite3* db, const QString& fileName);

} // namespace plinkard
