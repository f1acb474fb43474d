#include "volumes.h"

#include "cddetails.h"
#include "error.h"
#include "scanner.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QStorageInfo>

#include <blkid.h>

#include <map>

using namespace Qt::Literals::StringLiterals;

namespace plinkard {

namespace {

const Volumes* installed = nullptr;

QString cleanAbsolute(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

bool below(const QString& path, const QString& mountPoint) {
    return mountPoint == u"/" || path == mountPoint || path.startsWith(mountPoint + u'/');
}

// The text of a udev link's name: "\x20" and the like stand for the byte.
QString udevName(const QString& name) {
    QByteArray out;
    const QByteArray bytes = QFile::encodeName(name);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        bool ok = false;
        if (bytes[i] == '\\' && i + 3 < bytes.size() && bytes[i + 1] == 'x') {
            const int c = bytes.mid(i + 2, 2).toInt(&ok, 16);
            if (ok) {
                out += char(c);
                i += 3;
                continue;
            }
        }
        out += bytes[i];
    }
    return QString::fromUtf8(out);
}

// The name in folder (/dev/disk/by-uuid, by-label) whose link leads to
// device; empty where none does.
QString linkTo(const QString& folder, const QString& device) {
    QDirIterator it(folder, QDir::Files | QDir::System);
    while (it.hasNext()) {
        const QString link = it.next();
        if (QFileInfo(link).canonicalFilePath() == device)
            return udevName(QFileInfo(link).fileName());
    }
    return {};
}

class System : public Volumes {
public:
    std::vector<MountedVolume> Mounted() const override {
        std::vector<MountedVolume> all;
        std::map<QByteArray, VolumeIdentity> known;
        for (const QStorageInfo& info : QStorageInfo::mountedVolumes()) {
            MountedVolume v = describe(info);
            const auto found = known.find(v.device);
            const VolumeIdentity id =
                found != known.end() ? found->second : known[v.device] = IdentifyDevice(v.device);
            v.label = id.label;
            v.uuid = id.uuid;
            all.push_back(std::move(v));
        }
        return all;
    }
    std::optional<MountedVolume> VolumeOf(const QString& path) const override {
        const QStorageInfo info(QFile::decodeName(FileSystemPath(path)));
        if (!info.isValid())
            return std::nullopt;
        MountedVolume v = describe(info);
        const VolumeIdentity id = IdentifyDevice(v.device);
        v.label = id.label;
        v.uuid = id.uuid;
        return v;
    }

private:
    static MountedVolume describe(const QStorageInfo& info) {
        MountedVolume v;
        v.mountPoint = info.rootPath();
        v.device = info.device();
        v.fileSystem = QString::fromLatin1(info.fileSystemType());
        if (info.isReady()) {
            v.capacity = info.bytesTotal();
            v.available = info.bytesAvailable();
        }
        return v;
    }
};

} // namespace

bool Volumes::FolderExists(const QString& path) const {
    return IsFolder(path);
}

std::optional<MountedVolume> Volumes::VolumeOf(const QString& path) const {
    if (!QDir::isAbsolutePath(path))
        return std::nullopt;
    const QString canonical = QFileInfo(path).canonicalFilePath();
    const QString clean = canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
    std::optional<MountedVolume> best;
    for (MountedVolume& v : Mounted())
        if (below(clean, v.mountPoint) && (!best || v.mountPoint.size() >= best->mountPoint.size()))
            best = std::move(v);
    return best;
}

const Volumes& SystemVolumes() {
    static const System system;
    return system;
}

const Volumes& CurrentVolumes() {
    return installed ? *installed : SystemVolumes();
}

ScopedVolumes::ScopedVolumes(const Volumes& volumes) : m_previous(installed) {
    installed = &volumes;
}

ScopedVolumes::~ScopedVolumes() {
    installed = m_previous;
}

VolumeIdentity IdentifyDevice(const QByteArray& device) {
    VolumeIdentity id;
    if (!device.startsWith('/'))
        return id; // tmpfs, a network share: no device to ask
    const QString canonical = QFileInfo(QFile::decodeName(device)).canonicalFilePath();
    if (canonical.isEmpty())
        return id;
    id.uuid = linkTo(u"/dev/disk/by-uuid"_s, canonical);
    id.label = linkTo(u"/dev/disk/by-label"_s, canonical);
    if (!id.uuid.isEmpty() && !id.label.isEmpty())
        return id;
    // Without udev's links (many containers): the device's own superblock,
    // where this user may read the device.
    blkid_probe probe = blkid_new_probe_from_filename(QFile::encodeName(canonical).constData());
    if (!probe)
        return id;
    blkid_probe_enable_superblocks(probe, 1);
    blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_LABEL | BLKID_SUBLKS_UUID);
    if (blkid_do_safeprobe(probe) == 0) {
        const char* value = nullptr;
        if (id.uuid.isEmpty() && blkid_probe_lookup_value(probe, "UUID", &value, nullptr) == 0)
            id.uuid = QString::fromUtf8(value);
        if (id.label.isEmpty() && blkid_probe_lookup_value(probe, "LABEL", &value, nullptr) == 0)
            id.label = QString::fromUtf8(value);
    }
    blkid_free_probe(probe);
    return id;
}

CdOrigin OriginOf(const QString& folder, const Volumes& volumes) {
    CdOrigin origin;
    origin.folder = cleanAbsolute(folder);
    const QString canonical = QFileInfo(origin.folder).canonicalFilePath();
    const QString real = canonical.isEmpty() ? origin.folder : canonical;
    if (const std::optional<MountedVolume> v = volumes.VolumeOf(origin.folder)) {
        origin.mountPoint = v->mountPoint;
        origin.place =
            below(real, v->mountPoint) ? QDir(v->mountPoint).relativeFilePath(real) : QString();
        if (origin.place == u".")
            origin.place.clear();
        origin.label = v->label;
        origin.uuid = v->uuid;
        origin.capacity = v->capacity;
        origin.free = v->available;
    }
    return origin;
}

QString VolumeToInsert(const CdDetails& d) {
    const QString label = d.label.value_or(QString());
    const QString uuid = d.uuid.value_or(QString());
    if (!label.isEmpty() && !uuid.isEmpty())
        return u"the volume labelled \"%1\" (UUID %2)"_s.arg(label, uuid);
    if (!uuid.isEmpty())
        return u"the volume with the UUID %1"_s.arg(uuid);
    if (!label.isEmpty())
        return u"the volume labelled \"%1\""_s.arg(label);
    return u"the volume that held \"%1\""_s.arg(
        QDir::toNativeSeparators(d.folder.value_or(QString())));
}

Reach ReachCd(const std::optional<CdDetails>& details, const QString& cdName,
              const Volumes& volumes) {
    if (!details || !details->imported)
        return {std::nullopt,
                u"The CD \"%1\" was recorded before the program kept where a CD was imported "
                u"from, so it cannot be located: replace it from its folder to record that."_s.arg(
                    cdName)};
    const CdDetails& d = *details;
    if (!d.folder || d.folder->isEmpty())
        return {std::nullopt,
                u"The songs of the CD \"%1\" came from more than one folder, so it has no single "
                u"folder to locate."_s.arg(cdName)};
    const QString uuid = d.uuid.value_or(QString());
    const QString label = d.label.value_or(QString());
    const auto same = [&](const MountedVolume& v) {
        return !uuid.isEmpty() ? v.uuid == uuid : !label.isEmpty() && v.label == label;
    };
    const QString folder = *d.folder;
    if (uuid.isEmpty() && label.isEmpty()) {
        if (volumes.FolderExists(folder))
            return {folder, {}};
    } else {
        if (volumes.FolderExists(folder))
            if (const std::optional<MountedVolume> v = volumes.VolumeOf(folder); v && same(*v))
                return {folder, {}};
        // A place another program made to lead out of the volume is not
        // followed.
        const QString place = d.place.value_or(QString());
        const bool placeInside = place.isEmpty() || IsSafeSongPath(place);
        for (const MountedVolume& v : volumes.Mounted()) {
            if (!same(v) || !placeInside)
                continue;
            const QString there = place.isEmpty()        ? v.mountPoint
                                  : v.mountPoint == u"/" ? u'/' + place
                                                         : v.mountPoint + u'/' + place;
            if (volumes.FolderExists(there))
                return {there, {}};
        }
    }
    return {std::nullopt,
            u"The CD \"%1\" is not reachable now: insert or mount %2, which held its folder "
            u"\"%3\"."_s.arg(cdName, VolumeToInsert(d), QDir::toNativeSeparators(folder))};
}

bool IsSafeSongPath(const QString& path) {
    if (path.isEmpty() || path.startsWith(u'/'))
        return false;
    for (const QStringView name : QStringView(path).split(u'/'))
        if (name.isEmpty() || name == u"." || name == u"..")
            return false;
    return true;
}

std::optional<QString> SongFile(const QString& reachableFolder, const std::optional<QString>& path,
                                const QString& cdName) {
    if (!path)
        return std::nullopt;
    if (!IsSafeSongPath(*path))
        throw Error(
            u"The path \"%1\" of a song of the CD \"%2\" leads outside the CD's folder "
            u"(another program stored it), so the song is not opened."_s.arg(*path, cdName));
    return reachableFolder == u"/" ? u'/' + *path : reachableFolder + u'/' + *path;
}

// The volumes as mounted when first asked, for the object's lifetime.
class SongFiles::Snapshot : public Volumes {
public:
    explicit Snapshot(const Volumes& volumes) : m_volumes(volumes) {}
    std::vector<MountedVolume> Mounted() const override {
        if (!m_mounted)
            m_mounted = m_volumes.Mounted();
        return *m_mounted;
    }
    bool FolderExists(const QString& path) const override { return m_volumes.FolderExists(path); }
    std::optional<MountedVolume> VolumeOf(const QString& path) const override {
        return m_volumes.VolumeOf(path);
    }

private:
    const Volumes& m_volumes;
    mutable std::optional<std::vector<MountedVolume>> m_mounted;
};

SongFiles::SongFiles(const Volumes& volumes) : m_volumes(std::make_unique<Snapshot>(volumes)) {}

SongFiles::~SongFiles() = default;

const Reach& SongFiles::ReachOf(const QString& cdName) {
    auto found = m_reach.find(cdName);
    if (found == m_reach.end())
        found = m_reach.emplace(cdName, ReachCd(ReadCdDetails(cdName), cdName, *m_volumes)).first;
    return found->second;
}

std::optional<QString> SongFiles::File(const QString& cdName, const std::optional<QString>& path) {
    if (!path || !IsSafeSongPath(*path))
        return std::nullopt;
    const Reach& reach = ReachOf(cdName);
    if (!reach.folder)
        return std::nullopt;
    return SongFile(*reach.folder, path, cdName);
}

} // namespace plinkard
