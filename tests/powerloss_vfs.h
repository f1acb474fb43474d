// A power cut, simulated under SQLite: a VFS over the default one that keeps
// track of what the disk would hold if the power went now, in the manner of
// SQLite's own crash tests.
//
// Data written to a file is on the disk only once that file is synced. With
// Entries::WhenFolderSynced, a new or deleted file's directory entry is on
// the disk only once its folder is synced: by SQLite deleting a file with its
// folder synced, or at the first sync of a rollback journal or write-ahead
// log it created (the unix VFS syncs the folder then). Until then a deleted
// file comes back with what it last held on the disk, and a new one is gone.
// With Entries::AtOnce, creating and deleting files reach the disk at once,
// as SQLite's own crash tests take it.
//
// At a chosen write the power goes: that write and every later write, sync,
// truncation and deletion fail, as a dead disk would. Once the connections
// are closed, LeaveDiskImage() rewrites the files as the disk would hold
// them after the cut.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct sqlite3_vfs;

namespace plinkard::test {

class PowerLossVfs {
public:
    enum class Cut {
        DropUnsynced,     // every write since the file's last sync is lost
        GarbleLastSector, // as above, but the part of each file's last unsynced write in its
                          // last sector holds random bytes (a torn write)
    };

    enum class Entries { AtOnce, WhenFolderSynced };

    // Registers the VFS as the default one, over the VFS that was the
    // default. One at a time.
    explicit PowerLossVfs(Entries entries);
    // Makes the previous VFS the default again.
    ~PowerLossVfs();
    PowerLossVfs(const PowerLossVfs&) = delete;
    PowerLossVfs& operator=(const PowerLossVfs&) = delete;

    // The power goes at the n-th write to a catalogue file or its journal
    // (counted from 1); 0 never.
    void CutAtWrite(qint64 n) { m_cutAt = n; }
    bool PowerCut() const { return m_cut; }
    // Writes to catalogue files and journals so far, the cut one included.
    qint64 Writes() const { return m_writes; }
    // Called when a rollback journal has been deleted, which is the moment
    // its transaction is committed.
    std::function<void()> onJournalDeleted;

    // Rewrites every file this VFS saw as the disk holds it after the cut.
    // Call once every connection is closed. Returns false when a file could
    // not be rewritten.
    bool LeaveDiskImage(Cut cut, unsigned seed);
    // Files the image had to bring back (deleted journals) or remove.
    int Resurrected() const { return m_resurrected; }

private:
    struct Undo {
        qint64 offset;
        QByteArray old;
    };
    struct FileState {
        bool exists = true;       // the file is there now
        bool entryOnDisk = true;  // its directory entry is on the disk
        bool syncsFolder = false; // its first sync also syncs the folder
        bool journal = false;
        qint64 sizeOnDisk = 0;
        std::vector<Undo> unsynced; // the old bytes under each unsynced write, oldest first
        qint64 lastOffset = -1, lastLength = 0; // the last unsynced write
        // What a deleted file held on the disk, while its deletion is not.
        std::optional<QByteArray> ghost;
    };
    friend struct PowerLossShim; // the VFS and file methods, in the .cpp

    // What the file at path holds on the disk now: its contents with the
    // unsynced writes undone.
    static QByteArray contentsOnDisk(const std::string& path, const FileState& state);
    void folderSynced(const std::string& folder);

    sqlite3_vfs* m_real = nullptr;
    bool m_entriesAtOnce;
    std::map<std::string, FileState> m_files;
    qint64 m_cutAt = 0;
    qint64 m_writes = 0;
    bool m_cut = false;
    int m_resurrected = 0;
};

} // namespace plinkard::test
