#include "scanner.h"

#include "addsong.h"
#include "catalog.h"
#include "error.h"
#include "utf8.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

namespace plinkard {
namespace {

// A listed name as shown and recorded, and the bytes the file system gave.
// Names that are not valid UTF-8 do not survive decoding, so paths are built
// from the bytes.
struct Entry {
    QString name;
    QByteArray raw;
};
using EntryList = std::vector<Entry>;

struct FolderId {
    dev_t dev;
    ino_t ino;
    bool operator==(const FolderId&) const = default;
};
// The folders being scanned, from the top folder down to the current one.
using FolderChain = std::vector<FolderId>;

enum class Kind { Files, Folders };

// A run of separators reads as one, so a root folder's "//x" is "/x".
QByteArray collapseSeparators(const QByteArray& path) {
    QByteArray out;
    out.reserve(path.size());
    for (const char c : path) {
        if (c != '/' || !out.endsWith('/'))
            out.append(c);
    }
    return out;
}

QString shownPath(const QByteArray& path) {
    return QDir::toNativeSeparators(FromUtf8(collapseSeparators(path)));
}

[[noreturn]] void throwListingError(const QByteArray& path, int error) {
    throw Error(QStringLiteral("Cannot list the folder \"%1\": %2")
                    .arg(shownPath(path), QString::fromLocal8Bit(std::strerror(error))));
}

bool inChain(const FolderChain& chain, const FolderId& id) {
    return std::find(chain.begin(), chain.end(), id) != chain.end();
}

// Name order ignoring case, as the listing of the original platform gives;
// the exact name and then the bytes break ties so the order is total.
bool byName(const Entry& a, const Entry& b) {
    if (const int c = QString::compare(a.name, b.name, Qt::CaseInsensitive))
        return c < 0;
    if (const int c = QString::compare(a.name, b.name, Qt::CaseSensitive))
        return c < 0;
    return a.raw < b.raw;
}

// Appends to out the plain files of path whose names match pattern (when
// kind is Files), or its subfolders, in name order, and returns the folder's own identity. Hidden
// entries (a leading ".", which also drops "." and "..") and system entries
// (sockets, FIFOs, devices, broken links) are left out. A link counts as what
// it leads to; a link to a folder in scanning (a cycle) is left out.
FolderId listFolder(const QByteArray& path, Kind kind, const QRegularExpression* pattern,
                    const FolderChain& scanning, EntryList& out) {
    // Writes wait no longer than the commit deadline for a slow or long
    // listing: checked before the folder is opened and every few hundred
    // entries.
    constexpr std::size_t EntriesBetweenCommitChecks = 256;
    CatalogDb.CommitIfDue();
    const QByteArray native = collapseSeparators(path);
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(native.constData()), &closedir);
    if (!dir)
        throwListingError(native, errno);
    struct stat self {};
    if (fstat(dirfd(dir.get()), &self) != 0)
        throwListingError(native, errno);

    const auto first = out.size();
    for (std::size_t read = 1;; ++read) {
        if (read % EntriesBetweenCommitChecks == 0)
            CatalogDb.CommitIfDue();
        if (ListingEntryHook)
            ListingEntryHook();
        errno = 0;
        const dirent* e = readdir(dir.get());
        if (!e) {
            if (errno != 0)
                throwListingError(native, errno);
            break;
        }
        if (e->d_name[0] == '.')
            continue;
        // The listing tells the type of most entries; only links and file
        // systems that do not report types need one look at the entry.
        bool isFile = e->d_type == DT_REG;
        bool isFolder = e->d_type == DT_DIR;
        if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
            struct stat st {};
            if (fstatat(dirfd(dir.get()), e->d_name, &st, 0) != 0)
                continue; // a broken link, or gone since it was listed
            isFile = S_ISREG(st.st_mode);
            isFolder = S_ISDIR(st.st_mode) && !inChain(scanning, {st.st_dev, st.st_ino});
        }
        if (kind == Kind::Files ? !isFile : !isFolder)
            continue;
        Entry entry{{}, QByteArray(e->d_name)};
        entry.name = FromUtf8(entry.raw);
        if (kind == Kind::Files && !pattern->match(entry.name).hasMatch())
            continue;
        out.push_back(std::move(entry));
    }
    std::sort(out.begin() + static_cast<std::ptrdiff_t>(first), out.end(), byName);
    return {self.st_dev, self.st_ino};
}

const QRegularExpression& mp3Pattern() {
    static const QRegularExpression pattern =
        QRegularExpression::fromWildcard(u"*.mp3", Qt::CaseInsensitive);
    return pattern;
}

// Runs one step of a folder's subfolder loop, where a failure skips only that
// step. A failure of the catalogue itself ends the whole scan: going on would
// fail every later write and still end as a success.
template <class Step> void tolerate(Step&& step) {
    try {
        step();
    } catch (const DbError& e) {
        if (e.isCatalogFailure())
            throw;
    } catch (const Error&) {
    }
}

// Pops the current folder off the chain when its scan ends, however it ends.
struct ChainEntry {
    ChainEntry(FolderChain& c, const FolderId& id) : chain(c) { chain.push_back(id); }
    ~ChainEntry() { chain.pop_back(); }
    ChainEntry(const ChainEntry&) = delete;
    ChainEntry& operator=(const ChainEntry&) = delete;
    FolderChain& chain;
};

// The folder whose files are being recorded, as listed.
QByteArray recordingFolder;

// One folder of the walk. The lists live on the heap and the frame stays
// small, so deep trees do not exhaust the stack.
void scanFolder(const QString& cdName, const QByteArray& path, FolderChain& chain) {
    EntryList files;
    const FolderId self = listFolder(path, Kind::Files, &mp3Pattern(), chain, files);
    // Links are weeded out by the listing; this catches a folder that comes
    // back another way (a bind mount of a folder above it).
    if (inChain(chain, self))
        throw Error(QStringLiteral("The folder \"%1\" leads back to a folder above it")
                        .arg(shownPath(path)));
    const ChainEntry current(chain, self);
    EntryList folders;
    listFolder(path, Kind::Folders, nullptr, chain, folders);

    recordingFolder = path;
    for (const Entry& file : files) {
        QString name = file.name; // the fix-up prompt's answer stays in this copy
        AddSong(name, cdName, CurrentAlbum);
    }
    // From the first subfolder on, a failing album row or a failing branch
    // is skipped and the next subfolder taken.
    for (const Entry& folder : folders) {
        CurrentAlbum = folder.name;
        tolerate([&] {
            CatalogDb.Execute(QStringLiteral("INSERT INTO Album (Album_Name) VALUES ('") +
                              FixQuotes(folder.name) + QStringLiteral("');"));
        });
        tolerate([&] { scanFolder(cdName, path + '/' + folder.raw, chain); });
    }
}

} // namespace

void (*ListingEntryHook)() = nullptr;

void ScanFolder(const QString& cdName, const QString& folder) {
    FolderChain chain;
    struct Done {
        ~Done() { recordingFolder.clear(); }
    } done;
    scanFolder(cdName, QFile::encodeName(folder), chain);
}

QString ScanningFolder() {
    return recordingFolder.isEmpty() ? QString() : shownPath(recordingFolder);
}

QStringList& GetFiles(const QString& folder, const QString& pattern, QStringList& list) {
    EntryList entries;
    // Compiling a pattern costs more than listing a small folder: keep the
    // last one. A plain static: the core runs on one thread (catalog.h).
    static std::optional<std::pair<QString, QRegularExpression>> last;
    if (!last || last->first != pattern)
        last.emplace(pattern, QRegularExpression::fromWildcard(pattern, Qt::CaseInsensitive));
    listFolder(QFile::encodeName(folder), Kind::Files, &last->second, {}, entries);
    for (const Entry& e : entries)
        list.append(e.name);
    return list;
}

QStringList& GetSubFolders(const QString& folder, QStringList& list) {
    EntryList entries;
    listFolder(QFile::encodeName(folder), Kind::Folders, nullptr, {}, entries);
    for (const Entry& e : entries)
        list.append(e.name);
    return list;
}

} // namespace plinkard
