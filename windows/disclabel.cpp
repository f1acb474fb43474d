#include "disclabel.h"

#include "volumes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

using namespace Qt::Literals::StringLiterals;

namespace plinkard {

namespace {

// Where a Linux system keeps parts of itself on volumes of their own.
bool isSystemMount(const QString& root) {
    static const QStringList system = {u"/"_s,    u"/boot"_s, u"/boot/efi"_s, u"/home"_s,
                                       u"/usr"_s, u"/var"_s,  u"/opt"_s,      u"/srv"_s,
                                       u"/tmp"_s, u"/root"_s};
    return system.contains(root);
}

// Whether the kernel calls the block device (a partition's disk counts)
// removable.
bool removableDevice(const QByteArray& device) {
    if (!device.startsWith("/dev/"))
        return false;
    const QString name = QFileInfo(QFile::decodeName(device)).canonicalFilePath().section(u'/', -1);
    if (name.isEmpty())
        return false;
    // /sys/class/block/<name> is the disk, or a partition inside the disk's
    // folder.
    const QString block = QFileInfo(u"/sys/class/block/"_s + name).canonicalFilePath();
    for (const QString& folder : {block, QFileInfo(block).path()}) {
        QFile flag(folder + u"/removable"_s);
        if (flag.open(QIODevice::ReadOnly))
            return flag.readAll().trimmed() == "1";
    }
    return false;
}

} // namespace

Volume VolumeOf(const QString& folder) {
    const QStorageInfo info(folder);
    Volume v;
    if (!info.isValid() || !info.isReady())
        return v;
    v.rootPath = info.rootPath();
    // udev's link by label where there is one, else the device's own
    // superblock (libblkid), as the CD's details read it.
    v.label = IdentifyDevice(info.device()).label;
    v.fileSystem = QString::fromLatin1(info.fileSystemType());
    v.system = info.isRoot() || isSystemMount(v.rootPath);
    v.removable = removableDevice(info.device());
    return v;
}

QString SuggestedCdName(const QString& folder, const Volume& volume) {
    if (volume.label.trimmed().isEmpty() || volume.system || volume.rootPath.isEmpty())
        return {};
    if (QDir::cleanPath(folder) != QDir::cleanPath(volume.rootPath))
        return {};
    const bool disc = volume.fileSystem == u"iso9660" || volume.fileSystem == u"udf";
    const bool desktopMedia =
        volume.rootPath.startsWith(u"/media/"_s) || volume.rootPath.startsWith(u"/run/media/"_s);
    return disc || volume.removable || desktopMedia ? volume.label : QString();
}

} // namespace plinkard
