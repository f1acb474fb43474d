#include "measure.h"

#include "addsong.h"
#include "catalog.h"
#include "dbengine.h"
#include "derivedtexts.h"
#include "listsongs.h"
#include "scanner.h"
#include "schema.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>

using namespace Qt::Literals::StringLiterals;

namespace plinkard::bench {

namespace {

// The bare engine, for the limits: nothing between the figure and SQLite.
class RawDb {
public:
    explicit RawDb(const QString& file) {
        if (sqlite3_open_v2(QFile::encodeName(file).constData(), &m_db, SQLITE_OPEN_READWRITE,
                            nullptr) != SQLITE_OK) {
            const QString why = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : u"no memory"_s;
            sqlite3_close_v2(m_db);
            throw Error(u"Cannot open \"%1\": %2"_s.arg(file, why));
        }
    }
    ~RawDb() { sqlite3_close_v2(m_db); }
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;

    sqlite3* get() const { return m_db; }

private:
    sqlite3* m_db = nullptr;
};

class RawStmt {
public:
    RawStmt(sqlite3* db, const char* sql) : m_db(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK)
            fail(sql);
    }
    ~RawStmt() { sqlite3_finalize(m_stmt); }
    RawStmt(const RawStmt&) = delete;
    RawStmt& operator=(const RawStmt&) = delete;

    // True while there is a row.
    bool step() {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE)
            fail(sqlite3_sql(m_stmt));
        return false;
    }
    // Runs an action statement with the values bound, ready for the next.
    void run() {
        step();
        sqlite3_reset(m_stmt);
    }
    void bind(int i, qint64 v) { sqlite3_bind_int64(m_stmt, i, v); }
    void bind(int i, const CatalogRows::Value& v) {
        if (v)
            sqlite3_bind_text(m_stmt, i, v->constData(), int(v->size()), SQLITE_STATIC);
        else
            sqlite3_bind_null(m_stmt, i);
    }
    qint64 integer(int i) const { return sqlite3_column_int64(m_stmt, i); }
    sqlite3_stmt* get() const { return m_stmt; }
    CatalogRows::Value value(int i) const {
        if (sqlite3_column_type(m_stmt, i) == SQLITE_NULL)
            return std::nullopt;
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, i));
        return QByteArray(t, sqlite3_column_bytes(m_stmt, i));
    }
    // The text of a column as the listing shows it (empty for NULL).
    QString text(int i) const {
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, i));
        return t ? QString::fromUtf8(t, sqlite3_column_bytes(m_stmt, i)) : QString();
    }
    bool isNull(int i) const { return sqlite3_column_type(m_stmt, i) == SQLITE_NULL; }

private:
    [[noreturn]] void fail(const char* sql) {
        throw Error(
            u"%1: %2"_s.arg(QString::fromUtf8(sql), QString::fromUtf8(sqlite3_errmsg(m_db))));
    }
    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
};

} // namespace

double Samples::median() const {
    if (m_values.empty())
        return 0;
    std::vector<double> v = m_values;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double Samples::min() const {
    return m_values.empty() ? 0 : *std::min_element(m_values.begin(), m_values.end());
}

double Samples::max() const {
    return m_values.empty() ? 0 : *std::max_element(m_values.begin(), m_values.end());
}

void RemoveCatalog(const QString& file) {
    for (const QString& f : {file, file + u"-wal"_s, file + u"-shm"_s, file + u"-journal"_s})
        QFile::remove(f);
}

void NewCatalog(const QString& file) {
    RemoveCatalog(file);
    CreateCatalogFile(file, false);
}

CatalogRows ReadRows(const QString& file) {
    RawDb db(file);
    CatalogRows rows;
    RawStmt albums(db.get(), "SELECT Album_ID, Album_Name FROM Album ORDER BY Album_ID");
    while (albums.step())
        rows.albums.push_back({albums.integer(0), albums.value(1)});
    RawStmt songs(db.get(), "SELECT Song_ID, Song_Name, Artist, CD_Location, File_size, Path "
                            "FROM Song ORDER BY Song_ID");
    while (songs.step())
        rows.songs.push_back({songs.integer(0), songs.value(1), songs.value(2), songs.value(3),
                              songs.value(4), songs.value(5)});
    RawStmt links(db.get(), "SELECT Song_ID, Album_ID FROM Song_With_Album ORDER BY rowid");
    while (links.step())
        rows.links.push_back({links.integer(0), links.integer(1)});
    return rows;
}

double TimeImport(const QString& tree, const QString& cdName, const QString& catalog,
                  ScanReport* report, const ScanOptions* options) {
    CatalogDb.Close();
    NewCatalog(catalog);
    OpenCatalogFile(catalog);
    const ScanOptions plain;
    const double seconds = Seconds([&] {
        CurrentAlbum.clear();
        ScanFolder(cdName, tree, report, options ? *options : plain);
        UpdateSearchIndex(CatalogDb);
        CatalogDb.Close();
    });
    return seconds;
}

qint64 BareWalk(const QString& folder) {
    qint64 songs = 0;
    DIR* dir = opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return 0;
    const int fd = dirfd(dir);
    QStringList below;
    while (const dirent* e = readdir(dir)) {
        const char* name = e->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        bool isDir = e->d_type == DT_DIR;
        if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
            struct stat st;
            isDir = fstatat(fd, name, &st, 0) == 0 && S_ISDIR(st.st_mode);
        }
        const size_t n = std::strlen(name);
        if (isDir)
            below << folder + u'/' + QFile::decodeName(name);
        else if (n >= 4 && strcasecmp(name + n - 4, ".mp3") == 0)
            ++songs;
    }
    closedir(dir);
    for (const QString& sub : below)
        songs += BareWalk(sub);
    return songs;
}

ProcessFigures MeasureProcess(char** argv) {
    ProcessFigures f;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        // As many open files as allowed: updatedb keeps a folder open for
        // each level it is in and more, beyond the usual soft limit at a
        // million songs.
        struct rlimit files {};
        if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
            files.rlim_cur = files.rlim_max;
            setrlimit(RLIMIT_NOFILE, &files);
        }
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        execvp(argv[0], argv);
        _exit(127);
    }
    if (pid < 0)
        return f;
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid)
        return f;
    f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    f.maxRssKb = usage.ru_maxrss;
    f.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return f;
}

ProcessFigures RunProcess(const QStringList& argv) {
    // Through a fresh copy of this program: a child forked from this large
    // process would count its pages until it runs the program measured.
    QProcess wrapper;
    wrapper.start(QCoreApplication::applicationFilePath(),
                  QStringList{QString::fromLatin1(MeasureProcessOption)} + argv);
    ProcessFigures f;
    if (!wrapper.waitForFinished(60 * 60 * 1000))
        return f;
    const QList<QByteArray> fields = wrapper.readAllStandardOutput().trimmed().split(' ');
    if (fields.size() != 3)
        return f;
    f.seconds = fields[0].toDouble();
    f.maxRssKb = fields[1].toLong();
    f.status = fields[2].toInt();
    return f;
}

double TimeBuiltinLike(const QString& file, const QString& column, const QString& table,
                       const QString& term) {
    RawDb db(file);
    const QByteArray sql =
        table == u"Album"
            ? QByteArray("SELECT Song.Song_Name, Song.Song_ID, Song.CD_Location, Song.Artist, "
                         "Album.Album_Name, Song.File_size FROM Album INNER JOIN (Song INNER JOIN "
                         "Song_With_Album ON Song.Song_ID = Song_With_Album.Song_ID) ON "
                         "Album.Album_ID = Song_With_Album.Album_ID WHERE Album.Album_Name LIKE ?")
            : "SELECT * FROM Song WHERE " + column.toUtf8() + " LIKE ?";
    const QByteArray pattern = (u'%' + term + u'%').toUtf8();
    return Seconds([&] {
        RawStmt q(db.get(), sql.constData());
        sqlite3_bind_text(q.get(), 1, pattern.constData(), int(pattern.size()), SQLITE_STATIC);
        while (q.step()) {
        }
    });
}

bool Installed(const QString& program) {
    return !QStandardPaths::findExecutable(program).isEmpty();
}

qint64 Walk(const QString& folder) {
    QStringList files;
    GetFiles(folder, u"*.mp3"_s, files);
    QStringList folders;
    GetSubFolders(folder, folders);
    qint64 songs = files.size();
    for (const QString& sub : folders)
        songs += Walk(folder + u'/' + sub);
    return songs;
}

double TimeBulkInsert(const CatalogRows& rows, const QString& catalog) {
    CatalogDb.Close();
    NewCatalog(catalog);
    // The engine's own connection, used bare: the insert runs with whatever
    // the engine sets up (journal mode, syncing, cache), nothing more.
    OpenCatalogFile(catalog);
    // The open made the empty search index, as for an import.
    sqlite3* db = CatalogDb.handle();
    auto exec = [db](const char* sql) {
        if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            throw Error(
                u"%1: %2"_s.arg(QString::fromUtf8(sql), QString::fromUtf8(sqlite3_errmsg(db))));
    };
    const double seconds = Seconds([&] {
        exec("BEGIN IMMEDIATE");
        {
            RawStmt album(db, "INSERT INTO Album (Album_ID, Album_Name) VALUES (?, ?)");
            for (const auto& a : rows.albums) {
                album.bind(1, a.id);
                album.bind(2, a.name);
                album.run();
            }
            RawStmt song(db, "INSERT INTO Song (Song_ID, Song_Name, Artist, CD_Location, Path) "
                             "VALUES (?, ?, ?, ?, ?)");
            for (const auto& s : rows.songs) {
                song.bind(1, s.id);
                song.bind(2, s.name);
                song.bind(3, s.artist);
                song.bind(4, s.cd);
                song.bind(5, s.path);
                song.run();
            }
            RawStmt link(db, "INSERT INTO Song_With_Album (Song_ID, Album_ID) VALUES (?, ?)");
            for (const auto& l : rows.links) {
                link.bind(1, l.songId);
                link.bind(2, l.albumId);
                link.run();
            }
        }
        exec("COMMIT");
        // The triggers logged every row: they are indexed as an import
        // indexes them.
        UpdateSearchIndex(CatalogDb);
    });
    CatalogDb.Close();
    return seconds;
}

void BuildCollection(const TreePlan& plan, const QString& tree, const QString& catalog) {
    CatalogDb.Close();
    NewCatalog(catalog);
    OpenCatalogFile(catalog);
    for (const QString& song : plan.topSongs) {
        QString name = song;
        AddSong(name, u"Loose Files"_s, QString());
    }
    for (const TreePlan::Artist& artist : plan.artists) {
        CurrentAlbum.clear();
        ScanFolder(artist.cd, tree + u'/' + artist.folder);
    }
    UpdateSearchIndex(CatalogDb);
    CatalogDb.Close();
}

void MakeTwoCdCatalog(const QString& from, const QString& to) {
    CatalogDb.Close();
    RemoveCatalog(to);
    if (!QFile::copy(from, to))
        throw Error(u"Cannot copy \"%1\" to \"%2\"."_s.arg(from, to));
    RawDb db(to);
    char* error = nullptr;
    // New songs take ids above every old one (AUTOINCREMENT), in the order
    // of the songs they copy: song i + last is the copy of song i.
    const int rc = sqlite3_exec(
        db.get(),
        "BEGIN; "
        "CREATE TEMP TABLE Bounds AS SELECT (SELECT MAX(Song_ID) FROM Song) / 2 AS Half, "
        "(SELECT seq FROM sqlite_sequence WHERE name = 'Song') AS Last; "
        "DELETE FROM Song_With_Album WHERE Song_ID > (SELECT Half FROM temp.Bounds); "
        "DELETE FROM Song WHERE Song_ID > (SELECT Half FROM temp.Bounds); "
        "INSERT INTO Song (Song_ID, Song_Name, Artist, CD_Location, File_size) "
        "SELECT Song_ID + (SELECT Last FROM temp.Bounds), Song_Name, Artist, "
        "'Copy of ' || CD_Location, File_size FROM Song ORDER BY Song_ID; "
        "INSERT INTO Song_With_Album (Song_ID, Album_ID) SELECT Song_ID + (SELECT Last FROM "
        "temp.Bounds), Album_ID FROM Song_With_Album ORDER BY rowid; "
        "COMMIT;",
        nullptr, nullptr, &error);
    const QString why = error ? QString::fromUtf8(error) : QString();
    sqlite3_free(error);
    if (rc != SQLITE_OK)
        throw Error(u"Cannot make the catalogue \"%1\": %2"_s.arg(to, why));
    // The search index takes in the edit at the next open for writing, as
    // after any other program's edit.
    OpenCatalogFile(to);
    CatalogDb.Close();
}

bool MakePlocateDb(const QString& tree, const QString& db) {
    QFile::remove(db);
    if (RunProcess({u"updatedb"_s, u"--prunepaths"_s, QString(), u"--prunefs"_s, QString(), u"-l"_s,
                    u"0"_s, u"-U"_s, tree, u"-o"_s, db})
            .status == 0)
        return true;
    if (!Installed(u"plocate-build"_s))
        return false;
    const QString list = db + u".paths"_s;
    {
        QFile out(list);
        if (!out.open(QIODevice::WriteOnly))
            return false;
        QProcess find;
        find.setStandardOutputFile(list);
        find.start(u"find"_s, {tree});
        if (!find.waitForFinished(60 * 60 * 1000) || find.exitCode() != 0)
            return false;
    }
    const bool built =
        RunProcess({u"plocate-build"_s, u"-p"_s, u"-l"_s, u"no"_s, list, db}).status == 0;
    QFile::remove(list);
    return built;
}

std::vector<MemoryResultList::Row> JoinRows(sqlite3* db) {
    RawStmt q(db, "SELECT Song.Artist, Song.Song_Name, Album.Album_Name, Song.CD_Location, "
                  "Song.File_size, Song.Path FROM Song "
                  "LEFT JOIN Song_With_Album ON Song_With_Album.Song_ID = Song.Song_ID "
                  "LEFT JOIN Album ON Album.Album_ID = Song_With_Album.Album_ID");
    std::vector<MemoryResultList::Row> rows;
    const QString noAlbum = u" "_s;
    while (q.step()) {
        const MemoryResultList::Row row = {
            q.text(0), q.text(1), q.isNull(2) ? noAlbum : AlbumText(q.text(2)),
            q.text(3), q.text(4), q.text(5)};
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace plinkard::bench
