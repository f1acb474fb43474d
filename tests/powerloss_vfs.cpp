#include "powerloss_vfs.h"

#include <QFile>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <random>

#include <unistd.h>

namespace plinkard::test {

namespace {

// The unix VFS reports 4096-byte sectors: a torn write garbles at most one.
constexpr qint64 SectorSize = 4096;

std::string folderOf(const std::string& path) {
    return path.substr(0, path.rfind('/'));
}

bool writeFile(const std::string& path, const QByteArray& data) {
    QFile f(QFile::decodeName(path.c_str()));
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size() &&
           f.flush();
}

} // namespace

struct PowerLossShim {
    struct File {
        sqlite3_file base;
        PowerLossVfs::FileState* state; // null: a temporary file, not followed
        const std::string* path;
    };
    // The real VFS's file follows ours in the same allocation.
    static constexpr size_t RealOffset = (sizeof(File) + 15) / 16 * 16;

    static PowerLossVfs* self;
    static sqlite3_vfs vfs;
    static const sqlite3_io_methods methods;

    static sqlite3_vfs* real() { return self->m_real; }
    static File* file(sqlite3_file* f) { return reinterpret_cast<File*>(f); }
    static sqlite3_file* realFile(sqlite3_file* f) {
        return reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(f) + RealOffset);
    }
    static const sqlite3_io_methods* io(sqlite3_file* f) { return realFile(f)->pMethods; }
    static qint64 sizeOf(sqlite3_file* f) {
        sqlite3_int64 size = 0;
        io(f)->xFileSize(realFile(f), &size);
        return size;
    }
    // The bytes at [offset, end of file) up to length, as they are now.
    static QByteArray readNow(sqlite3_file* f, qint64 offset, qint64 length) {
        const qint64 n = std::min(length, sizeOf(f) - offset);
        if (n <= 0)
            return {};
        QByteArray old(n, '\0');
        io(f)->xRead(realFile(f), old.data(), int(n), offset);
        return old;
    }

    static int open(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* outFlags) {
        File* shim = file(f);
        *shim = {};
        constexpr int followed = SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_WAL |
                                 SQLITE_OPEN_SUPER_JOURNAL;
        const bool follow = name && (flags & followed);
        const bool existed = follow && ::access(name, F_OK) == 0;
        const int rc = real()->xOpen(real(), name, realFile(f), flags, outFlags);
        if (rc != SQLITE_OK) {
            f->pMethods = nullptr;
            return rc;
        }
        f->pMethods = &methods;
        if (!follow)
            return SQLITE_OK;
        auto [it, added] = self->m_files.try_emplace(name);
        PowerLossVfs::FileState& st = it->second;
        if (added || !st.exists) {
            st.exists = true;
            // A file from before the VFS was installed is taken to be on the disk.
            st.entryOnDisk = added && existed;
            st.sizeOnDisk = st.entryOnDisk ? sizeOf(f) : 0;
            st.unsynced.clear();
            st.lastOffset = -1;
        }
        st.journal = (flags & SQLITE_OPEN_MAIN_JOURNAL) != 0;
        // As the unix VFS: a journal or log it creates syncs its folder at
        // its first sync.
        if ((flags & SQLITE_OPEN_CREATE) &&
            (flags & (SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_WAL | SQLITE_OPEN_SUPER_JOURNAL)))
            st.syncsFolder = true;
        shim->state = &st;
        shim->path = &it->first;
        if (self->m_entriesAtOnce)
            self->folderSynced(folderOf(it->first));
        return SQLITE_OK;
    }

    static int remove(sqlite3_vfs*, const char* name, int syncFolder) {
        auto it = name ? self->m_files.find(name) : self->m_files.end();
        if (it == self->m_files.end() || !it->second.exists)
            return real()->xDelete(real(), name, syncFolder);
        if (self->m_cut)
            return SQLITE_IOERR_DELETE;
        PowerLossVfs::FileState& st = it->second;
        std::optional<QByteArray> onDisk;
        if (st.entryOnDisk && !self->m_entriesAtOnce)
            onDisk = PowerLossVfs::contentsOnDisk(it->first, st);
        const int rc = real()->xDelete(real(), name, syncFolder);
        if (rc != SQLITE_OK)
            return rc;
        if (onDisk) // else an older file of that name may still be on the disk
            st.ghost = std::move(onDisk);
        st.exists = st.entryOnDisk = st.syncsFolder = false;
        st.sizeOnDisk = 0;
        st.unsynced.clear();
        st.lastOffset = -1;
        if (syncFolder || self->m_entriesAtOnce)
            self->folderSynced(folderOf(it->first));
        if (st.journal && self->onJournalDeleted)
            self->onJournalDeleted();
        return SQLITE_OK;
    }

    static int close(sqlite3_file* f) { return io(f)->xClose(realFile(f)); }
    static int read(sqlite3_file* f, void* buf, int n, sqlite3_int64 offset) {
        return io(f)->xRead(realFile(f), buf, n, offset);
    }

    static int write(sqlite3_file* f, const void* buf, int n, sqlite3_int64 offset) {
        PowerLossVfs::FileState* st = file(f)->state;
        if (st) {
            if (self->m_cut)
                return SQLITE_IOERR_WRITE;
            if (++self->m_writes == self->m_cutAt) {
                self->m_cut = true;
                return SQLITE_IOERR_WRITE;
            }
            st->unsynced.push_back({offset, readNow(f, offset, n)});
            st->lastOffset = offset;
            st->lastLength = n;
        }
        return io(f)->xWrite(realFile(f), buf, n, offset);
    }

    static int truncate(sqlite3_file* f, sqlite3_int64 size) {
        PowerLossVfs::FileState* st = file(f)->state;
        if (st) {
            if (self->m_cut)
                return SQLITE_IOERR_TRUNCATE;
            st->unsynced.push_back({size, readNow(f, size, sizeOf(f) - size)});
        }
        return io(f)->xTruncate(realFile(f), size);
    }

    static int sync(sqlite3_file* f, int flags) {
        PowerLossVfs::FileState* st = file(f)->state;
        if (st && self->m_cut)
            return SQLITE_IOERR_FSYNC;
        const int rc = io(f)->xSync(realFile(f), flags);
        if (st && rc == SQLITE_OK) {
            st->unsynced.clear();
            st->lastOffset = -1;
            st->sizeOnDisk = sizeOf(f);
            if (st->syncsFolder) {
                st->syncsFolder = false;
                self->folderSynced(folderOf(*file(f)->path));
            }
        }
        return rc;
    }

    static int fileSize(sqlite3_file* f, sqlite3_int64* size) {
        return io(f)->xFileSize(realFile(f), size);
    }
    static int lock(sqlite3_file* f, int level) { return io(f)->xLock(realFile(f), level); }
    static int unlock(sqlite3_file* f, int level) { return io(f)->xUnlock(realFile(f), level); }
    static int checkReservedLock(sqlite3_file* f, int* out) {
        return io(f)->xCheckReservedLock(realFile(f), out);
    }
    static int fileControl(sqlite3_file* f, int op, void* arg) {
        return io(f)->xFileControl(realFile(f), op, arg);
    }
    static int sectorSize(sqlite3_file* f) { return io(f)->xSectorSize(realFile(f)); }
    static int deviceCharacteristics(sqlite3_file* f) {
        return io(f)->xDeviceCharacteristics(realFile(f));
    }
    static int shmMap(sqlite3_file* f, int region, int size, int extend, void volatile** p) {
        return io(f)->xShmMap(realFile(f), region, size, extend, p);
    }
    static int shmLock(sqlite3_file* f, int offset, int n, int flags) {
        return io(f)->xShmLock(realFile(f), offset, n, flags);
    }
    static void shmBarrier(sqlite3_file* f) { io(f)->xShmBarrier(realFile(f)); }
    static int shmUnmap(sqlite3_file* f, int deleteFlag) {
        return io(f)->xShmUnmap(realFile(f), deleteFlag);
    }
    static int fetch(sqlite3_file* f, sqlite3_int64 offset, int n, void** p) {
        return io(f)->xFetch(realFile(f), offset, n, p);
    }
    static int unfetch(sqlite3_file* f, sqlite3_int64 offset, void* p) {
        return io(f)->xUnfetch(realFile(f), offset, p);
    }
};

PowerLossVfs* PowerLossShim::self = nullptr;
sqlite3_vfs PowerLossShim::vfs = {};
const sqlite3_io_methods PowerLossShim::methods = {
    3,
    &PowerLossShim::close,
    &PowerLossShim::read,
    &PowerLossShim::write,
    &PowerLossShim::truncate,
    &PowerLossShim::sync,
    &PowerLossShim::fileSize,
    &PowerLossShim::lock,
    &PowerLossShim::unlock,
    &PowerLossShim::checkReservedLock,
    &PowerLossShim::fileControl,
    &PowerLossShim::sectorSize,
    &PowerLossShim::deviceCharacteristics,
    &PowerLossShim::shmMap,
    &PowerLossShim::shmLock,
    &PowerLossShim::shmBarrier,
    &PowerLossShim::shmUnmap,
    &PowerLossShim::fetch,
    &PowerLossShim::unfetch,
};

PowerLossVfs::PowerLossVfs(Entries entries) : m_entriesAtOnce(entries == Entries::AtOnce) {
    m_real = sqlite3_vfs_find(nullptr);
    PowerLossShim::self = this;
    sqlite3_vfs& v = PowerLossShim::vfs;
    v = *m_real; // everything but files passes through
    v.szOsFile = int(PowerLossShim::RealOffset) + m_real->szOsFile;
    v.zName = "plinkard-powerloss";
    v.pNext = nullptr;
    v.pAppData = nullptr;
    v.xOpen = &PowerLossShim::open;
    v.xDelete = &PowerLossShim::remove;
    // The rest take the VFS they belong to and read its own data.
    v.xAccess = [](sqlite3_vfs*, const char* n, int f, int* out) {
        return PowerLossShim::real()->xAccess(PowerLossShim::real(), n, f, out);
    };
    v.xFullPathname = [](sqlite3_vfs*, const char* n, int size, char* out) {
        return PowerLossShim::real()->xFullPathname(PowerLossShim::real(), n, size, out);
    };
    v.xDlOpen = [](sqlite3_vfs*, const char* n) {
        return PowerLossShim::real()->xDlOpen(PowerLossShim::real(), n);
    };
    v.xDlError = [](sqlite3_vfs*, int n, char* out) {
        PowerLossShim::real()->xDlError(PowerLossShim::real(), n, out);
    };
    v.xDlSym = [](sqlite3_vfs*, void* h, const char* s) {
        return PowerLossShim::real()->xDlSym(PowerLossShim::real(), h, s);
    };
    v.xDlClose = [](sqlite3_vfs*, void* h) {
        PowerLossShim::real()->xDlClose(PowerLossShim::real(), h);
    };
    v.xRandomness = [](sqlite3_vfs*, int n, char* out) {
        return PowerLossShim::real()->xRandomness(PowerLossShim::real(), n, out);
    };
    v.xSleep = [](sqlite3_vfs*, int us) {
        return PowerLossShim::real()->xSleep(PowerLossShim::real(), us);
    };
    v.xCurrentTime = [](sqlite3_vfs*, double* t) {
        return PowerLossShim::real()->xCurrentTime(PowerLossShim::real(), t);
    };
    v.xGetLastError = [](sqlite3_vfs*, int n, char* out) {
        return PowerLossShim::real()->xGetLastError(PowerLossShim::real(), n, out);
    };
    v.xCurrentTimeInt64 = [](sqlite3_vfs*, sqlite3_int64* t) {
        return PowerLossShim::real()->xCurrentTimeInt64(PowerLossShim::real(), t);
    };
    v.xSetSystemCall = [](sqlite3_vfs*, const char* n, sqlite3_syscall_ptr p) {
        return PowerLossShim::real()->xSetSystemCall(PowerLossShim::real(), n, p);
    };
    v.xGetSystemCall = [](sqlite3_vfs*, const char* n) {
        return PowerLossShim::real()->xGetSystemCall(PowerLossShim::real(), n);
    };
    v.xNextSystemCall = [](sqlite3_vfs*, const char* n) {
        return PowerLossShim::real()->xNextSystemCall(PowerLossShim::real(), n);
    };
    sqlite3_vfs_register(&v, 1);
}

PowerLossVfs::~PowerLossVfs() {
    sqlite3_vfs_unregister(&PowerLossShim::vfs);
    sqlite3_vfs_register(m_real, 1);
    PowerLossShim::self = nullptr;
}

QByteArray PowerLossVfs::contentsOnDisk(const std::string& path, const FileState& state) {
    QFile f(QFile::decodeName(path.c_str()));
    QByteArray data = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    for (auto it = state.unsynced.rbegin(); it != state.unsynced.rend(); ++it) {
        const qint64 end = it->offset + it->old.size();
        if (data.size() < end)
            data.resize(end, '\0');
        std::memcpy(data.data() + it->offset, it->old.constData(), size_t(it->old.size()));
    }
    data.resize(state.sizeOnDisk, '\0');
    return data;
}

void PowerLossVfs::folderSynced(const std::string& folder) {
    for (auto& [path, st] : m_files) {
        if (folderOf(path) != folder)
            continue;
        st.ghost.reset();
        if (st.exists)
            st.entryOnDisk = true;
    }
}

bool PowerLossVfs::LeaveDiskImage(Cut cut, unsigned seed) {
    std::mt19937 random(seed);
    bool ok = true;
    for (auto& [path, st] : m_files) {
        if (st.exists && st.entryOnDisk) {
            QByteArray data = contentsOnDisk(path, st);
            if (cut == Cut::GarbleLastSector && st.lastOffset >= 0) {
                const qint64 end = st.lastOffset + st.lastLength;
                const qint64 from = std::max(st.lastOffset, (end - 1) / SectorSize * SectorSize);
                if (data.size() < end)
                    data.resize(end, '\0');
                for (qint64 i = from; i < end; ++i)
                    data[i] = char(random() & 0xff);
            }
            ok = writeFile(path, data) && ok;
        } else if (st.ghost) {
            ++m_resurrected;
            ok = writeFile(path, *st.ghost) && ok;
        } else if (st.exists) {
            ok = QFile::remove(QFile::decodeName(path.c_str())) && ok;
        }
    }
    m_files.clear();
    return ok;
}

} // namespace plinkard::test
