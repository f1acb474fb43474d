#include "convert.h"

#include "catalog.h"
#include "cdcommands.h"
#include "dbengine.h"
#include "error.h"
#include "jetreader.h"
#include "schema.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plinkard {

namespace {

QString quoted(const QString& text) {
    return u'"' + QDir::toNativeSeparators(text) + u'"';
}

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Makes what was written to path, a file or a folder, durable.
void syncPath(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        // Some file systems cannot sync a folder; what they hold is then as
        // durable as they make it.
        if (error == EINVAL || error == EROFS)
            return;
        throw Error(
            QStringLiteral("Cannot make %1 durable: %2.").arg(quoted(path), systemError(error)));
    }
    ::close(fd);
}

QString folderOf(const QString& file) {
    return QFileInfo(file).absolutePath();
}

// An integer id, or a refusal naming the table and the value.
qint64 wholeNumber(const QVariant& v, const QString& what, const QString& file) {
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    if (v.isNull() || !ok || (v.typeId() == QMetaType::Double && double(n) != v.toDouble()))
        throw Error(QStringLiteral("Cannot convert %1: %2 holds %3, which is not a whole "
                                   "number.")
                        .arg(FileInFolder(file), what,
                             v.isNull() ? QStringLiteral("an empty value") : v.toString()));
    return n;
}

// The value a text column gets: the text as read; an empty or missing one
// is empty text, as the first version wrote an empty name.
QVariant textValue(const QVariant& v) {
    return v.isNull() ? QVariant(QString()) : v;
}

// The value File_size gets: as read, whatever its type, but an empty
// text, which libmdb also gives for a missing one, is no value.
QVariant sizeValue(const QVariant& v) {
    return v.typeId() == QMetaType::QString && v.toString().isEmpty() ? QVariant() : v;
}

// Writes the rows into a new catalogue at target (which must not exist).
ConversionSummary writeCatalogue(const QString& jetFile, const QString& target) {
    JetReader jet(jetFile);
    ConversionSummary summary;
    summary.jetFile = jetFile;
    summary.newFile = target;
    summary.kind = jet.kind();
    summary.codePage = jet.codePage();

    QStringList found, missing;
    for (const char* name : {"Song", "Album", "Song_With_Album"}) {
        const QString t = jet.findTable(QString::fromLatin1(name));
        (t.isEmpty() ? missing : found) << (t.isEmpty() ? QString::fromLatin1(name) : t);
    }
    if (!missing.isEmpty())
        throw Error(QStringLiteral("Cannot convert %1: it is not a catalogue of the first version, "
                                   "as it lacks the table%2 %3. It holds %4.")
                        .arg(FileInFolder(jetFile),
                             missing.size() > 1 ? QStringLiteral("s") : QString(),
                             missing.join(QStringLiteral(", ")),
                             jet.tables().isEmpty() ? QStringLiteral("no tables")
                             : jet.tables().size() == 1
                                 ? QStringLiteral("the table ") + jet.tables().first()
                                 : QStringLiteral("the tables ") +
                                       jet.tables().join(QStringLiteral(", "))));
    for (const QString& t : jet.tables())
        if (!found.contains(t))
            summary.otherTables << t;
    // The tables left behind are read through too: a page lost from any of
    // them is a damaged file, not a conversion that happens to miss it.
    jet.checkOtherTables(found);

    // Albums first, in memory (a few per CD): whether their names must be
    // unique decides how the new file is made.
    struct Album {
        qint64 id;
        QVariant name;
    };
    std::vector<Album> albums;
    const JetTableRead albumRead =
        jet.read(found[1], CatalogColumns(QStringLiteral("Album")), [&](const QVariantList& v) {
            albums.push_back({wholeNumber(v[0], found[1] + QStringLiteral(".Album_ID"), jetFile),
                              textValue(v[1])});
        });
    summary.uniqueAlbums =
        albumRead.uniqueColumns.contains(QStringLiteral("Album_Name"), Qt::CaseInsensitive);

    CreateCatalogFile(target, summary.uniqueAlbums);
    try {
        Database db = DBEngine::OpenDatabase(target);
        auto insert = [&](const QString& sql, const QVariantList& values, const QString& what) {
            try {
                db.Execute(sql, values);
            } catch (const DbError& e) {
                if (e.isCatalogFailure())
                    throw;
                // The one constraint a converted row can meet: an id given
                // twice (a Jet table without a key on it).
                throw Error(QStringLiteral("Cannot convert %1: %2 cannot be kept, as another row "
                                           "of its table has the same id (%3).")
                                .arg(FileInFolder(jetFile), what, e.codeText()));
            }
        };
        qint64 maxAlbum = 0;
        for (const Album& a : albums) {
            insert(QStringLiteral("INSERT INTO Album (Album_ID, Album_Name) VALUES (?, ?)"),
                   {a.id, a.name}, QStringLiteral("the album %1").arg(a.id));
            maxAlbum = std::max(maxAlbum, a.id);
        }
        summary.albums = qint64(albums.size());
        albums = {};

        qint64 maxSong = 0;
        const JetTableRead songRead =
            jet.read(found[0], CatalogColumns(QStringLiteral("Song")), [&](const QVariantList& v) {
                const qint64 id = wholeNumber(v[0], found[0] + QStringLiteral(".Song_ID"), jetFile);
                insert(QStringLiteral("INSERT INTO Song (Song_ID, Song_Name, Artist, CD_Location, "
                                      "File_size) VALUES (?, ?, ?, ?, ?)"),
                       {id, textValue(v[1]), textValue(v[2]), textValue(v[3]), sizeValue(v[4])},
                       QStringLiteral("the song %1").arg(id));
                maxSong = std::max(maxSong, id);
            });
        summary.songs = songRead.rows;

        const JetTableRead linkRead = jet.read(
            found[2], CatalogColumns(QStringLiteral("Song_With_Album")),
            [&](const QVariantList& v) {
                auto id = [&](int i, const char* column) {
                    return v[i].isNull()
                               ? QVariant()
                               : QVariant(wholeNumber(
                                     v[i], found[2] + u'.' + QString::fromLatin1(column), jetFile));
                };
                insert(
                    QStringLiteral("INSERT INTO Song_With_Album (Song_ID, Album_ID) VALUES (?, ?)"),
                    {id(0, "Song_ID"), id(1, "Album_ID")}, QStringLiteral("a link"));
            });
        summary.links = linkRead.rows;

        // The next ids continue from the Jet file's next AutoNumber values.
        for (const auto& [table, last] :
             {std::pair{QStringLiteral("Song"), std::max(maxSong, songRead.lastAutoNumber)},
              std::pair{QStringLiteral("Album"), std::max(maxAlbum, albumRead.lastAutoNumber)}}) {
            db.Execute(QStringLiteral("DELETE FROM sqlite_sequence WHERE name = ?"), {table});
            db.Execute(QStringLiteral("INSERT INTO sqlite_sequence (name, seq) VALUES (?, ?)"),
                       {table, last});
        }
        for (const JetTableRead* r : {&songRead, &albumRead, &linkRead})
            for (const QString& c : r->otherColumns)
                summary.otherColumns << r->name + u'.' + c;
        db.Close();

        // The derived texts, built as every open for writing builds them.
        OpenCatalogFile(target);
        CatalogDb.Close();
        syncPath(target);
    } catch (...) {
        CatalogDb.Close();
        QFile::remove(target);
        QFile::remove(target + QStringLiteral("-journal"));
        throw;
    }
    return summary;
}

// A name beside file that nothing uses yet, for the new catalogue.
QString scratchName(const QString& file) {
    const QFileInfo info(file);
    for (int i = 0;; ++i) {
        const QString name =
            info.absolutePath() + QStringLiteral("/.%1.converting-%2-%3")
                                      .arg(info.fileName(),
                                           QString::number(QCoreApplication::applicationPid()),
                                           QString::number(i));
        if (!QFileInfo::exists(name) && !QFileInfo(name).isSymLink())
            return name;
    }
}

// Gives from the name to, which must not exist; false when it does.
bool renameNoReplace(const QString& from, const QString& to) {
    const QByteArray f = QFile::encodeName(from), t = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, f.constData(), AT_FDCWD, t.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EEXIST)
        return false;
    if (errno != EINVAL && errno != ENOSYS)
        throw Error(QStringLiteral("Cannot rename %1 to %2: %3.")
                        .arg(quoted(from), quoted(to), systemError(errno)));
    // A file system without the exclusive rename.
    if (QFileInfo::exists(to) || QFileInfo(to).isSymLink())
        return false;
    if (::rename(f.constData(), t.constData()) != 0)
        throw Error(QStringLiteral("Cannot rename %1 to %2: %3.")
                        .arg(quoted(from), quoted(to), systemError(errno)));
    return true;
}

// Keeps the file from under the name kept: a hard link, or an exclusive
// copy made durable where the file system has no hard links.
void keepOldFile(const QString& from, const QString& kept) {
    const QByteArray f = QFile::encodeName(from), k = QFile::encodeName(kept);
    if (::link(f.constData(), k.constData()) == 0)
        return;
    if (errno == EEXIST)
        throw Error(QStringLiteral("%1 already exists.").arg(quoted(kept)));
    const int in = ::open(f.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        throw Error(QStringLiteral("Cannot read %1: %2.").arg(quoted(from), systemError(errno)));
    struct stat st {};
    ::fstat(in, &st);
    const int out =
        ::open(k.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777);
    if (out < 0) {
        const int error = errno;
        ::close(in);
        throw Error(QStringLiteral("Cannot create %1: %2.").arg(quoted(kept), systemError(error)));
    }
    char buffer[1 << 16];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ok = false;
            break;
        }
        for (ssize_t done = 0; ok && done < n;) {
            const ssize_t w = ::write(out, buffer + done, size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            ok = w > 0;
            done += w;
        }
        if (!ok)
            break;
    }
    const int error = errno;
    ok = ok && ::fsync(out) == 0;
    ok = (::close(out) == 0) && ok;
    ::close(in);
    if (!ok) {
        ::unlink(k.constData());
        throw Error(QStringLiteral("Cannot copy %1 to %2: %3.")
                        .arg(quoted(from), quoted(kept), systemError(error)));
    }
}

} // namespace

QString ConversionSummary::Text() const {
    QString text =
        QStringLiteral("Converted the Jet %1 catalogue %2: %3.\n")
            .arg(kind == JetKind::Jet3 ? 3 : 4)
            .arg(quoted(jetFile), RemovalText({.songs = songs, .links = links, .albums = albums}));
    if (kind == JetKind::Jet3)
        text += QStringLiteral("Its text was read in the code page %1.\n").arg(codePage);
    if (keptAs.isEmpty())
        text += QStringLiteral("The new catalogue is %1; the Jet file was left as it is.\n")
                    .arg(quoted(newFile));
    else
        text += QStringLiteral("The Jet file was kept as %1; %2 is now a catalogue of this "
                               "version.\n")
                    .arg(quoted(keptAs), quoted(newFile));
    if (uniqueAlbums)
        text += QStringLiteral("Album names are unique in it, as the Jet file's index on "
                               "Album_Name made them.\n");
    QStringList left;
    if (!otherTables.isEmpty())
        left << QStringLiteral("the table%1 %2")
                    .arg(otherTables.size() > 1 ? QStringLiteral("s") : QString(),
                         otherTables.join(QStringLiteral(", ")));
    if (!otherColumns.isEmpty())
        left << QStringLiteral("the column%1 %2")
                    .arg(otherColumns.size() > 1 ? QStringLiteral("s") : QString(),
                         otherColumns.join(QStringLiteral(", ")));
    if (!left.isEmpty())
        text += QStringLiteral("Left behind in the Jet file (this version does not use them): "
                               "%1.\n")
                    .arg(left.join(QStringLiteral("; ")));
    return text;
}

ConversionSummary ConvertJetCatalogue(const QString& jetFile, const QString& newFile) {
    if (QFileInfo::exists(newFile) || QFileInfo(newFile).isSymLink())
        throw Error(QStringLiteral("Cannot convert into %1: it already exists; it was left as it "
                                   "is. Name a file that does not exist yet.")
                        .arg(FileInFolder(newFile)));
    // Written beside the new name and given it at the end, so a failure
    // half-way leaves nothing under it.
    const QString scratch = scratchName(newFile);
    ConversionSummary summary = writeCatalogue(jetFile, scratch);
    try {
        if (!renameNoReplace(scratch, newFile))
            throw Error(QStringLiteral("Cannot convert into %1: it was made by another program "
                                       "meanwhile; it was left as it is.")
                            .arg(FileInFolder(newFile)));
        syncPath(folderOf(newFile));
    } catch (...) {
        QFile::remove(scratch);
        throw;
    }
    summary.newFile = newFile;
    return summary;
}

ConversionSummary ConvertJetCatalogueInPlace(const QString& jetFile) {
    const QFileInfo info(jetFile);
    if (info.isSymLink())
        throw Error(QStringLiteral("Cannot convert %1 in place: it is a symbolic link to %2. "
                                   "Convert the file it points to, or name a new file to write "
                                   "(plinkard-catalog convert JETFILE NEWFILE).")
                        .arg(FileInFolder(jetFile), quoted(info.symLinkTarget())));
    const QString kept = KeptJetFileName(jetFile);
    if (QFileInfo::exists(kept) || QFileInfo(kept).isSymLink())
        throw Error(QStringLiteral("Cannot convert %1 in place: the name the Jet file would be "
                                   "kept under, %2, is taken. Nothing was changed. Move that "
                                   "file away, or name a new file to write "
                                   "(plinkard-catalog convert JETFILE NEWFILE).")
                        .arg(FileInFolder(jetFile), quoted(QFileInfo(kept).fileName())));
    if (!QFileInfo(info.absolutePath()).isWritable())
        throw Error(QStringLiteral("Cannot convert %1 in place: its folder cannot be written. "
                                   "Nothing was changed. Name a new file in a folder that can "
                                   "be written (plinkard-catalog convert JETFILE NEWFILE).")
                        .arg(FileInFolder(jetFile)));
    const QString folder = info.absolutePath();
    const QString scratch = scratchName(jetFile);
    ConversionSummary summary = writeCatalogue(jetFile, scratch);
    bool keptMade = false;
    try {
        syncPath(folder);
        keepOldFile(jetFile, kept);
        keptMade = true;
        syncPath(folder);
        if (::rename(QFile::encodeName(scratch).constData(),
                     QFile::encodeName(jetFile).constData()) != 0)
            throw Error(QStringLiteral("Cannot rename %1 to %2: %3.")
                            .arg(quoted(scratch), quoted(jetFile), systemError(errno)));
    } catch (const Error& e) {
        QFile::remove(scratch);
        if (keptMade)
            QFile::remove(kept);
        throw Error(QStringLiteral("Cannot convert %1 in place: %2 It was left as it is.")
                        .arg(FileInFolder(jetFile), e.message()));
    }
    // The name holds the new catalogue now; this only makes that durable.
    syncPath(folder);
    summary.newFile = jetFile;
    summary.keptAs = kept;
    return summary;
}

} // namespace plinkard
