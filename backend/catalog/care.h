// Looking after the catalogue file as a whole: checking it and copying it.
// Each works on CatalogDb and throws plinkard::Error on failure.
#pragma once

#include "dbengine.h"

#include <QString>
#include <QStringList>

namespace plinkard {

// Checks the catalogue file whole: SQLite's full integrity check (every page,
// and every index against its table, which the quick check at open leaves
// out) and the catalogue's own consistency (every Song_With_Album row names an
// existing song and an existing album). The file is opened into CatalogDb as
// the program opens it, with access (the command line's check reads only),
// without the open's quick check (the full check reads every page anyway);
// one damaged beyond its indexes, which the open would refuse, is still
// checked, and CatalogDb is left closed. Writes nothing (the engine itself
// rolls back a journal that a killed writer left beside it).
// The texts derived from the tables (derivedtexts.h) are verified whole
// too, on a file opened only to read as well; where they are wrong and the
// file can be written (then opened to write, journalSwitched telling
// whether that made a write-ahead-log file a single file again), they are
// made anew, which changes no song, album or link, and the finding says so.
// Every finding is verified before any is reported or mended.
// Returns one line per finding, each saying what is wrong and what to do
// or what was done; none when the catalogue is sound. Throws Error when
// the file cannot be opened at all or is not a catalogue.
QStringList CheckCatalogFile(const QString& fileName,
                             DBEngine::Access access = DBEngine::Access::ReadWrite,
                             bool* journalSwitched = nullptr);

// Writes a copy of the open catalogue CatalogDb to the new file destination,
// after committing pending writes. The copy holds one consistent state of the
// catalogue, even while other programs import into it: they wait for the copy
// within their busy timeout (it reads about 100 MB a second). It is a complete
// catalogue file in the rollback journal mode, compacted, with the original's
// permissions, and synced to the disk before it takes its name. Refuses to
// overwrite anything at destination; on any failure nothing is left there.
// Throws Error naming the file and the reason.
void BackupCatalog(const QString& destination);

} // namespace plinkard
