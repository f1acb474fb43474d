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
void ScanFolder(const QString& cdName, const QString& folder);

// Appends the names of the plain files in folder that match pattern (letter
// case ignored), in name order, and returns list.
QStringList& GetFiles(const QString& folder, const QString& pattern, QStringList& list);

// Appends the names of the subfolders of folder, in name order, and returns
// list.
QStringList& GetSubFolders(const QString& folder, QStringList& list);

} // namespace plinkard
