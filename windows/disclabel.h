// The CD name a disc suggests: the label of the removable or optical
// volume whose root folder is chosen for an import.
#pragma once

#include <QString>

namespace plinkard {

// What the suggestion needs to know of the volume a folder lies on.
struct Volume {
    QString rootPath;       // where it is mounted
    QString label;          // its label (IdentifyDevice in volumes.h); empty when it has none
    QString fileSystem;     // "iso9660", "udf", "vfat", ...
    bool system = false;    // the system's own: the root volume, /boot, /home, ...
    bool removable = false; // its device is removable (a USB stick, a card)
};

// The volume folder lies on, as mounted now.
Volume VolumeOf(const QString& folder);

// The label of volume when folder is its root and the volume is a disc or
// removable (an optical file system, a removable device, or mounted where
// the desktop mounts removable media) and not one of the system's own;
// empty text otherwise.
QString SuggestedCdName(const QString& folder, const Volume& volume);

} // namespace plinkard
