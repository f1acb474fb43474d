#include "connection.h"
#include "sqlfunctions.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <future>
#include <limits>
#include <thread>

namespace plinkard {

namespace {

// The engine's busy timeout (DBEngine::SetBusyTimeout).
std::chrono::milliseconds busyTimeout = DBEngine::DefaultBusyTimeout;

// The statement tick (DBEngine::SetStatementTick) and the time since it ran.
std::function<void()> statementTick;
QElapsedTimer sinceTick;

// How many virtual machine steps a statement runs between looks at the
// clock: a few microseconds' work, so a tick is never late by much, and
// a statement without a tick pays one call and one test.
constexpr int TickSteps = 1000;

// Set on the threads of RunConcurrently's pool, whose statements never run
// the tick (it belongs to the thread that set it).
thread_local bool onPoolThread = false;

int onStatementSteps(void*) {
    if (!onPoolThread && statementTick &&
        sinceTick.elapsed() >= DBEngine::StatementTickInterval.count()) {
        statementTick();
        sinceTick.start();
    }
    return 0; // never interrupts
}

[[noreturn]] void failOpen(const QString& fileName, const QString& reason, int code) {
    throw DbError(
        QStringLiteral("Cannot open the catalogue %1: %2").arg(FileInFolder(fileName), reason),
        code);
}

// Sets up the SQLite library before its first use, once: without the
// count of the memory it holds, which takes one lock of the whole library
// at every allocation, so that connections on several threads
// (RunConcurrently) do not wait for each other. Nothing reads the count.
// Where the library was set up already (by a test), it stays as it is.
void setUpLibrary() {
    static const bool once = [] {
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        return true;
    }();
    (void)once;
}

// Opens conn's file with flags into conn, set up to report extended codes
// and to wait the busy timeout for locks.
void openHandle(Connection& conn, const QString& fileName, int flags) {
    setUpLibrary();
    sqlite3* handle = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(conn.fileName).constData(), &handle,
                                   flags | SQLITE_OPEN_NOMUTEX, nullptr);
    conn.db.reset(handle);
    if (rc != SQLITE_OK) {
        const QString reason = handle ? conn.reason() : QStringLiteral("out of memory");
        const int code = handle ? sqlite3_extended_errcode(handle) : rc;
        conn.db.reset();
        conn.closed = true;
        failOpen(fileName, QStringLiteral("the file cannot be opened (%1).").arg(reason), code);
    }
    sqlite3_extended_result_codes(handle, 1);
    sqlite3_busy_timeout(handle, int(busyTimeout.count()));
    sqlite3_progress_handler(handle, TickSteps, &onStatementSteps, nullptr);
}

// Sets a flag of conn's connection (sqlite3_db_config), or closes it and
// fails: each is a promise the engine makes.
void configure(Connection& conn, const QString& fileName, int option, int value) {
    int now = -1;
    if (sqlite3_db_config(conn.db.get(), option, value, &now) == SQLITE_OK && now == value)
        return;
    conn.close();
    failOpen(fileName, QStringLiteral("the engine could not be set up (option %1).").arg(option),
             SQLITE_ERROR);
}

// A journal beside the file that holds a commit (a writer stopped in the
// middle of one, or one still writing).
bool hasHotJournal(const QString& absoluteFileName) {
    QFile journal(absoluteFileName + QStringLiteral("-journal"));
    char first = 0;
    return journal.open(QIODevice::ReadOnly) && journal.getChar(&first) && first != 0;
}

// Why the first read failed, when the file cannot be written: a commit
// that a stopped program left unfinished must be undone first, and a
// file still in the write-ahead-log format needs its folder writable
// even to be read.
QString readOnlyReason(const QString& absoluteFileName, int code) {
    if ((code & 0xff) != SQLITE_READONLY && (code & 0xff) != SQLITE_CANTOPEN)
        return {};
    if (hasHotJournal(absoluteFileName))
        return QStringLiteral("a program that was writing to it was stopped in the middle "
                              "of a commit, and the unfinished commit (the file \"%1\" "
                              "beside it) %2")
            .arg(QFileInfo(absoluteFileName).fileName() + QStringLiteral("-journal"),
                 unfinishedCommitAdvice());
    QFile file(absoluteFileName);
    const QByteArray header = file.open(QIODevice::ReadOnly) ? file.read(20) : QByteArray();
    if (header.size() == 20 && (header[18] == 2 || header[19] == 2))
        return QStringLiteral(
            "it is still in the write-ahead-log format of an earlier version, which "
            "cannot be read where its folder cannot be written. Open it once where it can "
            "be written (as a user who may write its folder, or from a copy in a writable "
            "folder); it is then converted to a single file that opens anywhere.");
    return {};
}

// Why a statement run while opening failed with rc and the engine's message.
QString openFailureReason(int rc, const QString& msg) {
    switch (rc & 0xff) {
    case SQLITE_NOTADB:
        return QStringLiteral("the file is not a catalogue database (%1).").arg(msg);
    case SQLITE_CORRUPT:
        return QStringLiteral("the file is damaged (%1).").arg(msg);
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("the file is locked by another program (%1).").arg(msg);
    default:
        return QStringLiteral("the file cannot be read (%1).").arg(msg);
    }
}

// Runs one statement of the opening; on failure closes conn and fails with
// the reason.
void runWhileOpening(Connection& conn, const QString& fileName, const char* sql) {
    char* err = nullptr;
    const int r = sqlite3_exec(conn.db.get(), sql, nullptr, nullptr, &err);
    if (r == SQLITE_OK)
        return;
    const QString msg = err ? QString::fromUtf8(err) : conn.reason();
    sqlite3_free(err);
    const int code = sqlite3_extended_errcode(conn.db.get());
    QString reason = readOnlyReason(conn.fileName, code);
    if (reason.isEmpty())
        reason = openFailureReason(r, msg);
    conn.close();
    failOpen(fileName, reason, code);
}

} // namespace

void DBEngine::SetBusyTimeout(std::chrono::milliseconds timeout) {
    busyTimeout = std::clamp(timeout, std::chrono::milliseconds(0),
                             std::chrono::milliseconds(std::numeric_limits<int>::max()));
}

std::chrono::milliseconds DBEngine::BusyTimeout() {
    return busyTimeout;
}

std::function<void()> DBEngine::SetStatementTick(std::function<void()> tick) {
    sinceTick.start();
    std::swap(statementTick, tick);
    return tick;
}

std::vector<std::exception_ptr>
DBEngine::RunConcurrently(const std::vector<std::function<void()>>& tasks,
                          const std::function<void()>& meanwhile) {
    std::vector<std::exception_ptr> failures(tasks.size());
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        onPoolThread = true;
        for (std::size_t i; (i = next.fetch_add(1)) < tasks.size();) {
            try {
                tasks[i]();
            } catch (...) {
                failures[i] = std::current_exception();
            }
        }
    };
    const std::size_t threads =
        std::min({std::size_t(std::max(1U, std::thread::hardware_concurrency())),
                  std::size_t(MaxThreads), tasks.size()});
    std::vector<std::future<void>> pool;
    std::exception_ptr failure;
    try {
        for (std::size_t t = 0; t < threads; ++t)
            pool.push_back(std::async(std::launch::async, work));
    } catch (...) {
        // No thread to be had: the tasks not taken run on the threads that
        // started, or here.
        if (pool.empty())
            work();
    }
    onPoolThread = false; // work() may have run here
    try {
        if (meanwhile)
            meanwhile();
    } catch (...) {
        failure = std::current_exception();
    }
    for (std::future<void>& f : pool) {
        while (f.wait_for(StatementTickInterval) != std::future_status::ready)
            if (statementTick) {
                statementTick();
                sinceTick.start();
            }
    }
    if (failure)
        std::rethrow_exception(failure);
    return failures;
}

void DBEngine::CreateDatabase(const QString& fileName, const QByteArray& sql) {
    setUpLibrary();
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(QFile::encodeName(fileName).constData(), &db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    auto fail = [&](const QString& reason) {
        sqlite3_close_v2(db);
        if (rc != SQLITE_CANTOPEN)
            QFile::remove(fileName);
        throw DbError(reason, rc);
    };
    if (rc != SQLITE_OK)
        fail(db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory"));
    const QByteArray script = "PRAGMA synchronous=EXTRA; BEGIN;" + sql + "COMMIT;";
    char* err = nullptr;
    rc = sqlite3_exec(db, script.constData(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        const QString reason = QString::fromUtf8(err ? err : sqlite3_errmsg(db));
        sqlite3_free(err);
        fail(reason);
    }
    rc = sqlite3_close(db);
    if (rc != SQLITE_OK)
        fail(QString::fromUtf8(sqlite3_errstr(rc)));
}

Database DBEngine::OpenDatabase(const QString& fileName, Access access) {
    const QFileInfo info(fileName);
    if (!info.exists())
        failOpen(fileName, QStringLiteral("the file does not exist."), SQLITE_CANTOPEN);
    if (info.isDir())
        failOpen(fileName, QStringLiteral("it is a folder, not a file."), SQLITE_CANTOPEN);

    if (access == Access::ReadOnly && hasHotJournal(info.absoluteFilePath()) && info.isWritable() &&
        QFileInfo(info.absolutePath()).isWritable()) {
        // A read through a connection that may write undoes the unfinished
        // commit; closing it leaves the file as it was before that commit.
        OpenDatabase(fileName, Access::ReadWrite);
    }
    auto conn = std::make_shared<Connection>();
    conn->fileName = info.absoluteFilePath();
    // A file or folder that may not be written gives a read-only connection,
    // which sees other programs' commits at each new statement.
    openHandle(*conn, fileName,
               access == Access::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE);
    // The file's own schema (views, triggers, defaults) is not trusted to
    // call functions with side effects, and no statement may damage the file
    // through its schema table or journal settings.
    // The triggers of the derived texts are safe only with an untrusted
    // schema: a connection that cannot be set up so is not opened.
    configure(*conn, fileName, SQLITE_DBCONFIG_DEFENSIVE, 1);
    configure(*conn, fileName, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0);

    // None of these write to the file, so opening a file that is not a
    // catalogue, or only reading one, leaves it as it was. Every commit
    // reaches the disk before it returns.
    //
    // Reading the schema is the first real access: it tells a damaged,
    // foreign or locked file at once.
    runWhileOpening(*conn, fileName, "SELECT count(*) FROM sqlite_master");
    // EXTRA, not FULL: a commit ends when its journal is deleted, and only
    // EXTRA syncs the folder after that, so a power cut cannot bring the
    // journal back and undo a commit that has returned.
    runWhileOpening(*conn, fileName, "PRAGMA synchronous=EXTRA");
    runWhileOpening(*conn, fileName, "PRAGMA cache_spill=OFF");
    runWhileOpening(
        *conn, fileName,
        QByteArray("PRAGMA cache_size=-" + QByteArray::number(CacheSizeKiB)).constData());

    if (const int rc = RegisterSqlFunctions(conn->db.get()); rc != SQLITE_OK) {
        const QString reason = conn->reason();
        conn->close();
        failOpen(fileName, QStringLiteral("the engine could not be set up (%1).").arg(reason), rc);
    }
    return Database(std::move(conn));
}

Database DBEngine::OpenScratch(const QString& fileName, const QString& schema) {
    auto conn = std::make_shared<Connection>();
    conn->fileName = QFileInfo(fileName).absoluteFilePath();
    // An empty name: a private temporary file, deleted when it is closed.
    setUpLibrary();
    sqlite3* handle = nullptr;
    int rc = sqlite3_open_v2("", &handle,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI |
                                 SQLITE_OPEN_NOMUTEX,
                             nullptr);
    conn->db.reset(handle);
    if (rc == SQLITE_OK) {
        sqlite3_extended_result_codes(handle, 1);
        sqlite3_busy_timeout(handle, int(busyTimeout.count()));
        sqlite3_progress_handler(handle, TickSteps, &onStatementSteps, nullptr);
        configure(*conn, fileName, SQLITE_DBCONFIG_DEFENSIVE, 0);
        configure(*conn, fileName, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0);
        rc = RegisterSqlFunctions(handle);
    }
    if (rc != SQLITE_OK) {
        const QString reason = handle ? conn->reason() : QStringLiteral("out of memory");
        conn->close();
        failOpen(fileName, QStringLiteral("no temporary file could be made (%1).").arg(reason), rc);
    }
    // The file attached read-only, by a URI whose every special character
    // is escaped, so that its name cannot add parameters.
    const QByteArray uri =
        "file:" + QUrl::toPercentEncoding(QFileInfo(fileName).absoluteFilePath(), "/") + "?mode=ro";
    Database db(std::move(conn));
    db.Execute(QStringLiteral("ATTACH ? AS ") + schema, {QString::fromLatin1(uri)});
    return db;
}

} // namespace plinkard
