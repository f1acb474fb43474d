// Faults from outside: damaged, read-only, full and locked catalogues,
// hostile names and texts, and trees that fight back.
#include "addsong.h"
#include "care.h"
#include "cdcommands.h"
#include "listsongs.h"
#include "scanner.h"
#include "scansupport.h"
#include "testsupport.h"
#include "utf8.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <sqlite3.h>

#include <functional>
#include <optional>
#include <thread>

#include <climits>
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace plinkard;
using namespace plinkard::test;
using namespace Qt::StringLiterals;

namespace {

const QString ChildExe = QStringLiteral(PLINKARD_RELCHILD_EXE);

bool writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Creates an empty file by its bytes, so names that are not valid UTF-8 stay
// as they are.
bool touch(const QByteArray& path) {
    const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    return fd >= 0 && ::close(fd) == 0;
}

// Another program's look at the file: one value of one query, as text.
QString outsideValue(const QString& path, const char* sql) {
    sqlite3* db = nullptr;
    QString value = u"<cannot open>"_s;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW)
            value = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
        else
            value = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return value;
}

// A catalogue with a few songs, closed again, for tests that damage or
// protect the file.
QString seededCatalog(const QString& folder, const char* extraSql = "") {
    const QString path = folder + u"/mpeg3.mdb"_s;
    CreateCatalogFile(path, false);
    const QByteArray sql =
        QByteArray("INSERT INTO Album (Album_Name) VALUES ('Abbey Road');"
                   "INSERT INTO Song (Song_Name, Artist, CD_Location) VALUES "
                   "('Something', 'Beatles', 'CD1'), ('Yellow', 'Coldplay', 'CD1'),"
                   "('Clocks', 'Coldplay', 'CD2');"
                   "INSERT INTO Song_With_Album VALUES (1, 1);") +
        extraSql;
    if (!outsideExec(path, sql))
        qWarning("cannot seed %s", qPrintable(path));
    return path;
}

// A writer that is killed in the middle of a transaction of a few thousand
// rows. With spilled set it writes as another program may, letting changed
// pages go to the file before the commit, which leaves the journal hot; else
// as this program does. Whether the journal's first byte says hot.
bool killWriterMidTransaction(const QString& path, bool spilled) {
    const pid_t child = fork();
    if (child == 0) {
        sqlite3* db = nullptr;
        sqlite3_open(QFile::encodeName(path).constData(), &db);
        sqlite3_exec(db, spilled ? "PRAGMA cache_size=10" : "PRAGMA cache_spill=OFF", nullptr,
                     nullptr, nullptr);
        sqlite3_exec(db,
                     "BEGIN IMMEDIATE; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                     "FROM n WHERE i < 2000) INSERT INTO Song (Song_Name, Artist, CD_Location) "
                     "SELECT hex(randomblob(1000)), 'Coldplay', 'killed' FROM n;",
                     nullptr, nullptr, nullptr);
        ::kill(getpid(), SIGKILL);
    }
    int status = 0;
    waitpid(child, &status, 0);
    const QByteArray head = readAll(path + u"-journal"_s).left(8);
    return WIFSIGNALED(status) && (head.size() == 8 && head != QByteArray(8, '\0')) == spilled;
}

// What ListSongs shows for every song: Artist|Song|Album|CD.
QStringList shownRows(const QString& searchText = {}, const QString& field = {},
                      const QString& table = {}) {
    ScriptedPrompts quiet; // "Not Matches Found!" goes here
    MemoryResultList list;
    ListSongs(list, u"Rows"_s, searchText, field, table);
    QStringList out;
    for (const QStringList& r : list.rows)
        out << r.mid(0, 4).join(u'|');
    return out;
}

// Starts the helper process and waits for it; its output lines.
QStringList runChild(const QStringList& args, int timeoutMs = 60000) {
    QProcess p;
    p.start(ChildExe, args);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return {u"timed out"_s};
    }
    return QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

// A folder for temporary files that every user can reach, for the session
// that runs as another user.
QString sharedTempBase() {
    for (QString path = QDir::tempPath();; path = QFileInfo(path).path()) {
        if (!QFileInfo(path).permission(QFile::ExeOther))
            return u"/tmp"_s;
        if (QFileInfo(path).isRoot())
            return QDir::tempPath();
    }
}

// The hostile strings, as the bytes a file system or a keyboard gives.
struct Hostile {
    const char* name;
    QByteArray bytes;
};

QByteArray repeated(const char* unit, int times) {
    QByteArray out;
    for (int i = 0; i < times; ++i)
        out += unit;
    return out;
}

const std::vector<Hostile>& hostileTexts() {
    static const std::vector<Hostile> texts = {
        {"single quotes", "Don't 'quote' '' me'"},
        {"typographic quotes", "\xe2\x80\x98\xe2\x80\x99\xe2\x80\x9a\xe2\x80\x9c\xe2\x80\x9d"
                               "\xe2\x80\x9e \xc2\xab\xc2\xbb \xe2\x80\xb2\xe2\x80\xb3"},
        {"double quotes and backticks", "\"Live\" `at` \\\"Wembley\\\""},
        {"SQL injection", "'); DROP TABLE Song; --"},
        {"SQL union", "' OR '1'='1' UNION SELECT * FROM Album; /*"},
        {"format strings", "%s%n%d %1 %L2 {} {0} {:x} ${HOME} $(id)"},
        {"SQL wildcards", "100%_done"},
        {"pattern characters", "*Best* of? #1 [Live] ]x[!] -"},
        {"right-to-left marks", "\xe2\x80\xae"
                                "evil\xe2\x80\xac \xe2\x80\x8f\xd7\xa9\xd7\x9c"
                                "\xd7\x95\xd7\x9d\xe2\x80\x8e abc"},
        {"zero-width characters", "a\xe2\x80\x8b"
                                  "b\xe2\x80\x8c"
                                  "c\xe2\x80\x8d"
                                  "d\xe2\x81\xa0"
                                  "e"},
        {"leading zero-width no-break space", "\xef\xbb\xbfstart"},
        {"combining characters", "e\xcc\x81 a\xcc\x88\xcc\x88\xcc\x88 Z\xcd\x91\xcd\x92"},
        {"emoji", "\xf0\x9f\x8e\xb5 \xf0\x9f\x87\xa9\xf0\x9f\x87\xaa \xf0\x9f\x91\xa9\xe2\x80"
                  "\x8d\xf0\x9f\x91\xa7"},
        {"noncharacters", "x\xef\xbf\xbe\xef\xbf\xbf\xef\xb7\x90y"},
        {"tab, newline and control characters", "a\tb\nc\rd\x01\x1b[31m\x7f"
                                                "e"},
        {"blanks around", "  spaced  out  "},
        {"backslashes", "C:\\Music\\%1\\x00"},
        {"slash", "AC/DC"},
        {"empty", ""},
        {"leading dot", ".hidden"},
        {"invalid UTF-8", "bad\xff\xfe \xc3( \xed\xa0\x80 end"},
        {"file name at the length limit", repeated("x", 255 - 8)}, // "[A] " + ".mp3"
        {"folder name at the length limit", repeated("y", 255)},
        {"multibyte name near the length limit", repeated("\xe6\x97\xa5", 82)},
    };
    return texts;
}

// A name as the listing delivers it (its own tests hold the decoding to
// the expected characters).
QString decoded(const QByteArray& bytes) {
    return FromFileSystemName(bytes).text;
}

bool validName(const QByteArray& name) {
    return !name.isEmpty() && name.size() <= 255 && !name.contains('/') && name != "." &&
           name != "..";
}

// The text as a search for itself: every character that has a meaning in a
// pattern stands in brackets.
QString literalPattern(const QString& text) {
    QString out;
    for (const QChar c : text) {
        if (c == u'*' || c == u'?' || c == u'#' || c == u'[')
            out += u'[' + QString(c) + u']';
        else
            out += c;
    }
    return out;
}

QString trimBlanks(QString s) {
    while (s.startsWith(u' '))
        s.remove(0, 1);
    while (s.endsWith(u' '))
        s.chop(1);
    return s;
}

// Removes a tree by its bytes: QDir cannot name entries that are not valid
// UTF-8.
void removeTree(const QByteArray& path) {
    nftw(
        path.constData(), [](const char* p, const struct stat*, int, FTW*) { return ::remove(p); },
        16, FTW_DEPTH | FTW_PHYS);
}

// Removes the entry name of the open folder at and everything below it,
// relative to open handles, so a tree deeper than PATH_MAX goes too.
void removeDeep(int at, const char* name) {
    const int fd = openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        unlinkat(at, name, 0);
        return;
    }
    if (DIR* dir = fdopendir(fd)) {
        std::vector<QByteArray> names;
        while (const dirent* e = readdir(dir))
            if (qstrcmp(e->d_name, ".") != 0 && qstrcmp(e->d_name, "..") != 0)
                names.emplace_back(e->d_name);
        for (const QByteArray& n : names)
            removeDeep(dirfd(dir), n.constData());
        closedir(dir);
    }
    unlinkat(at, name, AT_REMOVEDIR);
}

void makeLevels(const QString& top, int depth,
                const std::function<void(const QString&, int)>& each) {
    QString path = top;
    for (int i = 1; i <= depth; ++i) {
        path += u"/level%1"_s.arg(i, 3, 10, QChar(u'0'));
        QVERIFY(QDir().mkpath(path));
        each(path, i);
    }
}

// What this process writes on standard error while it lives, read by
// text().
class CapturedStderr {
public:
    CapturedStderr() {
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        if (m_file.open())
            ::dup2(m_file.handle(), STDERR_FILENO);
    }
    ~CapturedStderr() { restore(); }
    CapturedStderr(const CapturedStderr&) = delete;
    CapturedStderr& operator=(const CapturedStderr&) = delete;
    QString text() {
        restore();
        m_file.seek(0);
        return QString::fromLocal8Bit(m_file.readAll());
    }

private:
    void restore() {
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        m_saved = -1;
    }
    QTemporaryFile m_file;
    int m_saved = -1;
};

// The path whose syncs fail, as on a failing disk: a file or folder whose
// path ends with it. Empty: every sync goes to the disk.
QByteArray failingSyncs;

} // namespace

// This program's fsync, in front of the C library's, so a test can make a
// sync fail (failingSyncs).
extern "C" int fsync(int fd) {
    if (!failingSyncs.isEmpty()) {
        char path[PATH_MAX];
        const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
        const ssize_t n = ::readlink(link.constData(), path, sizeof path);
        if (n > 0 && QByteArrayView(path, n).endsWith(failingSyncs)) {
            errno = EIO;
            return -1;
        }
    }
    static const auto real = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "fsync"));
    return real(fd);
}

namespace {} // namespace

class TestReliability : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { CurrentAlbum.clear(); }
    void damagedCatalogues_data();
    void damagedCatalogues();
    void readOnlyCatalogue_data();
    void readOnlyCatalogue();
    void readOnlySeesLaterCommits();
    void fullDisk_data();
    void fullDisk();
    void backupToFullDisk();
    void backupNotSynced_data();
    void backupNotSynced();
    void closingFailure_data();
    void closingFailure();
    void lockHeldBrieflyDelays();
    void lockHeldPastTimeoutFails();
    void hostileNames_data();
    void hostileNames();
    void leadingNoBreakSpaceFolder();
    void deepTreeWithCycles();
    void treeDeeperThanPathMax();
    void deepChain();
    void deepTreeReopensFolders();
    void systemEntriesNamedLikeSongs();
    void treeChangedWhileScanning_data();
    void treeChangedWhileScanning();
};

void TestReliability::damagedCatalogues_data() {
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("reason");
    QTest::newRow("random bytes") << u"random"_s << u"not a catalogue database"_s;
    QTest::newRow("valid header, random pages") << u"header+random"_s << u"damaged"_s;
    QTest::newRow("truncated to 100 bytes") << u"truncate 100"_s << u"damaged"_s;
    QTest::newRow("truncated to half") << u"truncate half"_s << u"damaged"_s;
    QTest::newRow("one page short") << u"truncate page"_s << u"damaged"_s;
    QTest::newRow("one page overwritten") << u"garbage page"_s << u"damaged"_s;
    QTest::newRow("empty file") << u"empty"_s << u"lacks the table Song"_s;
    QTest::newRow("Jet database") << u"jet"_s << u"plinkard-catalog convert"_s;
    QTest::newRow("SQLite 2 database") << u"sqlite2"_s << u"not a catalogue database"_s;
    QTest::newRow("zip archive") << u"zip"_s << u"not a catalogue database"_s;
    QTest::newRow("another program's database") << u"foreign"_s << u"lacks the table Song"_s;
    QTest::newRow("table lacking a column") << u"no artist"_s << u"lacks the column Song.Artist"_s;
}

// Each fails at start-up with a message naming the file, its folder and the
// fault, and the file is left exactly as it was.
void TestReliability::damagedCatalogues() {
    QFETCH(QString, damage);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"mpeg3.mdb"_s);
    QByteArray good;
    {
        QTemporaryDir source;
        const QString seeded = seededCatalog(source.path());
        // Enough rows for pages beyond the first few.
        QVERIFY(outsideExec(seeded,
                            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                            "FROM n WHERE i < 3000) INSERT INTO Song (Song_Name, Artist, "
                            "CD_Location) SELECT 'Song ' || i, 'Artist ' || i, 'CD' FROM n"));
        good = readAll(seeded);
        QVERIFY(good.size() > 16 * 4096);
    }
    QRandomGenerator random(7);
    auto noise = [&](qsizetype n) {
        QByteArray b(n, '\0');
        for (char& c : b)
            c = char(random.bounded(256));
        return b;
    };
    QByteArray bytes;
    if (damage == u"random")
        bytes = noise(64 * 1024);
    else if (damage == u"header+random")
        bytes = good.left(100) + noise(good.size() - 100);
    else if (damage == u"truncate 100")
        bytes = good.left(100);
    else if (damage == u"truncate half")
        bytes = good.left(good.size() / 2);
    else if (damage == u"truncate page")
        bytes = good.left(good.size() - 4096);
    else if (damage == u"garbage page")
        bytes = good.left(8 * 4096) + noise(4096) + good.mid(9 * 4096);
    else if (damage == u"jet")
        bytes = QByteArray("\x00\x01\x00\x00Standard Jet DB\x00", 20) + QByteArray(4076, '\0');
    else if (damage == u"sqlite2")
        bytes =
            QByteArray("** This file contains an SQLite 2.1 database **") + QByteArray(1024, '\0');
    else if (damage == u"zip")
        bytes = QByteArray("PK\x03\x04\x14\x00\x00\x00\x08\x00", 10) + noise(2000);
    if (damage == u"foreign" || damage == u"no artist") {
        QVERIFY(outsideExec(path, damage == u"foreign"
                                      ? "CREATE TABLE moz_places(id INTEGER PRIMARY KEY, url);"
                                        "INSERT INTO moz_places(url) VALUES ('x')"
                                      : "CREATE TABLE Song(Song_ID INTEGER PRIMARY KEY, "
                                        "Song_Name, CD_Location, File_size);"
                                        "CREATE TABLE Album(Album_ID INTEGER PRIMARY KEY, "
                                        "Album_Name); CREATE TABLE Song_With_Album(Song_ID, "
                                        "Album_ID);"));
        bytes = readAll(path);
    } else {
        QVERIFY(writeAll(path, bytes));
    }
    CatalogDb.Close();

    try {
        OpenCatalogFile(path);
        QFAIL("the damaged catalogue opened");
    } catch (const Error& e) {
        const QString m = e.message();
        QVERIFY2(m.contains(u"\"mpeg3.mdb\""_s), qPrintable(m));
        QVERIFY2(m.contains(QDir::toNativeSeparators(dir.path())), qPrintable(m));
        QVERIFY2(m.contains(reason), qPrintable(m));
    }
    QVERIFY(!CatalogDb.IsOpen());
    QCOMPARE(readAll(path), bytes); // not even the journal mode changed
}

void TestReliability::readOnlyCatalogue_data() {
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<int>("fileMode");
    QTest::addColumn<QString>("state"); // "", "wal" (an earlier version's), "hot" or "cold" journal
    QTest::addColumn<bool>("readOnlyMount");
    QTest::addColumn<QString>("opened"); // "read-only N" as the engine reports it, or the refusal
    const QString readOnly = u"read-only 1"_s;
    const QString unfinished = u"stopped in the middle of a commit"_s;
    const QString oldFormat = u"write-ahead-log format of an earlier version"_s;
    QTest::newRow("write-protected file") << 0777 << 0444 << QString() << false << readOnly;
    QTest::newRow("read-only folder") << 0555 << 0444 << QString() << false << readOnly;
    // The engine keeps its journal beside the file, so this cannot be
    // written either.
    QTest::newRow("writable file in a read-only folder")
        << 0555 << 0666 << QString() << false << u"read-only 0"_s;
    QTest::newRow("read-only mount") << 0755 << 0444 << QString() << false << readOnly;
    // A writer killed outside a commit leaves the file as it was.
    QTest::newRow("journal of a killed writer, read-only folder")
        << 0555 << 0444 << u"cold"_s << false << readOnly;
    QTest::newRow("unfinished commit, write-protected file")
        << 0777 << 0444 << u"hot"_s << false << unfinished;
    QTest::newRow("unfinished commit, read-only folder")
        << 0555 << 0666 << u"hot"_s << false << unfinished;
    QTest::newRow("unfinished commit, read-only mount")
        << 0755 << 0444 << u"hot"_s << true << unfinished;
    QTest::newRow("earlier version's format, write-protected file")
        << 0777 << 0444 << u"wal"_s << false << readOnly;
    QTest::newRow("earlier version's format, read-only folder")
        << 0555 << 0666 << u"wal"_s << false << oldFormat;
    QTest::newRow("earlier version's format, read-only mount")
        << 0755 << 0444 << u"wal"_s << true << oldFormat;
}

// The program starts, lists and searches; an import is refused before it
// writes anything. A file it cannot read truthfully without writing it (an
// unfinished commit to undo, an earlier version's format) is refused with
// what to do, and opening it once where it can be written mends it. The
// session runs in a second process as a user who may not write the file or
// its folder (nobody, when the tests run as root), since root may write
// anything.
void TestReliability::readOnlyCatalogue() {
    QFETCH(int, folderMode);
    QFETCH(int, fileMode);
    QFETCH(QString, state);
    QFETCH(bool, readOnlyMount);
    QFETCH(QString, opened);
    if (readOnlyMount && !canMount())
        QSKIP("mounting needs root with the capability to mount");
    QTemporaryDir dir(sharedTempBase() + u"/plinkard-ro-XXXXXX"_s);
    QTemporaryDir tree(sharedTempBase() + u"/plinkard-tree-XXXXXX"_s);
    QVERIFY(dir.isValid() && tree.isValid());
    QVERIFY(touch(QFile::encodeName(tree.filePath(u"[New] Song.mp3"_s))));
    QVERIFY(QDir().mkpath(tree.filePath(u"Album"_s)));
    QVERIFY(touch(QFile::encodeName(tree.filePath(u"Album/[New] Other.mp3"_s))));

    // With a mount, the files live in its source folder.
    const QString home = readOnlyMount ? dir.path() + u"/src"_s : dir.path();
    QVERIFY(QDir().mkpath(home));
    const QString written = seededCatalog(home, state == u"wal" ? "PRAGMA journal_mode=WAL;" : "");
    if (state == u"hot" || state == u"cold")
        QVERIFY(killWriterMidTransaction(written, state == u"hot"));
    const QByteArray before = readAll(written);
    const QByteArray journalBefore = readAll(written + u"-journal"_s);

    QString folder = dir.path();
    const QByteArray mountPoint = QFile::encodeName(dir.path() + u"/ro"_s);
    if (readOnlyMount) {
        // A bind mount of the folder, made read-only: it stops root as well.
        QVERIFY(QDir().mkpath(QFile::decodeName(mountPoint)));
        QVERIFY(mount(QFile::encodeName(home).constData(), mountPoint.constData(), nullptr, MS_BIND,
                      nullptr) == 0);
        QVERIFY(mount(nullptr, mountPoint.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY,
                      nullptr) == 0);
        folder = QFile::decodeName(mountPoint);
    }
    auto cleanup = qScopeGuard([&] {
        if (readOnlyMount)
            umount(mountPoint.constData());
        chmod(QFile::encodeName(dir.path()).constData(), 0755);
    });
    const QString catalog = folder + u"/mpeg3.mdb"_s;
    QVERIFY(chmod(QFile::encodeName(catalog).constData(), mode_t(fileMode)) == 0 || readOnlyMount);
    QVERIFY(chmod(QFile::encodeName(dir.path()).constData(), mode_t(folderMode)) == 0);
    QVERIFY(chmod(QFile::encodeName(tree.path()).constData(), 0755) == 0);

    const QStringList out = runChild({u"session"_s, catalog, u"coldplay"_s, tree.path()});

    if (opened.startsWith(u"read-only"_s)) {
        const QString refused =
            u"import failed: The catalogue \"%1\" can only be read, so it "
            "cannot be changed. Nothing was written."_s.arg(QDir::toNativeSeparators(catalog));
        // The rows of the killed writer's transaction are never shown.
        QCOMPARE(out, (QStringList{opened, u"listed 3"_s, u"found 2"_s, refused}));
    } else {
        QCOMPARE(out.size(), 1);
        QVERIFY2(out[0].startsWith(u"open failed: Cannot open the catalogue \"mpeg3.mdb\" in "
                                   "the folder \"%1\""_s.arg(QDir::toNativeSeparators(folder))),
                 qPrintable(out[0]));
        QVERIFY2(out[0].contains(opened) && out[0].contains(u"Open it once where it can be "
                                                            "written"_s),
                 qPrintable(out[0]));
    }
    QCOMPARE(readAll(written), before);
    QCOMPARE(readAll(written + u"-journal"_s), journalBefore);

    // Where it can be written, the engine mends it: the unfinished commit is
    // undone, the earlier format converted, and the file alone holds the rows.
    cleanup.dismiss();
    if (readOnlyMount)
        QCOMPARE(umount(mountPoint.constData()), 0);
    QCOMPARE(chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    CatalogDb.Close();
    OpenCatalogFile(written);
    QCOMPARE(Count(u"Song"_s), 3);
    QCOMPARE(Count(u"Album"_s), 1);
    CatalogDb.Close();
    QVERIFY(!QFile::exists(written + u"-wal"_s) && !QFile::exists(written + u"-shm"_s));
    QCOMPARE(readAll(written).mid(18, 2), QByteArray("\x01\x01", 2));
    QCOMPARE(outsideValue(written, "SELECT COUNT(*) FROM Song"), u"3"_s);
}

// A read-only connection is an ordinary one: each new statement sees what
// other programs committed since.
void TestReliability::readOnlySeesLaterCommits() {
    if (!canMount())
        QSKIP("a read-only mount needs root with the capability to mount");
    QTemporaryDir dir;
    const QString home = dir.path() + u"/src"_s;
    QVERIFY(QDir().mkpath(home) && QDir().mkpath(dir.path() + u"/ro"_s));
    const QString written = seededCatalog(home);
    const QByteArray mountPoint = QFile::encodeName(dir.path() + u"/ro"_s);
    QVERIFY(mount(QFile::encodeName(home).constData(), mountPoint.constData(), nullptr, MS_BIND,
                  nullptr) == 0);
    const auto cleanup = qScopeGuard([&] {
        CatalogDb.Close();
        umount(mountPoint.constData());
    });
    QVERIFY(mount(nullptr, mountPoint.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY,
                  nullptr) == 0);
    CatalogDb.Close();
    OpenCatalogFile(dir.path() + u"/ro/mpeg3.mdb"_s);
    QVERIFY(CatalogDb.IsReadOnly());
    QCOMPARE(shownRows().size(), 3);
    QVERIFY(outsideExec(written, "INSERT INTO Song (Song_Name, Artist, CD_Location) VALUES "
                                 "('Fix You', 'Coldplay', 'CD3')"));
    QCOMPARE(shownRows().size(), 4);
    QCOMPARE(shownRows(u"coldplay"_s, u"Artist"_s, u"Song"_s).size(), 3);
    // A writer stopped in the middle of a commit: its rows are never shown.
    QVERIFY(killWriterMidTransaction(written, true));
    try {
        shownRows();
        QFAIL("an unfinished commit was read as data");
    } catch (const Error& e) {
        QVERIFY2(e.message().contains(u"has an unfinished commit"_s) &&
                     e.message().contains(u"Open it once where it can be written"_s),
                 qPrintable(e.message()));
    }
}

// A copy that does not fit leaves nothing at its destination, and the
// catalogue as it was.
void TestReliability::backupToFullDisk() {
    if (!canMount())
        QSKIP("a small file system needs root with the capability to mount");
    QTemporaryDir source, target;
    const QString path = seededCatalog(source.path());
    QVERIFY(outsideExec(path, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                              "WHERE i < 3000) INSERT INTO Song (Song_Name, Artist) SELECT "
                              "'Song ' || i, 'Artist ' || i FROM n"));
    const QByteArray before = readAll(path);
    QVERIFY(before.size() > 64 * 1024);
    const QByteArray mountPoint = QFile::encodeName(target.path());
    QVERIFY(mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=64k") == 0);
    const auto unmount = qScopeGuard([&] {
        CatalogDb.Close();
        umount(mountPoint.constData());
    });
    OpenCatalogFileForReading(path); // only to read, as a backup does
    const QString dest = target.filePath(u"copy.mdb"_s);
    try {
        BackupCatalog(dest);
        QFAIL("the copy fitted on the small file system");
    } catch (const Error& e) {
        QVERIFY2(e.message().contains(QDir::toNativeSeparators(dest)), qPrintable(e.message()));
        QVERIFY2(e.message().contains(u"Nothing was left there."_s), qPrintable(e.message()));
    }
    QCOMPARE(QDir(target.path())
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList());
    CatalogDb.Close();
    QCOMPARE(readAll(path), before);
}

void TestReliability::backupNotSynced_data() {
    QTest::addColumn<QByteArray>("failing");
    QTest::addColumn<QString>("reason");
    QTest::newRow("the copy") << QByteArray(".incomplete")
                              << u"the copy could not be written to the disk"_s;
    QTest::newRow("its folder") << QByteArray("/target")
                                << u"the folder could not be written to the disk"_s;
}

// A copy whose file or folder cannot be synced may not survive a power cut:
// the backup fails, says why, and leaves nothing at its destination.
void TestReliability::backupNotSynced() {
    QFETCH(QByteArray, failing);
    QFETCH(QString, reason);
    QTemporaryDir source, work;
    const QString path = seededCatalog(source.path());
    const QString target = work.filePath(u"target"_s);
    QVERIFY(QDir().mkdir(target));
    OpenCatalogFile(path);
    const auto restore = qScopeGuard([] {
        failingSyncs.clear();
        CatalogDb.Close();
    });
    const QString dest = target + u"/copy.mdb"_s;
    failingSyncs = failing;
    try {
        BackupCatalog(dest);
        QFAIL("the backup succeeded without its sync");
    } catch (const Error& e) {
        QVERIFY2(e.message().contains(reason), qPrintable(e.message()));
        QVERIFY2(e.message().contains(QDir::toNativeSeparators(dest)), qPrintable(e.message()));
        QVERIFY2(e.message().contains(u"Nothing was left there."_s), qPrintable(e.message()));
    }
    failingSyncs.clear();
    QCOMPARE(QDir(target).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
}

void TestReliability::closingFailure_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("thrown"); // else written on standard error
    QTest::newRow("closed") << u"close"_s << true;
    QTest::newRow("another catalogue opened") << u"open another"_s << true;
    QTest::newRow("destroyed") << u"destroy"_s << false;
    QTest::newRow("assigned over") << u"assign"_s << false;
}

// The last commit fails when the catalogue is closed (another program reads
// it past the busy timeout): the writes are undone, and the failure reaches
// the caller, or, where nothing can be thrown, standard error.
void TestReliability::closingFailure() {
    QFETCH(QString, how);
    QFETCH(bool, thrown);
    const ScopedBusyTimeout shorter(std::chrono::milliseconds(50));
    TempCatalog catalog;
    const QString other = catalog.dir.filePath(u"other.mdb"_s);
    CreateCatalogFile(other, false);
    // A reader in the middle of a statement holds its lock.
    sqlite3* reader = nullptr;
    sqlite3_stmt* reading = nullptr;
    QCOMPARE(sqlite3_open_v2(QFile::encodeName(catalog.path).constData(), &reader,
                             SQLITE_OPEN_READONLY, nullptr),
             SQLITE_OK);
    const auto closeReader = qScopeGuard([&] {
        sqlite3_finalize(reading);
        sqlite3_close(reader);
    });
    QCOMPARE(sqlite3_prepare_v2(reader, "SELECT * FROM sqlite_master", -1, &reading, nullptr),
             SQLITE_OK);
    QCOMPARE(sqlite3_step(reading), SQLITE_ROW);
    Database db = DBEngine::OpenDatabase(catalog.path);
    db.Execute(u"INSERT INTO Album (Album_Name) VALUES ('Lost')"_s);
    QVERIFY(db.HasPendingWrites());

    CapturedStderr err;
    QString message;
    try {
        if (how == u"close") {
            db.Close();
        } else if (how == u"open another") {
            CatalogDb = std::move(db);
            OpenCatalogFile(other);
        } else if (how == u"destroy") {
            Database gone = std::move(db);
        } else {
            db = DBEngine::OpenDatabase(other);
        }
    } catch (const Error& e) {
        message = e.message();
    }
    const QString written = err.text();
    const QString locked = u"The catalogue \"%1\" is locked by another program"_s.arg(
        QDir::toNativeSeparators(catalog.path));
    if (thrown) {
        QVERIFY2(message.startsWith(locked), qPrintable(message));
        QCOMPARE(written, QString());
    } else {
        QCOMPARE(message, QString());
        QCOMPARE(written.count(u'\n'), 1);
        QVERIFY2(written.startsWith(u"Closing the catalogue \"%1\" failed, and the writes since "
                                    u"its last commit were undone: "_s.arg(
                                        QDir::toNativeSeparators(catalog.path))),
                 qPrintable(written));
        QVERIFY2(written.contains(locked), qPrintable(written));
    }
    sqlite3_reset(reading);
    QCOMPARE(outsideValue(catalog.path, "SELECT COUNT(*) FROM Album WHERE Album_Name = 'Lost'"),
             u"0"_s);
}

void TestReliability::fullDisk_data() {
    QTest::addColumn<bool>("smallFileSystem");
    QTest::newRow("page limit") << false;
    QTest::newRow("full file system") << true;
}

// Songs are recorded until the catalogue's disk is full. The failure names
// the cause; the file opens again, intact; and it holds exactly what was
// reported stored: every song whose recording returned, less the writes
// since the last commit when the message says the engine undid them.
void TestReliability::fullDisk() {
    QFETCH(bool, smallFileSystem);
    QTemporaryDir dir;
    QByteArray mountPoint;
    if (smallFileSystem) {
        if (!canMount())
            QSKIP("a small file system needs root with the capability to mount");
        mountPoint = QFile::encodeName(dir.path());
        QVERIFY(mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=768k") == 0);
    }
    const auto unmount = qScopeGuard([&] {
        CatalogDb.Close();
        if (!mountPoint.isEmpty())
            umount(mountPoint.constData());
    });
    const QString path = dir.filePath(u"mpeg3.mdb"_s);
    CatalogDb.Close();
    CreateCatalogFile(path, false);
    OpenCatalogFile(path);
    if (!smallFileSystem)
        QCOMPARE(sqlite3_exec(CatalogDb.handle(), "PRAGMA max_page_count = 120", nullptr, nullptr,
                              nullptr),
                 SQLITE_OK);
    CatalogDb.Execute(u"INSERT INTO Album (Album_Name) VALUES ('Full')"_s);

    qsizetype reported = 0, committed = 0;
    std::optional<DbError> failure;
    for (int i = 0; i < 1000000 && !failure; ++i) {
        QString name = u"[Artist %1 of a long list] Title %1 that fills the disk.mp3"_s.arg(i);
        try {
            AddSong(name, u"CD"_s, u"Full"_s);
            ++reported;
            if (i % 250 == 249)
                CatalogDb.Commit(); // as when the program waits for the user
            if (!CatalogDb.HasPendingWrites())
                committed = reported;
        } catch (const DbError& e) {
            failure = e;
        }
    }
    QVERIFY(failure);
    QVERIFY2(failure->isCatalogFailure(), qPrintable(failure->message()));
    QVERIFY2(failure->message().contains(u"is full"_s), qPrintable(failure->message()));
    QVERIFY2(failure->message().contains(QDir::toNativeSeparators(path)),
             qPrintable(failure->message()));
    bool undone = failure->message().contains(u"undid the writes"_s);
    QVERIFY(committed > 0);

    // An import on the full disk ends at once, with the same cause.
    QTemporaryDir tree;
    QVERIFY(QDir().mkpath(tree.filePath(u"Sub"_s)));
    QVERIFY(touch(QFile::encodeName(tree.filePath(u"Sub/[A] Last.mp3"_s))));
    try {
        ScanFolder(u"CD"_s, tree.path());
        // Room enough for one more album row: then the scan ended normally.
    } catch (const DbError& e) {
        QVERIFY2(e.message().contains(u"is full"_s), qPrintable(e.message()));
    }
    try {
        CatalogDb.Close();
    } catch (const DbError& e) {
        QVERIFY2(e.message().contains(u"is full"_s), qPrintable(e.message()));
        // The last commit may be the one that finds no room: it says so.
        undone = undone || e.message().contains(u"undid the writes"_s);
    }

    OpenCatalogFile(path);
    QCOMPARE(Rows(u"PRAGMA integrity_check"_s), std::vector<QStringList>{{u"ok"_s}});
    // The songs of the loop that are there are its first ones, in order, each
    // linked to the album.
    const int fill = Rows(u"SELECT COUNT(*) FROM Song WHERE Song_Name GLOB '* fills the disk'"_s)
                         .front()
                         .front()
                         .toInt();
    QCOMPARE(Rows(u"SELECT COUNT(*) FROM Song JOIN Song_With_Album USING (Song_ID) "
                  "WHERE Song_Name = 'Title ' || (Song_ID - 1) || ' that fills the disk'"_s),
             (std::vector<QStringList>{{QString::number(fill)}}));
    if (undone)
        QVERIFY2(fill >= committed && fill <= reported,
                 qPrintable(u"%1 songs, %2 committed, %3 reported"_s.arg(fill).arg(committed).arg(
                     reported)));
    else
        QCOMPARE(fill, reported);
    QVERIFY(Count(u"Song"_s) - fill <= 1); // the scan's one song, if it had room
}

// Another program takes the write lock and lets go while our statement
// waits for it: the statement then runs, after the other program's row.
void TestReliability::lockHeldBrieflyDelays() {
    TempCatalog catalog;
    CatalogDb.Execute(u"INSERT INTO Album (Album_Name) VALUES ('before')"_s);
    CatalogDb.Commit();
    QProcess other;
    other.start(ChildExe, {u"hold-lock"_s, catalog.path});
    QVERIFY(other.waitForReadyRead(10000));
    QCOMPARE(other.readLine().trimmed(), QByteArray("locked"));

    // Well within the busy timeout, while this thread waits in the insert.
    const pid_t pid = pid_t(other.processId());
    std::thread releaser([pid] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::kill(pid, SIGUSR1);
    });
    auto join = qScopeGuard([&] { releaser.join(); });
    CatalogDb.Execute(u"INSERT INTO Album (Album_Name) VALUES ('ours')"_s);
    CatalogDb.Commit();

    QVERIFY(other.waitForFinished(10000));
    QCOMPARE(other.readAll().trimmed(), QByteArray("released"));
    QCOMPARE(Rows(u"SELECT Album_Name FROM Album ORDER BY Album_ID"_s),
             (std::vector<QStringList>{{u"before"_s}, {u"held"_s}, {u"ours"_s}}));
}

// Held past the busy timeout: the statement fails with a clear message,
// nothing stored before is lost, and the next statement after the lock is
// gone runs.
void TestReliability::lockHeldPastTimeoutFails() {
    const ScopedBusyTimeout shorter(std::chrono::seconds(1));
    TempCatalog catalog;
    QString name = u"[Before] Song.mp3"_s;
    AddSong(name, u"CD"_s, {});
    CatalogDb.Commit();
    QProcess other;
    other.start(ChildExe, {u"hold-lock"_s, catalog.path});
    QVERIFY(other.waitForReadyRead(10000));
    QCOMPARE(other.readLine().trimmed(), QByteArray("locked"));

    try {
        name = u"[During] Song.mp3"_s;
        AddSong(name, u"CD"_s, {});
        QFAIL("the song was recorded while another program held the lock");
    } catch (const DbError& e) {
        QVERIFY(e.isCatalogFailure());
        QCOMPARE(e.message(), u"The catalogue \"%1\" is locked by another program (database is "
                              "locked)."_s.arg(QDir::toNativeSeparators(catalog.path)));
    }
    QCOMPARE(::kill(pid_t(other.processId()), SIGUSR1), 0);
    QVERIFY(other.waitForFinished(15000));
    QCOMPARE(other.readAll().trimmed(), QByteArray("released"));
    name = u"[After] Song.mp3"_s;
    AddSong(name, u"CD"_s, {});
    CatalogDb.Commit();
    QCOMPARE(outsideValue(catalog.path, "SELECT group_concat(Artist, ',') FROM Song"),
             u"Before,After"_s);
    QCOMPARE(outsideValue(catalog.path, "SELECT group_concat(Album_Name) FROM Album"), u"held"_s);
}

void TestReliability::hostileNames_data() {
    QTest::addColumn<QByteArray>("bytes");
    for (const Hostile& h : hostileTexts())
        QTest::newRow(h.name) << h.bytes;
}

// Each hostile text is used as a folder name, as the artist and the title in
// a file name, and as the CD name, wherever the file system allows it. It is
// stored and shown exactly (invalid bytes as the system decodes them), a
// search for it finds it (its pattern characters in brackets), and no
// statement is disturbed.
void TestReliability::hostileNames() {
    QFETCH(QByteArray, bytes);
    TempCatalog catalog;
    QTemporaryDir top;
    const QString text = decoded(bytes);
    const QString cd = text;

    // A leading "." hides a folder.
    const bool folderRole = validName(bytes) && !bytes.startsWith('.');
    const QByteArray folder = folderRole ? bytes : QByteArray("Album");
    const QString album = folderRole ? text : u"Album"_s;
    const QByteArray folderPath = QFile::encodeName(top.path()) + '/' + folder;
    QVERIFY(mkdir(folderPath.constData(), 0755) == 0);
    const auto cleanup = qScopeGuard([&] { removeTree(folderPath); });

    // Expected rows: Artist|Song|Album shown|CD.
    QStringList expected;
    // The title is what follows "] ", so it keeps its own leading blanks
    // only in part: such texts are tried as artist, folder and CD only.
    const QByteArray titleFile = "[A] " + bytes + ".mp3";
    if (validName(titleFile) && !bytes.startsWith(' ')) {
        QVERIFY(touch(folderPath + '/' + titleFile));
        expected << QStringList{u"A"_s, text, AlbumText(album), cd}.join(u'|');
    }
    const QByteArray artistFile = "[" + bytes + "] Title.mp3";
    if (validName(artistFile) && !bytes.contains(']')) {
        QVERIFY(touch(folderPath + '/' + artistFile));
        expected << QStringList{trimBlanks(text), u"Title"_s, AlbumText(album), cd}.join(u'|');
    }
    QVERIFY(touch(folderPath + "/[Plain] Song.mp3"));
    expected << QStringList{u"Plain"_s, u"Song"_s, AlbumText(album), cd}.join(u'|');
    ScriptedPrompts prompts;

    ScanFolder(cd, top.path());

    QVERIFY(prompts.inputs.empty());
    QCOMPARE(Rows(u"SELECT Album_Name FROM Album"_s), std::vector<QStringList>{{album}});
    QStringList shown = shownRows();
    shown.sort();
    expected.sort();
    QCOMPARE(shown, expected);
    QCOMPARE(Count(u"Song_With_Album"_s), int(expected.size()));

    // Found by a search for itself, by every field that holds it.
    auto findsItself = [&](const QString& field, const QString& table, int column,
                           const QString& value) {
        for (const QString& row : shownRows(literalPattern(value), field, table))
            if (row.split(u'|').value(column) == value)
                return true;
        return false;
    };
    QVERIFY(findsItself(u"CD_Location"_s, u"Song"_s, 3, cd));
    if (validName(titleFile) && !bytes.startsWith(' '))
        QVERIFY(findsItself(u"Song_Name"_s, u"Song"_s, 1, text));
    if (validName(artistFile) && !bytes.contains(']'))
        QVERIFY(findsItself(u"Artist"_s, u"Song"_s, 0, trimBlanks(text)));
    if (folderRole)
        QVERIFY(findsItself(u"Album_Name"_s, u"Album"_s, 2, AlbumText(album)));

    // The text as it stands, pattern characters and all: a listing or a
    // refused pattern, and nothing else.
    for (const auto& [field, table] :
         {std::pair{u"Artist"_s, u"Song"_s}, std::pair{u"Album_Name"_s, u"Album"_s}}) {
        try {
            shownRows(text, field, table);
        } catch (const Error& e) {
            QVERIFY2(e.message().startsWith(u"Malformed pattern"_s), qPrintable(e.message()));
        }
    }
    QCOMPARE(Rows(u"PRAGMA integrity_check"_s), std::vector<QStringList>{{u"ok"_s}});
    QCOMPARE(Rows(u"SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name IN "
                  "('Song', 'Album', 'Song_With_Album')"_s),
             std::vector<QStringList>{{u"3"_s}});
    QCOMPARE(Count(u"Song"_s), int(expected.size()));
}

// U+FEFF is also the byte-order mark, which decoders like to drop when it
// comes first; as the first character of a folder's name it is text.
void TestReliability::leadingNoBreakSpaceFolder() {
    TempCatalog catalog;
    QTemporaryDir top;
    const QString name = u"\uFEFFAlbum"_s;
    QVERIFY(QDir(top.path()).mkdir(name));
    QVERIFY(touch(QFile::encodeName(top.path() + u'/' + name + u"/[A] T.mp3"_s)));
    ScriptedPrompts prompts;

    ScanFolder(u"CD"_s, top.path());

    QCOMPARE(Rows(u"SELECT Album_Name FROM Album"_s), std::vector<QStringList>{{name}});
}

// 200 levels, the deepest 100 each holding a link back to a folder above
// it: every level is imported once, no link is followed, and the walk does
// not run out of stack.
void TestReliability::deepTreeWithCycles() {
    constexpr int depth = 200;
    TempCatalog catalog;
    QTemporaryDir top;
    int cycles = 0;
    makeLevels(top.path(), depth, [&](const QString& path, int level) {
        QVERIFY(touch(QFile::encodeName(path + u"/[A] Song %1.mp3"_s.arg(level))));
        if (level > depth - 100) {
            // Alternately the parent, by a relative link, and the top, by an
            // absolute one.
            const QByteArray target = level % 2 ? QByteArray("..") : QFile::encodeName(top.path());
            QVERIFY(symlink(target.constData(), QFile::encodeName(path + u"/back"_s).constData()) ==
                    0);
            ++cycles;
        }
    });
    QCOMPARE(cycles, 100);
    ScriptedPrompts prompts;

    ScanFolder(u"CD"_s, top.path());

    QCOMPARE(Count(u"Album"_s), depth);
    QCOMPARE(Count(u"Song"_s), depth);
    QCOMPARE(Rows(u"SELECT COUNT(*) FROM Album JOIN Song_With_Album USING (Album_ID) JOIN Song "
                  "USING (Song_ID) WHERE Album_Name = printf('level%03d', Album_ID) "
                  "AND Song_Name = 'Song ' || Album_ID"_s),
             std::vector<QStringList>{{QString::number(depth)}});
    QCOMPARE(CurrentAlbum, u"level200"_s);
}

// 30 levels of 200-byte names: the deepest paths are half again as long as
// PATH_MAX. Every level is imported, and nothing is reported skipped.
void TestReliability::treeDeeperThanPathMax() {
    constexpr int depth = 30;
    TempCatalog catalog;
    QTemporaryDir top;
    const QByteArray topPath = QFile::encodeName(top.path());
    const auto level = [](int i) {
        return QByteArray::number(i).rightJustified(3, '0') + QByteArray(197, 'x');
    };
    const auto cleanup = qScopeGuard([&] {
        const int fd = ::open(topPath.constData(), O_RDONLY | O_DIRECTORY);
        removeDeep(fd, level(1).constData());
        ::close(fd);
    });
    int fd = ::open(topPath.constData(), O_RDONLY | O_DIRECTORY);
    qsizetype length = topPath.size();
    for (int i = 1; i <= depth; ++i) {
        QVERIFY(mkdirat(fd, level(i).constData(), 0755) == 0);
        const int inner = openat(fd, level(i).constData(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = inner;
        QVERIFY(fd >= 0);
        const QByteArray song = "[A] Song " + QByteArray::number(i) + ".mp3";
        const int file = openat(fd, song.constData(), O_CREAT | O_WRONLY, 0644);
        QVERIFY(file >= 0);
        ::close(file);
        length += 1 + level(i).size();
    }
    ::close(fd);
    QVERIFY(length > PATH_MAX + PATH_MAX / 2 - 200);
    ScriptedPrompts prompts;
    RecordingReport report;

    ScanFolder(u"CD"_s, top.path(), &report);

    for (const SkippedBranch& b : report.skipped)
        QFAIL(qPrintable(b.Text()));
    QCOMPARE(Rows(u"SELECT COUNT(*) FROM Album JOIN Song_With_Album USING (Album_ID) JOIN Song "
                  "USING (Song_ID) WHERE substr(Album_Name, 1, 3) = printf('%03d', Album_ID) "
                  "AND Song_Name = 'Song ' || Album_ID"_s),
             std::vector<QStringList>{{QString::number(depth)}});
    QCOMPARE(Count(u"Song"_s), depth);
}

// A chain of 30,000 folders, each the only subfolder of the one above, a
// song in every thousandth: all of it is imported, each song linked to its
// own folder's album, without exhausting the stack or the open files.
void TestReliability::deepChain() {
    constexpr int depth = 30000;
    TempCatalog catalog;
    QTemporaryDir top;
    const QByteArray topPath = QFile::encodeName(top.path());
    // Removed by rm, which walks a tree of any depth.
    const auto cleanup = qScopeGuard([&] {
        QProcess::execute(u"rm"_s, {u"-rf"_s, top.filePath(u"1"_s)});
    });
    int fd = ::open(topPath.constData(), O_RDONLY | O_DIRECTORY);
    for (int i = 1; i <= depth; ++i) {
        const QByteArray name = QByteArray::number(i);
        QVERIFY(mkdirat(fd, name.constData(), 0755) == 0);
        const int inner = openat(fd, name.constData(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = inner;
        QVERIFY(fd >= 0);
        if (i % 1000 == 0) {
            const QByteArray song = "[A] Song " + QByteArray::number(i) + ".mp3";
            const int file = openat(fd, song.constData(), O_CREAT | O_WRONLY, 0644);
            QVERIFY(file >= 0);
            ::close(file);
        }
    }
    ::close(fd);
    ScriptedPrompts prompts;
    RecordingReport report;

    ScanFolder(u"CD"_s, top.path(), &report);

    for (const SkippedBranch& b : report.skipped)
        QFAIL(qPrintable(b.Text().left(300)));
    QCOMPARE(Rows(u"SELECT COUNT(*) FROM Album WHERE Album_Name = CAST(Album_ID AS TEXT)"_s),
             std::vector<QStringList>{{QString::number(depth)}});
    QCOMPARE(Rows(u"SELECT COUNT(*) FROM Song JOIN Song_With_Album USING (Song_ID) "
                  "WHERE Song_Name = 'Song ' || Album_ID"_s),
             std::vector<QStringList>{{QString::number(depth / 1000)}});
    QCOMPARE(Count(u"Song"_s), depth / 1000);
}

// 150 levels, each with the next level "a<i>" and a folder "b<i>" holding a
// song:
// the walk goes down the a's first, then takes each b on its way back up,
// reopening the folders it had closed (it keeps the deepest few open). The
// albums are recorded in that order, each b's song linked to its own album.
void TestReliability::deepTreeReopensFolders() {
    constexpr int depth = 150;
    TempCatalog catalog;
    QTemporaryDir top;
    QString path = top.path();
    for (int i = 1; i <= depth; ++i) {
        path += u"/a%1"_s.arg(i);
        QVERIFY(QDir().mkpath(path + u"/b%1"_s.arg(i)));
        QVERIFY(touch(QFile::encodeName(path + u"/b%1/[B] Song %1.mp3"_s.arg(i))));
    }
    ScriptedPrompts prompts;
    RecordingReport report;

    ScanFolder(u"CD"_s, top.path(), &report);

    for (const SkippedBranch& b : report.skipped)
        QFAIL(qPrintable(b.Text()));
    QCOMPARE(Rows(u"SELECT COUNT(*) FROM Album WHERE Album_Name = CASE WHEN Album_ID <= 150 "
                  "THEN 'a' || Album_ID ELSE 'b' || (301 - Album_ID) END"_s),
             std::vector<QStringList>{{QString::number(2 * depth)}});
    // The b of level i is album 2 * depth + 1 - i.
    QCOMPARE(Rows(u"SELECT COUNT(*) FROM Song JOIN Song_With_Album USING (Song_ID) "
                  "WHERE Song_Name = 'Song ' || (301 - Album_ID)"_s),
             std::vector<QStringList>{{QString::number(depth)}});
}

// Named pipes, sockets, devices and links that lead to nothing, named like
// songs, are each reported with what they are, and the import goes on: the
// files beside them and the folders below are recorded. Entries not named
// like songs, and hidden ones, are not reported.
void TestReliability::systemEntriesNamedLikeSongs() {
    TempCatalog catalog;
    QTemporaryDir top;
    const QByteArray dir = QFile::encodeName(top.path());
    QVERIFY(mkfifo(dir + "/[P] Pipe.mp3", 0644) == 0);
    QVERIFY(mkfifo(dir + "/pipe.txt", 0644) == 0);
    QVERIFY(mkfifo(dir + "/.[H] Hidden.mp3", 0644) == 0);
    QVERIFY(symlink("nowhere.mp3", dir + "/[L] Link.mp3") == 0);
    QVERIFY(touch(dir + "/[A] Song.mp3"));
    QVERIFY(QDir().mkpath(top.filePath(u"Sub"_s)));
    QVERIFY(touch(dir + "/Sub/[B] Below.mp3"));
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    QVERIFY(sock >= 0);
    const auto closeSocket = qScopeGuard([sock] { ::close(sock); });
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray socketPath = dir + "/[S] Socket.mp3";
    QVERIFY(size_t(socketPath.size()) < sizeof(address.sun_path));
    std::memcpy(address.sun_path, socketPath.constData(), size_t(socketPath.size()));
    QVERIFY(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0);
    QStringList expected{u"[L] Link.mp3|it is a link that leads to nothing."_s,
                         u"[P] Pipe.mp3|it is a named pipe (FIFO), not a file."_s,
                         u"[S] Socket.mp3|it is a socket, not a file."_s};
    // A device needs root; without, the other kinds are tested.
    if (mknod(dir + "/[D] Device.mp3", S_IFCHR | 0644, makedev(1, 3)) == 0)
        expected.insert(0, u"[D] Device.mp3|it is a device, not a file."_s);
    ScriptedPrompts prompts;
    RecordingReport report;

    ScanFolder(u"CD"_s, top.path(), &report);

    QCOMPARE(report.systemEntries, expected);
    QVERIFY(report.skipped.empty());
    QCOMPARE(Rows(u"SELECT Song_Name FROM Song ORDER BY Song_ID"_s),
             (std::vector<QStringList>{{u"Song"_s}, {u"Below"_s}}));
}

void TestReliability::treeChangedWhileScanning_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("albums");
    QTest::addColumn<QStringList>("songs");
    // A/!bad.mp3 asks; A/[A] Zlast.mp3 was listed with it and comes after;
    // A/Sub and B follow.
    QTest::newRow("the folder being scanned removed")
        << u"remove A"_s << QStringList{u"A"_s, u"Sub"_s, u"B"_s}
        << QStringList{u"Fixed"_s, u"Zlast"_s, u"Next"_s};
    QTest::newRow("the folder above removed")
        << u"remove top"_s << QStringList{u"A"_s, u"Sub"_s, u"B"_s}
        << QStringList{u"Fixed"_s, u"Zlast"_s};
    QTest::newRow("a listed folder replaced by a link to the top")
        << u"link B"_s << QStringList{u"A"_s, u"Sub"_s, u"B"_s}
        << QStringList{u"Fixed"_s, u"Zlast"_s, u"Deep"_s};
}

// The fix-up prompt of a badly named file changes the tree under the scan.
// Whatever is gone is skipped as a failing branch; nothing already listed is
// recorded twice, and the scan ends without a failure.
void TestReliability::treeChangedWhileScanning() {
    QFETCH(QString, change);
    QFETCH(QStringList, albums);
    QFETCH(QStringList, songs);
    TempCatalog catalog;
    QTemporaryDir root;
    const QString top = root.filePath(u"top"_s);
    for (const char* f :
         {"A/!bad.mp3", "A/[A] Zlast.mp3", "A/Sub/[S] Deep.mp3", "B/[B] Next.mp3"}) {
        const QString path = top + u'/' + QString::fromLatin1(f);
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QVERIFY(touch(QFile::encodeName(path)));
    }
    ActingPrompts prompts;
    prompts.answers.push_back(u"[Q] Fixed.mp3"_s);
    prompts.action = [&] {
        if (change == u"remove A") {
            QVERIFY(QDir(top + u"/A"_s).removeRecursively());
        } else if (change == u"remove top") {
            QVERIFY(QDir(top).removeRecursively());
        } else {
            QVERIFY(QDir(top + u"/B"_s).removeRecursively());
            QVERIFY(symlink(QFile::encodeName(top).constData(),
                            QFile::encodeName(top + u"/B"_s).constData()) == 0);
        }
    };

    ScanFolder(u"CD"_s, top);

    QCOMPARE(prompts.inputs.size(), size_t(1));
    QStringList gotAlbums, gotSongs;
    for (const QStringList& r : Rows(u"SELECT Album_Name FROM Album ORDER BY Album_ID"_s))
        gotAlbums << r.first();
    for (const QStringList& r : Rows(u"SELECT Song_Name FROM Song ORDER BY Song_ID"_s))
        gotSongs << r.first();
    QCOMPARE(gotAlbums, albums);
    QCOMPARE(gotSongs, songs);
}

QTEST_GUILESS_MAIN(TestReliability)
#include "test_reliability.moc"
