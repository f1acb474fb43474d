#include "scanner.h"

#include "addsong.h"
#include "catalog.h"
#include "derivedtexts.h"
#include "error.h"
#include "tagreader.h"
#include "utf8.h"
#include "volumes.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace plinkard {

void ScanReport::Skipped(const SkippedBranch&) {}
void ScanReport::FileNotRecorded(const QString&, const QString&) {}
void ScanReport::FileSkipped(const SkippedFile&) {}
void ScanReport::SystemEntrySkipped(const SkippedFile&) {}
void ScanReport::OddNameRecorded(NameRecording, const QString&, const QString&) {}
void ScanReport::ReadAsWindows1252(const QString&) {}
void ScanReport::Reading(const QString&) {}
void ScanReport::Progress(qint64) {}
bool ScanReport::StopRequested() {
    return false;
}

QString SkippedFile::Text() const {
    return u"the file \"%1\" in the folder \"%2\": %3"_s.arg(file, folder, reason);
}

namespace {

// In the order of OddNames.
const QStringList policyNames{u"ask"_s,  u"skip-folder"_s, u"skip-file"_s,
                              u"keep"_s, u"dash"_s,        u"tags"_s};

} // namespace

QStringList OddNamesPolicyNames() {
    return policyNames;
}

std::optional<OddNames> OddNamesPolicy(QStringView name) {
    const qsizetype at = policyNames.indexOf(name);
    if (at < 0)
        return std::nullopt;
    return OddNames(at);
}

const QStringList& KnownAudioExtensions() {
    static const QStringList known{u"mp3"_s, u"ogg"_s, u"flac"_s, u"m4a"_s, u"opus"_s};
    return known;
}

QString SkippedBranch::Text() const {
    return (file.isEmpty() ? u"the folder \"%1\" and the folders below it: %2"_s
                           : u"the rest of the folder \"%1\" and the folders below it: %2"_s)
        .arg(folder, reason);
}

namespace {

// A listed name as shown and recorded, and the bytes the file system gave.
// Folders are opened by their bytes, which need not be UTF-8.
struct Entry {
    QString name;
    QByteArray raw;
    bool windows1252 = false;        // the name was read as Windows-1252 (utf8.h)
    bool hidden = false;             // a hidden folder, listed only to be reported
    std::optional<qint64> size = {}; // a file's size, when the listing was asked for sizes
};
using EntryList = std::vector<Entry>;

struct FolderId {
    dev_t dev;
    ino_t ino;
    auto operator<=>(const FolderId&) const = default;
};
// The folders being scanned, from the top folder down to the current one.
using FolderChain = std::set<FolderId>;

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

// Each name of the path decoded on its own, as the listing decodes it.
QString shownPath(const QByteArray& path) {
    QString shown;
    const QByteArray collapsed = collapseSeparators(path);
    for (qsizetype start = 0; start <= collapsed.size();) {
        qsizetype end = collapsed.indexOf('/', start);
        if (end < 0)
            end = collapsed.size();
        if (start > 0)
            shown += u'/';
        shown += FromFileSystemName(QByteArrayView(collapsed).sliced(start, end - start)).text;
        start = end + 1;
    }
    return QDir::toNativeSeparators(shown);
}

bool exists(const QByteArray& path) {
    struct stat st {};
    return lstat(path.constData(), &st) == 0;
}

// The bytes of a path given as text: each name in UTF-8, or, where no entry
// has that name, in Windows-1252 when an entry has that one, so that a name
// the listing read as Windows-1252 leads back to its entry.
QByteArray pathBytes(const QString& path) {
    const QByteArray utf8 = QFile::encodeName(path);
    if (exists(utf8))
        return utf8;
    QByteArray out;
    const QStringList names = path.split(u'/');
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (i > 0)
            out += '/';
        const QByteArray name = QFile::encodeName(names[i]);
        if (i == 0 || exists(out + name)) {
            out += name;
            continue;
        }
        const std::optional<QByteArray> legacy = ToWindows1252(names[i]);
        out += legacy && exists(out + *legacy) ? *legacy : name;
    }
    return out;
}

QString systemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// A folder that cannot be opened or read.
class ListingError : public Error {
public:
    ListingError(const QByteArray& path, int error)
        : Error(u"Cannot list the folder \"%1\": %2"_s.arg(shownPath(path), systemReason(error))),
          reason(u"it cannot be listed (%1)."_s.arg(systemReason(error))) {}
    QString reason; // without the folder, for a skipped branch
};

// An open folder, closed when it goes out of scope.
class FolderHandle {
public:
    // Opens name relative to the open folder at, or the path itself when at
    // is AT_FDCWD. Relative opening keeps every path short, however deep the
    // tree.
    FolderHandle(int at, const QByteArray& name, const QByteArray& shown)
        : m_fd(openat(at, name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (m_fd < 0)
            throw ListingError(shown, errno);
    }
    ~FolderHandle() { ::close(m_fd); }
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

bool inChain(const FolderChain& chain, const FolderId& id) {
    return chain.count(id) > 0;
}

bool byName(const Entry& a, const Entry& b) {
    if (const int c = CompareNames(a.name, b.name))
        return c < 0;
    // Different bytes that decode alike (invalid UTF-8).
    return a.raw < b.raw;
}

// A system entry whose name matches the pattern: why it is no file.
struct SystemEntry {
    Entry entry;
    QString reason;
};

struct Listing {
    EntryList files;                        // plain files that match the pattern
    EntryList folders;                      // subfolders, links to folders in the chain left out
    std::vector<SystemEntry> systemEntries; // named like the files, but none
};

// Why an entry of this type (a stat mode's, or a listing's d_type) is no
// file; empty for a file or folder.
QString notAFile(unsigned type) {
    switch (type) {
    case DT_FIFO:
        return u"it is a named pipe (FIFO), not a file."_s;
    case DT_CHR:
    case DT_BLK:
        return u"it is a device, not a file."_s;
    case DT_SOCK:
        return u"it is a socket, not a file."_s;
    default:
        return {};
    }
}

unsigned typeOfMode(mode_t mode) {
    return S_ISFIFO(mode)   ? DT_FIFO
           : S_ISCHR(mode)  ? DT_CHR
           : S_ISBLK(mode)  ? DT_BLK
           : S_ISSOCK(mode) ? DT_SOCK
           : S_ISDIR(mode)  ? DT_DIR
                            : DT_REG;
}

enum class Hidden { LeftOut, Listed };

// Lists the open folder once: the plain files whose names match pattern
// (none when pattern is null), with their sizes when sizes is set, and the
// subfolders, each in name order.
// Hidden entries (a leading ".") and system entries (sockets, FIFOs, devices,
// broken links) are left out, but for hidden folders when hidden is Listed:
// they come marked, for a scan to report, and so do the system entries whose
// names match pattern, each with why it is no file. "." and ".." are never
// listed. A link counts as what it leads to; a link to a folder in scanning
// (a cycle) is left out. tick runs now and then during a long listing.
template <class Tick>
Listing listFolder(const FolderHandle& folder, const QByteArray& path,
                   const QRegularExpression* pattern, bool wantFolders, Hidden hidden,
                   const FolderChain& scanning, bool sizes, Tick&& tick) {
    // Writes wait no longer than the commit deadline for a slow or long
    // listing: checked before the folder is read and every few hundred
    // entries.
    constexpr unsigned EntriesBetweenChecks = 256;
    CatalogDb.CommitIfDue();
    // The listing gets a handle of its own, so the folder's stays open for
    // its subfolders after the listing is closed.
    const int copy = fcntl(folder.fd(), F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        throw ListingError(path, errno);
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(fdopendir(copy), &closedir);
    if (!dir) {
        const int error = errno;
        ::close(copy);
        throw ListingError(path, error);
    }
    rewinddir(dir.get());

    Listing out;
    for (unsigned seen = 1;; ++seen) {
        if (seen % EntriesBetweenChecks == 0) {
            CatalogDb.CommitIfDue();
            tick();
        }
        errno = 0;
        const dirent* e = readdir(dir.get());
        if (!e) {
            if (errno != 0)
                throw ListingError(path, errno);
            break;
        }
        const bool isHidden = e->d_name[0] == '.';
        if (isHidden && (hidden == Hidden::LeftOut || !wantFolders ||
                         qstrcmp(e->d_name, ".") == 0 || qstrcmp(e->d_name, "..") == 0))
            continue;
        // The listing tells the type of most entries; only links and file
        // systems that do not report types need one look at the entry.
        bool isFile = e->d_type == DT_REG;
        bool isFolder = e->d_type == DT_DIR;
        QString whyNoFile = notAFile(e->d_type);
        struct stat st {};
        bool looked = false;
        if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
            if (fstatat(dirfd(dir.get()), e->d_name, &st, 0) != 0) {
                // A broken link, or gone since it was listed.
                const int error = errno;
                if (fstatat(dirfd(dir.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
                    !S_ISLNK(st.st_mode))
                    continue;
                whyNoFile =
                    error == ENOENT
                        ? u"it is a link that leads to nothing."_s
                        : u"it is a link that cannot be followed (%1)."_s.arg(systemReason(error));
            } else {
                looked = true;
                isFile = S_ISREG(st.st_mode);
                isFolder = S_ISDIR(st.st_mode) && !inChain(scanning, {st.st_dev, st.st_ino});
                whyNoFile = notAFile(typeOfMode(st.st_mode));
            }
        }
        if (isHidden && !isFolder)
            continue;
        const bool systemEntry = !whyNoFile.isEmpty() && pattern && hidden == Hidden::Listed;
        if (!(isFile && pattern) && !(isFolder && wantFolders) && !systemEntry)
            continue;
        Entry entry{{}, QByteArray(e->d_name)};
        FileName decoded = FromFileSystemName(entry.raw);
        entry.name = std::move(decoded.text);
        entry.windows1252 = decoded.windows1252;
        entry.hidden = isHidden;
        if (systemEntry) {
            if (pattern->match(entry.name).hasMatch())
                out.systemEntries.push_back({std::move(entry), std::move(whyNoFile)});
        } else if (isFolder) {
            out.folders.push_back(std::move(entry));
        } else if (pattern->match(entry.name).hasMatch()) {
            // The size the entry's inode holds (of the file a link leads
            // to); the file itself is not opened. One that is gone or cannot
            // be looked at is recorded without a size.
            if (sizes && (looked || fstatat(dirfd(dir.get()), e->d_name, &st, 0) == 0))
                entry.size = qint64(st.st_size);
            out.files.push_back(std::move(entry));
        }
    }
    std::sort(out.files.begin(), out.files.end(), byName);
    std::sort(out.folders.begin(), out.folders.end(), byName);
    std::sort(out.systemEntries.begin(), out.systemEntries.end(),
              [](const SystemEntry& a, const SystemEntry& b) { return byName(a.entry, b.entry); });
    return out;
}

FolderId identity(const FolderHandle& folder, const QByteArray& path) {
    struct stat self {};
    if (fstat(folder.fd(), &self) != 0)
        throw ListingError(path, errno);
    return {self.st_dev, self.st_ino};
}

const QRegularExpression& mp3Pattern() {
    static const QRegularExpression pattern =
        QRegularExpression::fromWildcard(u"*.mp3", Qt::CaseInsensitive);
    return pattern;
}

// The names ending in a dot and one of extensions, letter case ignored; the
// *.mp3 pattern for mp3 alone. Throws for an extension the scan does not
// know.
QRegularExpression filePattern(const QStringList& extensions) {
    QStringList alternatives;
    for (const QString& extension : extensions) {
        const QString lower = extension.toLower();
        if (!KnownAudioExtensions().contains(lower))
            throw Error(u"Cannot import files with the extension \"%1\": only %2 are known."_s.arg(
                extension, KnownAudioExtensions().join(u", "_s)));
        if (!alternatives.contains(lower))
            alternatives << lower;
    }
    if (alternatives.isEmpty())
        throw Error(u"Cannot import: no file extension was given."_s);
    if (alternatives == QStringList{u"mp3"_s})
        return mp3Pattern();
    return QRegularExpression(u"\\A[^/]*\\.(?:%1)\\z"_s.arg(alternatives.join(u'|')),
                              QRegularExpression::CaseInsensitiveOption);
}

// The length of a listed name's extension with its dot: what the title
// loses. The pattern matched, so the name has a dot and one of the known
// extensions after its last one.
int extensionLength(const QString& name) {
    return int(name.size() - name.lastIndexOf(u'.'));
}

// The name without its extension.
QString stem(const QString& name) {
    return name.left(name.lastIndexOf(u'.'));
}

// "Artist - Title": split at the first " - ", both parts trimmed of blanks.
std::optional<SongNameParts> splitAtDash(const QString& stem) {
    const qsizetype dash = stem.indexOf(u" - "_s);
    if (dash < 0)
        return std::nullopt;
    const auto trimmed = [](QStringView s) {
        while (s.startsWith(u' '))
            s = s.mid(1);
        while (s.endsWith(u' '))
            s.chop(1);
        return s.toString();
    };
    return SongNameParts{trimmed(QStringView(stem).left(dash)),
                         trimmed(QStringView(stem).mid(dash + 3))};
}

// What ends the whole scan rather than one branch: a failure of the
// catalogue itself (going on would fail every later write, or build on rows
// the engine undid, and still end as a success), and the caller's stop.
bool endsScan(const Error& e) {
    if (dynamic_cast<const ScanStopped*>(&e))
        return true;
    const auto* db = dynamic_cast<const DbError*>(&e);
    return db && db->isCatalogFailure();
}

// A file of the folder that failed to record: the failure's message, naming
// the file where the failure itself does not (a row the catalogue refused),
// and in the top folder what the import gave up.
class FileFailure : public Error {
public:
    FileFailure(const QString& why, const QString& folder, const QString& name, bool top)
        : Error(top ? u"%1 It is in the folder \"%2\", the folder being imported, so the import "
                      u"ended at this file: the rest of that folder and all of its subfolders "
                      u"were skipped."_s.arg(why, folder)
                    : why),
          reason(why), file(name) {}
    static QString reasonFor(const Error& cause, const QString& name) {
        if (cause.message().contains(u'"' + name + u'"'))
            return cause.message();
        return u"The file \"%1\" was not recorded: %2"_s.arg(name, cause.message());
    }
    QString reason;
    QString file;
};

// The walk keeps at most this many folders open (the deepest ones being
// read, and the top): a folder above them is opened again, by its names
// from the nearest open one, when its next subfolder is taken. So a chain of
// folders of any depth takes a few handles, never the process's limit.
constexpr size_t MaxOpenFolders = 64;

class Scan {
public:
    Scan(const QString& cdName, ScanReport& report, const ScanOptions& options)
        : m_cdName(cdName), m_report(report), m_options(options),
          m_pattern(filePattern(options.extensions)),
          m_tags(options.tagReader ? *options.tagReader : TagLibReader()),
          m_insertAlbum(u"INSERT INTO %1 (Album_Name) VALUES (?)"_s.arg(options.tables.album)) {}

    // Walks the tree below path, depth first, each folder's files before
    // its subfolders, the subfolders in name order. The folders being read
    // are a stack on the heap, not calls on the call stack, so no depth of
    // tree exhausts the stack; their paths are one text that grows and
    // shrinks with it.
    void walk(const QByteArray& path) {
        m_path = path;
        m_shown = shownPath(path);
        m_place.clear();
        enter(AT_FDCWD, collapseSeparators(path), true); // a failure here ends the scan
        while (!m_frames.empty()) {
            Frame& current = m_frames.back();
            if (current.next == current.folders.size()) {
                leave();
                if (!m_frames.empty())
                    m_report.Reading(m_shown);
                continue;
            }
            // From the first subfolder on, a failing album row or a failing
            // branch is skipped and the next subfolder taken.
            const Entry sub = std::move(current.folders[current.next++]);
            stopIfAsked();
            const qsizetype pathAbove = m_path.size(), shownAbove = m_shown.size(),
                            placeAbove = m_place.size();
            m_path += '/' + sub.raw;
            m_shown += withSeparator(sub.name);
            m_place = below(m_place, sub.name);
            const auto above = [&] {
                m_path.truncate(pathAbove);
                m_shown.truncate(shownAbove);
                m_place.truncate(placeAbove);
            };
            if (sub.hidden) {
                m_report.Skipped(
                    {m_shown, {}, u"it is hidden (its name starts with \".\")."_s, true});
                above();
                continue;
            }
            if (sub.windows1252)
                m_report.ReadAsWindows1252(m_shown);
            CurrentAlbum = sub.name;
            // A walk whose songs are only told (ImportTables::recorded)
            // writes no album row.
            if (!m_options.tables.recorded) {
                try {
                    // A bound value: the statement is prepared once for the
                    // whole walk rather than once per folder.
                    CatalogDb.Execute(m_insertAlbum, {sub.name});
                } catch (const Error& e) {
                    // A refused album row: the folder's songs are linked to
                    // an older album of that name, and where there is none,
                    // the first of them fails and skips the folder.
                    if (endsScan(e))
                        throw;
                }
            }
            try {
                enter(openFolder(m_frames.size() - 1), sub.raw, false);
            } catch (const Error& e) {
                if (endsScan(e))
                    throw;
                m_report.Skipped(skipped(e, m_shown));
                above();
                m_report.Reading(m_shown);
            }
        }
    }

private:
    // A folder being read: its entry, its subfolders still to take, and its
    // handle while it is one of the open ones.
    struct Frame {
        QByteArray name; // relative to the folder above; the top's: its path
        FolderId id;
        std::unique_ptr<FolderHandle> handle;
        EntryList folders;
        size_t next = 0;
        // m_path's, m_shown's and m_place's length with it
        qsizetype pathEnd = 0, shownEnd = 0, placeEnd = 0;
    };

    // Opens the folder name below the open folder parent, m_path and
    // m_shown already naming it, records its files and makes it the
    // current folder. Fails, leaving the walk as it was, when it cannot be
    // listed, leads back to a folder above it, or a file of it fails.
    void enter(int parent, const QByteArray& name, bool top) {
        m_report.Reading(m_shown);
        stopIfAsked();
        auto handle = std::make_unique<FolderHandle>(parent, name, m_path);
        const FolderId self = identity(*handle, m_path);
        // Links are weeded out by the listing; this catches a folder that
        // comes back another way (a bind mount of a folder above it).
        if (inChain(m_chain, self))
            throw Error(u"The folder \"%1\" leads back to a folder above it"_s.arg(m_shown));
        m_chain.insert(self);
        auto leaveChain = qScopeGuard([&] { m_chain.erase(self); });
        Listing listing = listFolder(*handle, m_path, &m_pattern, true, Hidden::Listed, m_chain,
                                     m_options.fileSizes, [this] { tick(); });
        for (const SystemEntry& entry : listing.systemEntries)
            m_report.SystemEntrySkipped({m_shown, entry.entry.name, entry.reason});
        for (const Entry& file : listing.files) {
            stopIfAsked();
            if (file.windows1252)
                m_report.ReadAsWindows1252(m_shown + withSeparator(file.name));
            QString fileName = file.name; // the fix-up prompt's answer stays in this copy
            try {
                if (!record(*handle, m_shown, file, fileName, below(m_place, file.name)))
                    continue;
            } catch (const Error& e) {
                if (endsScan(e))
                    throw;
                // A stop asked for at the prompt (Ctrl+C) cancels it: the
                // file was not given up, the import was stopped.
                stopIfAsked();
                m_report.FileNotRecorded(m_shown, file.name);
                throw FileFailure(FileFailure::reasonFor(e, file.name), m_shown, file.name, top);
            }
            m_report.Progress(++m_songs);
        }
        leaveChain.dismiss();
        m_frames.push_back({name, self, std::move(handle), std::move(listing.folders), 0,
                            m_path.size(), m_shown.size(), m_place.size()});
        // The folder that is now the open one farthest above is closed.
        if (m_frames.size() > MaxOpenFolders)
            m_frames[m_frames.size() - MaxOpenFolders].handle.reset();
    }

    // A name below the current folder, as its path shows it goes on.
    QString withSeparator(const QString& name) const {
        return m_shown.endsWith(QDir::separator()) ? name : QDir::separator() + name;
    }

    // Ends the current folder.
    void leave() {
        m_chain.erase(m_frames.back().id);
        m_frames.pop_back();
        m_path.truncate(m_frames.empty() ? 0 : m_frames.back().pathEnd);
        m_shown.truncate(m_frames.empty() ? 0 : m_frames.back().shownEnd);
        m_place.truncate(m_frames.empty() ? 0 : m_frames.back().placeEnd);
    }

    // The handle of the folder at depth, opened again when it was closed:
    // name by name from the nearest open folder above it, each checked to
    // be the folder that was read there.
    int openFolder(size_t depth) {
        size_t open = depth;
        while (!m_frames[open].handle) // the top's is never closed
            --open;
        for (size_t i = open + 1; i <= depth; ++i) {
            Frame& f = m_frames[i];
            const QByteArray path = m_path.left(f.pathEnd);
            auto handle =
                std::make_unique<FolderHandle>(m_frames[i - 1].handle->fd(), f.name, path);
            if (identity(*handle, path) != f.id)
                throw Error(u"The folder \"%1\" was moved or replaced while it was imported."_s.arg(
                    m_shown.left(f.shownEnd)));
            f.handle = std::move(handle);
            // Only the deepest few stay open.
            if (i > open + 1 && i + MaxOpenFolders / 2 <= depth)
                m_frames[i - 1].handle.reset();
        }
        return m_frames[depth].handle->fd();
    }

    // A name below a place of the walk, as Path records it.
    static QString below(const QString& place, const QString& name) {
        return place.isEmpty() ? name : place + u'/' + name;
    }

    // Records one listed file as the options say, with its place below the
    // top folder as its Path (the name as listed, whatever the fix-up prompt
    // or the tags give as artist and title); false when it was skipped
    // alone. Fails as the split and AddSong do, and with the split's failure
    // for a name that does not fit under OddNames::SkipFolder.
    bool record(const FolderHandle& folder, const QString& shown, const Entry& file,
                QString& fileName, const QString& place) {
        const int extension = extensionLength(file.name);
        if (m_options.oddNames == OddNames::Ask) {
            RecordSong(SplitSongFileName(fileName, extension), fileName, m_cdName, CurrentAlbum,
                       file.size, m_options.tables, place);
            return true;
        }
        SongNameParts parts;
        std::optional<NameRecording> how;
        try {
            parts = SplitFittingName(fileName, extension);
        } catch (const NameDoesNotFit& misfit) {
            switch (m_options.oddNames) {
            case OddNames::Ask:
            case OddNames::SkipFolder:
                throw;
            case OddNames::SkipFile:
                m_report.FileSkipped({shown, file.name, misfit.message()});
                return false;
            case OddNames::Tags:
                parts = readTags(folder, file);
                if (!parts.title.isEmpty()) {
                    how = NameRecording::ReadFromTags;
                    break;
                }
                [[fallthrough]];
            case OddNames::Dash:
                if (std::optional<SongNameParts> dashed = splitAtDash(stem(file.name))) {
                    parts = std::move(*dashed);
                    how = NameRecording::SplitAtDash;
                    break;
                }
                [[fallthrough]];
            case OddNames::Keep:
                parts = {QString(), stem(file.name)};
                how = NameRecording::Kept;
                break;
            }
        }
        RecordSong(parts, fileName, m_cdName, CurrentAlbum, file.size, m_options.tables, place);
        if (how)
            m_report.OddNameRecorded(*how, shown, file.name);
        return true;
    }

    // The artist and title of the file's own tags, trimmed; empty where the
    // file has none or cannot be opened.
    SongNameParts readTags(const FolderHandle& folder, const Entry& file) const {
        // Not blocking: the entry may have become a FIFO since it was listed.
        const int fd =
            openat(folder.fd(), file.raw.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd < 0)
            return {};
        const auto closeFile = qScopeGuard([fd] { ::close(fd); });
        struct stat st {};
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
            return {};
        SongNameParts parts = m_tags.Read(fd, file.name);
        return {parts.artist.trimmed(), parts.title.trimmed()};
    }

    void stopIfAsked() {
        if (m_report.StopRequested())
            throw ScanStopped();
    }

    void tick() { m_report.Progress(m_songs); }

    static SkippedBranch skipped(const Error& e, const QString& shown) {
        SkippedBranch branch{shown, {}, e.message()};
        if (const auto* file = dynamic_cast<const FileFailure*>(&e)) {
            branch.file = file->file;
            branch.reason = file->reason;
        } else if (const auto* listing = dynamic_cast<const ListingError*>(&e)) {
            branch.reason = listing->reason;
        }
        return branch;
    }

    const QString& m_cdName;
    ScanReport& m_report;
    const ScanOptions& m_options;
    const QRegularExpression m_pattern;
    const TagReader& m_tags;
    const QString m_insertAlbum;
    FolderChain m_chain;
    std::vector<Frame> m_frames; // the folders being read, the top first
    QByteArray m_path;           // the current folder's path, as bytes
    QString m_shown;             // and as shown
    QString m_place;             // and as its songs' Path records it ("" for the top)
    qint64 m_songs = 0;
};

// Lists one folder given by its path, for the public listing functions.
Listing listPath(const QString& folder, const QRegularExpression* pattern, bool wantFolders) {
    const QByteArray path = collapseSeparators(pathBytes(folder));
    const FolderHandle handle(AT_FDCWD, path, path);
    return listFolder(handle, path, pattern, wantFolders, Hidden::LeftOut, {}, false, [] {});
}

} // namespace

void ScanFolder(const QString& cdName, const QString& folder, ScanReport* report,
                const ScanOptions& options) {
    ScanReport silent;
    Scan scan(cdName, report ? *report : silent, options);
    const QByteArray path = pathBytes(folder);
    // Rows written into the catalogue's own tables are logged for the search
    // index in bulk at each commit, not by the triggers row by row.
    std::optional<BulkWrites> bulk;
    if (options.tables.song == ImportTables().song && !options.tables.recorded)
        bulk.emplace(CatalogDb);
    scan.walk(path);
    if (bulk)
        bulk->End();
}

QByteArray FileSystemPath(const QString& path) {
    return pathBytes(path);
}

bool IsFolder(const QString& path) {
    struct stat st {};
    return stat(pathBytes(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

QStringList& GetFiles(const QString& folder, const QString& pattern, QStringList& list) {
    // Compiling a pattern costs more than listing a small folder: keep the
    // last one. A plain static: the core runs on one thread (catalog.h).
    static std::optional<std::pair<QString, QRegularExpression>> last;
    if (!last || last->first != pattern)
        last.emplace(pattern, QRegularExpression::fromWildcard(pattern, Qt::CaseInsensitive));
    for (const Entry& e : listPath(folder, &last->second, false).files)
        list.append(e.name);
    return list;
}

QStringList& GetSubFolders(const QString& folder, QStringList& list) {
    for (const Entry& e : listPath(folder, nullptr, true).folders)
        list.append(e.name);
    return list;
}

ReplaceOutcome ReplaceCd(const QString& cdName, const QString& folder, ScanReport* report,
                         const ConfirmFewerSongs& confirm, ScanOptions options) {
    const CdOrigin origin = OriginOf(folder);
    return ReplaceCd(
        cdName, folder,
        [&](const ImportTables& tables) {
            options.tables = tables;
            ScanFolder(cdName, folder, report, options);
        },
        confirm, origin);
}

void ImportFolder(const QString& cdName, const QString& folder, ScanReport* report,
                  const ScanOptions& options) {
    RequireWritableCatalog();
    const CdOrigin origin = OriginOf(folder);
    const qint64 before = CountCdSongs(cdName);
    const auto record = [&] {
        if (CountCdSongs(cdName) > before)
            RecordCdImport(cdName, origin, before == 0);
    };
    try {
        ScanFolder(cdName, folder, report, options);
    } catch (const Error&) {
        try {
            record();
        } catch (const Error&) {
            // The walk's failure is the one to tell.
        }
        throw;
    }
    record();
}

CdUpdate PreviewCdUpdate(const QString& cdName, const QString& folder, ScanReport* report,
                         ScanOptions options, bool forApplying) {
    // The volume's superblock may be read from its device: not for a
    // preview that is only shown.
    const std::optional<CdOrigin> origin =
        forApplying ? std::optional<CdOrigin>(OriginOf(folder)) : std::nullopt;
    return PreviewCdUpdate(
        cdName, folder,
        [&](const ImportTables& tables) {
            options.tables = tables;
            ScanFolder(cdName, folder, report, options);
        },
        origin, forApplying);
}

} // namespace plinkard
