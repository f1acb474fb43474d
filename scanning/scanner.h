// The folder walk: every *.mp3 below a folder becomes a song, every subfolder
// an album.
#pragma once

#include <QString>
#include <QStringList>

namespace plinkard {

// Imports the folder tree under cdName. CatalogDb must be open and
// CurrentAlbum cleared by the caller. Fails with a failure in listing the top
// folder or in recording one of its own files, and with any failure of the
// catalogue itself; a failure in a branch below the top skips that branch.
// A linked folder that leads back to a folder being scanned is left out.
void ScanFolder(const QString& cdName, const QString& folder);

// The folder whose files the running scan is recording now (native
// separators), for reporting a name given up at the fix-up prompt; empty
// outside a scan.
QString ScanningFolder();

// Appends the names of the plain files in folder that match pattern (letter
// case ignored), in name order, and returns list. Hidden entries (a leading
// ".") and system entries (sockets, FIFOs, devices, broken links) are left
// out; a link to a file counts as that file. Throws plinkard::Error naming
// the folder and the system's reason when the folder cannot be listed.
QStringList& GetFiles(const QString& folder, const QString& pattern, QStringList& list);

// Appends the names of the subfolders of folder, in name order, and returns
// list. Hidden and system entries are left out, as above; a link to a folder
// counts as that folder. Fails as GetFiles does.
QStringList& GetSubFolders(const QString& folder, QStringList& list);

// For tests: when set, called before each entry a folder listing reads, so
// a test can make a listing slow.
extern void (*ListingEntryHook)();

} // namespace plinkard
