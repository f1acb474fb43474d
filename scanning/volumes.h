// The volumes mounted now, who they are (label, file-system UUID), and the
// rules that find a CD's folder again on them.
#pragma once

#include "cddetails.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace plinkard {

// A mounted volume as the system shows it now.
struct MountedVolume {
    QString mountPoint; // absolute, without a trailing "/" but for the root
    QByteArray device;  // "/dev/sdb1", or what the mount table names ("tmpfs")
    QString fileSystem; // "ext4", "iso9660", ...
    QString label;      // empty where it has none or none could be read
    QString uuid;       // the file system's UUID; likewise
    std::optional<qint64> capacity = std::nullopt;  // bytes
    std::optional<qint64> available = std::nullopt; // bytes this user may still write
};

// Where the program reads the mounted volumes: the system's own
// (SystemVolumes) unless a test has put another in place (ScopedVolumes).
class Volumes {
public:
    virtual ~Volumes() = default;
    // Every volume mounted now.
    virtual std::vector<MountedVolume> Mounted() const = 0;
    // Whether path names a folder now (a name read as Windows-1252 found as
    // the walk finds it).
    virtual bool FolderExists(const QString& path) const;
    // The volume that holds path: the mounted one whose mount point is the
    // longest that path lies below; none when path is not absolute or no
    // volume holds it.
    virtual std::optional<MountedVolume> VolumeOf(const QString& path) const;
};

// The system's volumes: the mount table through QStorageInfo; the label and
// UUID from udev's /dev/disk/by-label and /dev/disk/by-uuid links that lead
// to the volume's device, where they exist, else read from the device by
// libblkid where the device can be read; else empty.
const Volumes& SystemVolumes();
// The volumes in use now.
const Volumes& CurrentVolumes();

// Puts volumes in place of the system's for its lifetime (tests).
class ScopedVolumes {
public:
    explicit ScopedVolumes(const Volumes& volumes);
    ~ScopedVolumes();
    ScopedVolumes(const ScopedVolumes&) = delete;
    ScopedVolumes& operator=(const ScopedVolumes&) = delete;

private:
    const Volumes* m_previous;
};

// The label and UUID of the file system on device (a block device or an
// image file), through udev's links or libblkid as SystemVolumes reads them;
// empty where unknown.
struct VolumeIdentity {
    QString label;
    QString uuid;
};
VolumeIdentity IdentifyDevice(const QByteArray& device);

// Where a folder about to be imported lies: the folder (absolute, cleaned),
// the volume that holds it now and the folder's place below its mount point
// ("" for the mount point itself), for the CD's details.
CdOrigin OriginOf(const QString& folder, const Volumes& volumes = CurrentVolumes());

// Where a CD's folder is reachable now, or why not.
struct Reach {
    std::optional<QString> folder; // the folder as it is reachable now
    QString why;                   // without a folder: a sentence that says why
};

// The rules: a CD is reachable now when its recorded folder exists on a
// volume with the recorded UUID (where none was recorded: the recorded
// label; an empty label never matches), or when a mounted volume has that
// UUID (or label) and the folder's recorded place below its mount point
// exists there. A CD recorded on a volume with neither UUID nor label is
// reachable when its recorded folder exists. Not reachable: a CD without
// details, one whose songs came from more than one folder, and one whose
// volume is not mounted now (why names the volume to insert).
Reach ReachCd(const std::optional<CdDetails>& details, const QString& cdName,
              const Volumes& volumes = CurrentVolumes());

// "the volume labelled "X" (UUID ...)" as a message names the volume to
// insert; "the volume that held "F"" where it had neither.
QString VolumeToInsert(const CdDetails& details);

// Whether a stored Path stays inside its CD's folder: relative, without a
// "." or ".." name or an empty one. Another program may have stored any.
bool IsSafeSongPath(const QString& path);

// The file of a song now: its CD's folder as reachable now joined with its
// Path; none for a song without a Path. Throws Error for a Path that would
// lead outside the folder (IsSafeSongPath), naming the song's CD.
std::optional<QString> SongFile(const QString& reachableFolder, const std::optional<QString>& path,
                                const QString& cdName);

// The files of listed songs now: each CD's reach is found once, with the
// mounted volumes read once, while the object lives.
class SongFiles {
public:
    explicit SongFiles(const Volumes& volumes = CurrentVolumes());
    ~SongFiles();
    SongFiles(const SongFiles&) = delete;
    SongFiles& operator=(const SongFiles&) = delete;
    // Where the CD cdName is reachable now, or why not.
    const Reach& ReachOf(const QString& cdName);
    // The file of a song of the CD cdName with path, now; none where the CD
    // is not reachable, the song has no Path, or its Path would lead outside
    // the CD's folder.
    std::optional<QString> File(const QString& cdName, const std::optional<QString>& path);

private:
    class Snapshot;
    std::unique_ptr<Snapshot> m_volumes;
    std::map<QString, Reach> m_reach;
};

} // namespace plinkard
