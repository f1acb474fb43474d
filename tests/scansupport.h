// A scan report that records what the scanner tells it, and the trees of
// empty song files that CD tests import.
#pragma once

#include "derivedtexts.h"
#include "listsongs.h"
#include "scanner.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <functional>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace plinkard::test {

// Builds a tree under root from entries relative to it: "a/b/" a folder,
// "a/x.mp3" an empty file, "a/x.mp3=size" a file holding size bytes,
// "a/l -> target" a symbolic link, "a/p|" a FIFO. False, with a warning
// naming the entry, at the first that cannot be made. root is made first.
inline bool MakeTree(const QString& root, const QStringList& entries) {
    if (!QDir().mkpath(root))
        return false;
    for (const QString& entry : entries) {
        const qsizetype arrow = entry.indexOf(QLatin1StringView(" -> "));
        const qsizetype equals = entry.lastIndexOf(u'=');
        const QString name = arrow >= 0    ? entry.left(arrow)
                             : equals >= 0 ? entry.left(equals)
                                           : entry;
        const QString path = root + u'/' + name;
        if (!QDir().mkpath(QFileInfo(path).path()))
            return false;
        bool ok = true;
        if (arrow >= 0) {
            ok = symlink(QFile::encodeName(entry.mid(arrow + 4)).constData(),
                         QFile::encodeName(path).constData()) == 0;
        } else if (name.endsWith(u'|')) {
            ok = mkfifo(QFile::encodeName(path.chopped(1)).constData(), 0644) == 0;
        } else if (name.endsWith(u'/')) {
            ok = QDir().mkpath(path);
        } else {
            QFile file(path);
            ok = file.open(QIODevice::WriteOnly) &&
                 (equals < 0 || file.write(QByteArray(entry.mid(equals + 1).toInt(), 'x')) >= 0);
        }
        if (!ok) {
            qWarning("cannot create %s", qPrintable(entry));
            return false;
        }
    }
    return true;
}

class RecordingReport : public ScanReport {
public:
    void Skipped(const SkippedBranch& branch) override { skipped.push_back(branch); }
    void FileNotRecorded(const QString& folder, const QString& file) override {
        notRecorded << folder + u'|' + file;
    }
    void SystemEntrySkipped(const SkippedFile& entry) override {
        systemEntries << entry.file + u'|' + entry.reason;
    }
    void ReadAsWindows1252(const QString& path) override { windows1252 << path; }
    void Reading(const QString& folder) override { reading = folder; }
    void Progress(qint64 songs) override {
        progress.push_back(songs);
        if (onProgress)
            onProgress(songs);
    }
    bool StopRequested() override { return stopWhen && stopWhen(); }

    // Each skipped folder relative to root, with the file that ended it:
    // "A|bad.mp3", "B|".
    QStringList skippedBelow(const QString& root) const {
        QStringList out;
        for (const SkippedBranch& b : skipped)
            out << QDir::fromNativeSeparators(b.folder).mid(root.size() + 1) + u'|' + b.file;
        return out;
    }

    std::vector<SkippedBranch> skipped;
    QStringList notRecorded;
    QStringList systemEntries; // "name|reason", in the order met
    QStringList windows1252;
    QString reading; // the folder the scan said it reads
    std::vector<qint64> progress;
    std::function<void(qint64)> onProgress;
    std::function<bool()> stopWhen;
};

// Root may read every folder. Where the test runs as root, the effective
// user is nobody for this object's lifetime, so a folder without read
// permission fails as it does for a user; the catalogue's folder and the tree
// are opened to everyone, so the catalogue (open already) can still be
// written and the tree read.
class AsOrdinaryUser {
public:
    AsOrdinaryUser(const QString& catalogueFolder, const QString& tree) {
        if (geteuid() != 0)
            return;
        chmod(QFile::encodeName(catalogueFolder).constData(), 0777);
        chmod(QFile::encodeName(tree).constData(), 0755);
        m_switched = seteuid(65534) == 0;
    }
    ~AsOrdinaryUser() {
        if (m_switched && seteuid(0) != 0)
            qFatal("cannot return to root");
    }
    AsOrdinaryUser(const AsOrdinaryUser&) = delete;
    AsOrdinaryUser& operator=(const AsOrdinaryUser&) = delete;

private:
    bool m_switched = false;
};

// Imports folder as the CD cd into CatalogDb, its search index brought up
// to date, committed.
inline void ImportCd(const QString& cd, const QString& folder) {
    CurrentAlbum = QString();
    ScanFolder(cd, folder);
    UpdateSearchIndex(CatalogDb);
    CatalogDb.Commit();
}

// The songs a search for the CD's name finds (through the search index),
// in the listing's order.
inline std::vector<QStringList> FoundOnCd(const QString& cd) {
    ScriptedPrompts prompts; // "Not Matches Found!" goes here
    MemoryResultList list;
    ListSongs(list, QString(), cd, QStringLiteral("CD_Location"), QStringLiteral("Song"));
    return {list.rows.begin(), list.rows.end()};
}

} // namespace plinkard::test
