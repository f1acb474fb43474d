#include "dbengine.h"

#include "likepattern.h"
#include "utf8.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QVarLengthArray>

#include <sqlite3.h>

#include <algorithm>
#include <limits>
#include <unordered_map>

namespace plinkard {

namespace {

// How long the implicit transaction may stay open before the next statement
// commits it.
constexpr qint64 CommitIntervalMs = 100;
// The page cache, in KiB: it holds every page a transaction changes (far
// more than 100 ms of an import writes), since changed pages never go to the
// file before the commit.
constexpr int CacheSizeKiB = 65536;
// A transaction whose changed pages have grown the cache to this share of
// its size is committed early (see Connection::cacheOverflowing).
constexpr qint64 CacheGrowthPercent = 150;
// Statements with bound values kept prepared per connection; when the cache
// is full, it is emptied before the next one goes in.
constexpr std::size_t StatementCacheLimit = 64;

// The engine's busy timeout (DBEngine::SetBusyTimeout).
std::chrono::milliseconds busyTimeout = DBEngine::DefaultBusyTimeout;

QString fromUtf8(const char* s) {
    return s ? QString::fromUtf8(s) : QString();
}

QString expandedSql(sqlite3_stmt* stmt, const QString& fallback) {
    if (!stmt)
        return fallback;
    char* text = sqlite3_expanded_sql(stmt);
    if (!text)
        return fallback;
    QString result = QString::fromUtf8(text);
    sqlite3_free(text);
    return result;
}

// What a read-only session is told of a commit that a stopped program left
// unfinished (a hot journal): it cannot be undone without writing.
QString unfinishedCommitAdvice() {
    return QStringLiteral("must be undone before the catalogue can be read, which needs write "
                          "access to the catalogue and its folder. Nothing was read. Open it once "
                          "where it can be written (as a user who may write the file and its "
                          "folder, or from a writable copy of the folder with both files); the "
                          "engine then repairs it.");
}

// A value's text, decoded from the engine's UTF-8 into a buffer reused from
// row to row. Decoding here rather than asking the engine for UTF-16 keeps
// U+FFFE, U+FFFF and a leading U+FEFF as they are stored. A plain static:
// the engine runs on one thread (catalog.h), and each view is used before
// the next value is decoded.
QStringView textOf(sqlite3_value* value) {
    static QVarLengthArray<QChar, 256> buffer;
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(value));
    const int size = sqlite3_value_bytes(value);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    buffer.resize(size + 1);
    QChar* end = decoder.appendToBuffer(buffer.data(), QByteArrayView(bytes, size));
    return QStringView(buffer.data(), end - buffer.data());
}

// like(pattern, text) with the engine's pattern syntax, case-insensitive on
// all of Unicode. The compiled pattern is kept as auxiliary data, so a
// statement compiles its pattern once, not once per row.
void likeFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (argc == 3) {
        sqlite3_result_error(ctx,
                             "LIKE ... ESCAPE is not supported: use [*], [?], [#] or [[] "
                             "for the literal characters.",
                             -1);
        return;
    }
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL)
        return; // NULL: the row does not match
    auto* pattern = static_cast<LikePattern*>(sqlite3_get_auxdata(ctx, 0));
    if (!pattern) {
        try {
            pattern = new LikePattern(textOf(argv[0]));
        } catch (const Error& e) {
            const QByteArray msg = e.message().toUtf8();
            sqlite3_result_error(ctx, msg.constData(), int(msg.size()));
            return;
        }
        sqlite3_set_auxdata(ctx, 0, pattern,
                            [](void* ptr) { delete static_cast<LikePattern*>(ptr); });
        // sqlite3_set_auxdata may have destroyed it already on failure to
        // allocate: fetch it back.
        pattern = static_cast<LikePattern*>(sqlite3_get_auxdata(ctx, 0));
        if (!pattern) {
            sqlite3_result_error_nomem(ctx);
            return;
        }
    }
    // Valid UTF-8, as stored texts are, is matched on its bytes, without the
    // decoded copy.
    const QByteArrayView text(reinterpret_cast<const char*>(sqlite3_value_text(argv[1])),
                              sqlite3_value_bytes(argv[1]));
    const bool matched =
        text.isValidUtf8() ? pattern->matchesUtf8(text) : pattern->matches(textOf(argv[1]));
    sqlite3_result_int(ctx, matched ? 1 : 0);
}

} // namespace

// The open file, shared by the Database and the Recordsets it opened, so a
// Recordset never outlives the handle it reads from.
struct Connection {
    struct CloseHandle {
        // close_v2 waits for statements still held by Recordsets.
        void operator()(sqlite3* handle) const noexcept { sqlite3_close_v2(handle); }
    };

    std::unique_ptr<sqlite3, CloseHandle> db;
    QString fileName;
    bool closed = false;
    bool inTransaction = false;
    bool held = false;           // a Transaction owns the open transaction
    bool journalChecked = false; // the file is known to use the rollback journal
    qint64 cacheLimitBytes = 0;  // commit early when the page cache grows past this
    QElapsedTimer transactionAge;
    // The kept statements not in use, by their text. Taking one removes it,
    // so each statement has one owner: the cache or a Statement.
    std::unordered_map<QString, Statement> cache;

    ~Connection() {
        try {
            close();
        } catch (...) {
            // Destruction cannot report; the engine keeps the file sound.
        }
    }

    [[noreturn]] void fail(const QString& what, int code, const QString& statement = {}) {
        QString message = what;
        const bool undone = inTransaction && sqlite3_get_autocommit(db.get());
        if (undone) {
            // The engine gave up the whole implicit transaction.
            inTransaction = false;
            message += QStringLiteral(" The engine undid the writes made since the last commit.");
        }
        throw DbError(message, code, statement, undone);
    }

    // The engine's reason for the last failure on handle (by default, this
    // connection's).
    QString reason(sqlite3* handle = nullptr) const {
        return fromUtf8(sqlite3_errmsg(handle ? handle : db.get()));
    }

    QString describe(int code, sqlite3* handle = nullptr) const {
        if (!handle)
            handle = db.get();
        QString r = reason(handle);
        if (code == SQLITE_READONLY_ROLLBACK ||
            sqlite3_extended_errcode(handle) == SQLITE_READONLY_ROLLBACK)
            return QStringLiteral("The catalogue \"%1\" has an unfinished commit, left by a "
                                  "program that was stopped while writing to it, which %2")
                .arg(QDir::toNativeSeparators(fileName), unfinishedCommitAdvice());
        switch (code & 0xff) {
        case SQLITE_FULL:
            return QStringLiteral("The disk holding the catalogue \"%1\" is full (%2).")
                .arg(QDir::toNativeSeparators(fileName), r);
        case SQLITE_READONLY:
            return QStringLiteral("The catalogue \"%1\" is read-only (%2).")
                .arg(QDir::toNativeSeparators(fileName), r);
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return QStringLiteral("The catalogue \"%1\" is locked by another program (%2).")
                .arg(QDir::toNativeSeparators(fileName), r);
        case SQLITE_IOERR:
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            return QStringLiteral("The catalogue \"%1\" cannot be read or written (%2).")
                .arg(QDir::toNativeSeparators(fileName), r);
        default:
            return r;
        }
    }

    void exec(const char* sql) {
        char* err = nullptr;
        const int rc = sqlite3_exec(db.get(), sql, nullptr, nullptr, &err);
        if (rc != SQLITE_OK) {
            QString message = err ? QString::fromUtf8(err) : reason();
            sqlite3_free(err);
            fail(describe(rc).isEmpty() ? message : describe(rc),
                 sqlite3_extended_errcode(db.get()), QString::fromUtf8(sql));
        }
    }

    // One value of a pragma or query run outside the statement cache.
    QString value(const char* sql) {
        sqlite3_stmt* raw = nullptr;
        int rc = sqlite3_prepare_v2(db.get(), sql, -1, &raw, nullptr);
        Statement stmt({}, raw, {});
        QString result;
        if (rc == SQLITE_OK && (rc = sqlite3_step(raw)) == SQLITE_ROW)
            result = fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(raw, 0)));
        stmt.release();
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            fail(describe(rc), sqlite3_extended_errcode(db.get()), QString::fromUtf8(sql));
        return result;
    }

    // The kept statement for sql, taken out of the cache, or an empty one.
    Statement take(const QString& sql, const std::shared_ptr<Connection>& self) {
        const auto it = cache.find(sql);
        if (it == cache.end())
            return {};
        Statement stmt(self, std::exchange(it->second.m_stmt, nullptr), sql);
        stmt.m_keep = true;
        cache.erase(it);
        return stmt;
    }

    // Keeps a released statement, already reset, for the next use of its
    // text, unless the connection is closed or keeps one for it already.
    bool keep(const QString& sql, sqlite3_stmt* stmt) {
        if (closed || cache.find(sql) != cache.end())
            return false;
        if (cache.size() >= StatementCacheLimit)
            cache.clear(); // none of them is in use
        cache.emplace(sql, Statement({}, stmt, sql));
        return true;
    }

    // A file an earlier version left in write-ahead-log mode keeps its latest
    // commits in a log beside it. Checkpointing the log into the file and
    // switching to the rollback journal makes the file alone hold everything
    // again, and no log is left to be replayed onto another file.
    void useRollbackJournal() {
        if (journalChecked)
            return;
        if (value("PRAGMA journal_mode").compare(u"wal", Qt::CaseInsensitive) == 0) {
            char* err = nullptr;
            const int rc =
                sqlite3_exec(db.get(), "PRAGMA journal_mode=DELETE", nullptr, nullptr, &err);
            sqlite3_free(err);
            if (rc != SQLITE_OK ||
                value("PRAGMA journal_mode").compare(u"wal", Qt::CaseInsensitive) == 0)
                fail(QStringLiteral("The catalogue \"%1\" is still in the write-ahead-log format "
                                    "of an earlier version, and another program has it open, so "
                                    "it cannot be converted to a single file and nothing was "
                                    "written. Close the other program (an earlier version of "
                                    "this one, or an sqlite3 shell) and try again.")
                         .arg(QDir::toNativeSeparators(fileName)),
                     rc == SQLITE_OK ? SQLITE_BUSY : sqlite3_extended_errcode(db.get()),
                     QStringLiteral("PRAGMA journal_mode=DELETE"));
        }
        journalChecked = true;
    }

    void begin() {
        if (inTransaction)
            return;
        useRollbackJournal();
        // The limit follows the cache size in force, which a tool may change.
        const qint64 pages = value("PRAGMA cache_size").toLongLong();
        const qint64 bytes =
            pages < 0 ? -pages * 1024 : pages * value("PRAGMA page_size").toLongLong();
        cacheLimitBytes = bytes * CacheGrowthPercent / 100;
        exec("BEGIN IMMEDIATE");
        inTransaction = true;
        transactionAge.start();
    }

    // Changed pages stay in the cache until the commit (cache_spill is off):
    // written into the file early, they would make the rollback journal hot
    // in the middle of a transaction, and a journal left hot by a killed
    // process is replayed onto whatever file then bears the catalogue's name.
    // The cache grows past its size only when changed pages fill it, so a
    // transaction that grows it that far is committed at once rather than
    // letting memory grow without bound.
    bool cacheOverflowing() const {
        int used = 0, highwater = 0;
        return sqlite3_db_status(db.get(), SQLITE_DBSTATUS_CACHE_USED, &used, &highwater, 0) ==
                   SQLITE_OK &&
               qint64(used) > cacheLimitBytes;
    }

    void commit() {
        if (!inTransaction || held)
            return;
        if (sqlite3_get_autocommit(db.get())) { // rolled back behind our back
            inTransaction = false;
            return;
        }
        exec("COMMIT");
        inTransaction = false;
    }

    void commitIfDue() {
        if (inTransaction && (transactionAge.elapsed() >= CommitIntervalMs || cacheOverflowing()))
            commit();
    }

    void rollback() {
        if (!sqlite3_get_autocommit(db.get()))
            sqlite3_exec(db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
        inTransaction = false;
        held = false;
    }

    void close() {
        if (closed || !db)
            return;
        if (held) // a Transaction never finished: what it wrote is not kept
            rollback();
        std::exception_ptr failure;
        try {
            commit();
        } catch (...) {
            failure = std::current_exception();
            if (!sqlite3_get_autocommit(db.get()))
                sqlite3_exec(db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
            inTransaction = false;
        }
        // The statements in use are their owners' to release; they are
        // finalized then, since the connection is closed.
        cache.clear();
        closed = true;
        db.reset();
        if (failure)
            std::rethrow_exception(failure);
    }
};

// --- Statement ---------------------------------------------------------------

Statement::Statement(std::shared_ptr<Connection> conn, sqlite3_stmt* stmt, QString sql) noexcept
    : m_conn(std::move(conn)), m_stmt(stmt), m_sql(std::move(sql)) {}

Statement::Statement(Statement&& other) noexcept
    : m_conn(std::move(other.m_conn)), m_stmt(std::exchange(other.m_stmt, nullptr)),
      m_sql(std::move(other.m_sql)), m_keep(std::exchange(other.m_keep, false)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        release();
        m_conn = std::move(other.m_conn);
        m_stmt = std::exchange(other.m_stmt, nullptr);
        m_sql = std::move(other.m_sql);
        m_keep = std::exchange(other.m_keep, false);
    }
    return *this;
}

Statement::~Statement() {
    release();
}

void Statement::release() noexcept {
    sqlite3_stmt* stmt = std::exchange(m_stmt, nullptr);
    const std::shared_ptr<Connection> conn = std::move(m_conn);
    const bool keep = std::exchange(m_keep, false);
    if (!stmt)
        return;
    if (keep && conn) {
        // Its values are not cleared: every use binds all of them again
        // (prepare refuses a wrong count), reusing their memory.
        sqlite3_reset(stmt);
        if (conn->keep(m_sql, stmt))
            return;
    }
    sqlite3_finalize(stmt);
}

// --- Recordset ---------------------------------------------------------------

Recordset::Recordset(Statement stmt) : m_stmt(std::move(stmt)) {
    step(); // when it throws, m_stmt releases the statement
    m_empty = m_eof;
    m_bof = m_empty;
    m_atFirst = true;
}

Recordset::Recordset(Recordset&&) noexcept = default;
Recordset& Recordset::operator=(Recordset&&) noexcept = default;
Recordset::~Recordset() = default;

void Recordset::Close() {
    m_stmt.release();
    m_bof = m_eof = m_empty = true;
}

void Recordset::step() {
    sqlite3_stmt* stmt = m_stmt.get();
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) {
        m_eof = false;
        return;
    }
    m_eof = true;
    if (rc != SQLITE_DONE) {
        // The statement's own handle: the Database may have closed its
        // connection while this set stayed open.
        sqlite3* db = sqlite3_db_handle(stmt);
        Connection& conn = *m_stmt.connection();
        const QString statement = expandedSql(stmt, m_stmt.sql());
        const int code = sqlite3_extended_errcode(db);
        const QString what = conn.describe(rc, db);
        sqlite3_reset(stmt);
        conn.fail(what, code, statement);
    }
}

bool Recordset::BOF() const {
    return m_bof;
}
bool Recordset::EOF_() const {
    return m_eof;
}

void Recordset::MoveFirst() {
    if (!m_stmt.get() || m_empty)
        throw NoCurrentRecord();
    if (!m_atFirst || m_eof) {
        sqlite3_reset(m_stmt.get());
        step();
        m_atFirst = true;
        if (m_eof) // the rows went away since the set was opened
            throw NoCurrentRecord();
    }
    m_bof = false;
}

void Recordset::MoveNext() {
    if (!m_stmt.get() || m_eof)
        throw NoCurrentRecord();
    m_bof = false;
    m_atFirst = false;
    step();
}

void Recordset::requireRow() const {
    if (!m_stmt.get() || m_eof)
        throw NoCurrentRecord();
}

int Recordset::FieldCount() const {
    return m_stmt.get() ? sqlite3_column_count(m_stmt.get()) : 0;
}

QString Recordset::FieldName(int index) const {
    if (!m_stmt.get() || index < 0 || index >= FieldCount())
        return {};
    return QString::fromUtf16(
        static_cast<const char16_t*>(sqlite3_column_name16(m_stmt.get(), index)));
}

QVariant Recordset::Fields(const QString& name) const {
    requireRow();
    const int n = sqlite3_column_count(m_stmt.get());
    for (int i = 0; i < n; ++i) {
        const auto* col = static_cast<const char16_t*>(sqlite3_column_name16(m_stmt.get(), i));
        if (col && QStringView(col).compare(name, Qt::CaseInsensitive) == 0)
            return Fields(i);
    }
    throw DbError(QStringLiteral("Item not found in this collection: the result has no column "
                                 "\"%1\".")
                      .arg(name),
                  SQLITE_NOTFOUND, m_stmt.sql());
}

sqlite3_value* Recordset::value(int index) const {
    requireRow();
    if (index < 0 || index >= sqlite3_column_count(m_stmt.get()))
        throw DbError(QStringLiteral("Item not found in this collection: column %1.").arg(index),
                      SQLITE_RANGE, m_stmt.sql());
    return sqlite3_column_value(m_stmt.get(), index);
}

QVariant Recordset::Fields(int index) const {
    sqlite3_value* v = value(index);
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
        return QVariant(qlonglong(sqlite3_value_int64(v)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_value_double(v));
    case SQLITE_TEXT: {
        // Read as UTF-8, as stored: the engine's UTF-16 conversion turns
        // U+FFFE and U+FFFF into U+FFFD. A leading U+FEFF is text, not a
        // byte-order mark.
        const auto* t = reinterpret_cast<const char*>(sqlite3_value_text(v));
        return QVariant(FromUtf8(QByteArrayView(t, sqlite3_value_bytes(v))));
    }
    case SQLITE_BLOB: {
        const auto* b = static_cast<const char*>(sqlite3_value_blob(v));
        return QVariant(QByteArray(b, sqlite3_value_bytes(v)));
    }
    default:
        return QVariant();
    }
}

QString Recordset::Text(int index) const {
    sqlite3_value* v = value(index);
    if (sqlite3_value_type(v) != SQLITE_TEXT)
        return Fields(index).toString();
    const auto* t = reinterpret_cast<const char*>(sqlite3_value_text(v));
    const QByteArrayView bytes(t, sqlite3_value_bytes(v));
    if (std::size_t(index) >= m_lastTexts.size())
        m_lastTexts.resize(std::size_t(index) + 1);
    LastText& last = m_lastTexts[std::size_t(index)];
    if (!last.read || bytes != last.bytes) {
        // Copied into the buffer it already has: no allocation while the
        // texts fit in it.
        last.bytes.resize(bytes.size());
        std::copy(bytes.begin(), bytes.end(), last.bytes.begin());
        last.text = FromUtf8(bytes);
        last.read = true;
    }
    return last.text;
}

std::optional<qint64> Recordset::Integer(int index) const {
    sqlite3_value* v = value(index);
    if (sqlite3_value_type(v) != SQLITE_INTEGER)
        return std::nullopt;
    return sqlite3_value_int64(v);
}

std::optional<QByteArrayView> Recordset::StoredText(int index) const {
    requireRow();
    if (index < 0 || index >= sqlite3_column_count(m_stmt.get()) ||
        sqlite3_column_type(m_stmt.get(), index) != SQLITE_TEXT)
        return std::nullopt;
    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt.get(), index));
    return QByteArrayView(t, sqlite3_column_bytes(m_stmt.get(), index));
}

// --- Database ----------------------------------------------------------------

Database::Database() = default;
Database::Database(std::shared_ptr<Connection> conn) : m_conn(std::move(conn)) {}
Database::Database(Database&&) noexcept = default;
Database& Database::operator=(Database&& other) noexcept {
    if (this != &other) {
        try {
            Close();
        } catch (...) {
        }
        m_conn = std::move(other.m_conn);
    }
    return *this;
}
Database::~Database() {
    try {
        Close();
    } catch (...) {
    }
}

bool Database::IsOpen() const {
    return m_conn && !m_conn->closed;
}

static void requireOpen(const std::shared_ptr<Connection>& conn) {
    if (!conn || conn->closed)
        throw DbError(QStringLiteral("The catalogue is not open."), SQLITE_MISUSE);
}

Statement Database::prepare(const QString& sql, const QVariantList& params) {
    requireOpen(m_conn);
    Connection& c = *m_conn;
    Statement stmt = c.take(sql, m_conn);
    if (!stmt.get()) {
        const char16_t* text = reinterpret_cast<const char16_t*>(sql.utf16());
        const void* tail = nullptr;
        sqlite3_stmt* raw = nullptr;
        int rc = sqlite3_prepare16_v3(c.db.get(), text, int(sql.size() * 2),
                                      SQLITE_PREPARE_PERSISTENT, &raw, &tail);
        stmt = Statement(m_conn, raw, sql);
        if (rc != SQLITE_OK)
            c.fail(c.describe(rc), sqlite3_extended_errcode(c.db.get()), sql);
        if (!stmt.get())
            throw DbError(QStringLiteral("The statement is empty."), SQLITE_MISUSE, sql);
        // Anything after the first statement but blanks, semicolons and
        // comments is a second statement: refuse before anything runs.
        const auto* rest = static_cast<const char16_t*>(tail);
        const auto* end = text + sql.size();
        while (rest && rest < end) {
            sqlite3_stmt* nextRaw = nullptr;
            const void* nextTail = nullptr;
            rc = sqlite3_prepare16_v3(c.db.get(), rest, int((end - rest) * 2), 0, &nextRaw,
                                      &nextTail);
            const Statement next({}, nextRaw, {});
            if (rc != SQLITE_OK || next.get())
                throw DbError(QStringLiteral("Only one statement may be run at a time."),
                              SQLITE_MISUSE, sql);
            if (nextTail == rest)
                break;
            rest = static_cast<const char16_t*>(nextTail);
        }
        // Only statements with bound values come back with the same text;
        // one with its values written in is used once and not kept.
        if (sqlite3_bind_parameter_count(stmt.get()) > 0)
            stmt.keepWhenReleased();
    }

    sqlite3_stmt* raw = stmt.get();
    const int expected = sqlite3_bind_parameter_count(raw);
    if (expected != params.size())
        throw DbError(QStringLiteral("The statement takes %1 values, %2 were given.")
                          .arg(expected)
                          .arg(params.size()),
                      SQLITE_RANGE, sql);
    for (int i = 0; i < expected; ++i) {
        const QVariant& v = params.at(i);
        int rc = SQLITE_OK;
        if (v.isNull()) {
            rc = sqlite3_bind_null(raw, i + 1);
        } else {
            switch (v.typeId()) {
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::LongLong:
            case QMetaType::Long:
            case QMetaType::Bool:
                rc = sqlite3_bind_int64(raw, i + 1, v.toLongLong());
                break;
            case QMetaType::Double:
                rc = sqlite3_bind_double(raw, i + 1, v.toDouble());
                break;
            case QMetaType::QByteArray: {
                const QByteArray b = v.toByteArray();
                rc = sqlite3_bind_blob(raw, i + 1, b.constData(), int(b.size()), SQLITE_TRANSIENT);
                break;
            }
            default: {
                // As UTF-8: text bound as UTF-16 loses a leading U+FEFF, which
                // the engine takes for a byte-order mark.
                const QByteArray s = v.toString().toUtf8();
                rc = sqlite3_bind_text(raw, i + 1, s.constData(), int(s.size()), SQLITE_TRANSIENT);
            }
            }
        }
        if (rc != SQLITE_OK)
            throw DbError(c.reason(), rc, sql);
    }
    return stmt;
}

void Database::Execute(const QString& sql, const QVariantList& params) {
    requireOpen(m_conn);
    Connection& c = *m_conn;
    c.commitIfDue();
    Statement stmt = prepare(sql, params);
    if (!sqlite3_stmt_readonly(stmt.get()))
        c.begin();
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) {
        const QString statement = expandedSql(stmt.get(), sql);
        const int code = sqlite3_extended_errcode(c.db.get());
        const QString what = c.describe(rc);
        stmt.release();
        c.fail(what, code, statement);
    }
    stmt.release();
    c.commitIfDue();
}

Recordset Database::OpenRecordset(const QString& sql, const QVariantList& params) {
    requireOpen(m_conn);
    m_conn->commitIfDue();
    Statement stmt = prepare(sql, params);
    if (!sqlite3_stmt_readonly(stmt.get()))
        throw DbError(QStringLiteral("A result set can only be opened on a query."), SQLITE_MISUSE,
                      sql);
    return Recordset(std::move(stmt));
}

void Database::Close() {
    if (!m_conn)
        return;
    auto conn = std::move(m_conn);
    conn->close();
}

void Database::Commit() {
    if (IsOpen())
        m_conn->commit();
}

void Database::CommitIfDue() {
    if (IsOpen())
        m_conn->commitIfDue();
}

void Database::UseRollbackJournal() {
    requireOpen(m_conn);
    m_conn->useRollbackJournal();
}

qint64 Database::InsertRow(const QString& sql, const QVariantList& params) {
    requireOpen(m_conn);
    // A value no new row can have, so a statement that inserted nothing
    // cannot pass off an older row's id as its own.
    constexpr sqlite3_int64 NoRow = std::numeric_limits<sqlite3_int64>::min();
    sqlite3_set_last_insert_rowid(m_conn->db.get(), NoRow);
    Execute(sql, params);
    const qint64 written = sqlite3_changes64(m_conn->db.get());
    const qint64 id = sqlite3_last_insert_rowid(m_conn->db.get());
    if (written != 1 || id == NoRow)
        throw DbError(QStringLiteral("The catalogue \"%1\" did not store the new row (%2 rows "
                                     "were written instead of one): something in the file changes "
                                     "what is written, so nothing more is written to it.")
                          .arg(QDir::toNativeSeparators(m_conn->fileName))
                          .arg(written),
                      SQLITE_CORRUPT, sql);
    return id;
}

bool Database::HasPendingWrites() const {
    return IsOpen() && m_conn->inTransaction;
}

qint64 Database::LastInsertId() const {
    requireOpen(m_conn);
    return sqlite3_last_insert_rowid(m_conn->db.get());
}

qint64 Database::Changes() const {
    requireOpen(m_conn);
    return sqlite3_changes64(m_conn->db.get());
}

QString Database::FileName() const {
    return m_conn ? m_conn->fileName : QString();
}

bool Database::IsReadOnly() const {
    return IsOpen() && sqlite3_db_readonly(m_conn->db.get(), "main") == 1;
}

sqlite3* Database::handle() const {
    return IsOpen() ? m_conn->db.get() : nullptr;
}

// --- Transaction -------------------------------------------------------------

Transaction::Transaction(Database& db) : m_conn(db.m_conn) {
    requireOpen(m_conn);
    if (m_conn->held)
        throw DbError(QStringLiteral("A transaction is already open."), SQLITE_MISUSE);
    m_conn->commit();
    m_conn->begin();
    m_conn->held = true;
}

Transaction::~Transaction() {
    if (m_conn && !m_conn->closed && m_conn->held)
        m_conn->rollback();
}

void Transaction::Commit() {
    requireOpen(m_conn);
    if (!m_conn->held)
        throw DbError(QStringLiteral("The transaction has already ended."), SQLITE_MISUSE);
    m_conn->held = false;
    if (!m_conn->inTransaction) // the engine gave it up; fail() has said so
        throw DbError(QStringLiteral("The engine undid the writes of this transaction."),
                      SQLITE_ABORT);
    try {
        m_conn->commit();
    } catch (...) {
        // Left open, a later lazy commit would keep what the caller was
        // told had failed.
        m_conn->rollback();
        throw;
    }
}

// --- DBEngine ----------------------------------------------------------------

void DBEngine::SetBusyTimeout(std::chrono::milliseconds timeout) {
    busyTimeout = std::clamp(timeout, std::chrono::milliseconds(0),
                             std::chrono::milliseconds(std::numeric_limits<int>::max()));
}

std::chrono::milliseconds DBEngine::BusyTimeout() {
    return busyTimeout;
}

Database DBEngine::OpenDatabase(const QString& fileName) {
    const QFileInfo info(fileName);
    auto failOpen = [&](const QString& reason, int code) -> Database {
        throw DbError(
            QStringLiteral("Cannot open the catalogue %1: %2").arg(FileInFolder(fileName), reason),
            code);
    };
    if (!info.exists())
        return failOpen(QStringLiteral("the file does not exist."), SQLITE_CANTOPEN);
    if (info.isDir())
        return failOpen(QStringLiteral("it is a folder, not a file."), SQLITE_CANTOPEN);

    auto conn = std::make_shared<Connection>();
    conn->fileName = info.absoluteFilePath();
    auto openFile = [&](const QByteArray& name, int flags) {
        sqlite3* handle = nullptr;
        const int rc =
            sqlite3_open_v2(name.constData(), &handle, flags | SQLITE_OPEN_NOMUTEX, nullptr);
        conn->db.reset(handle);
        if (rc != SQLITE_OK) {
            const QString reason = handle ? conn->reason() : QStringLiteral("out of memory");
            const int code = handle ? sqlite3_extended_errcode(handle) : rc;
            conn->db.reset();
            conn->closed = true;
            failOpen(QStringLiteral("the file cannot be opened (%1).").arg(reason), code);
        }
        sqlite3_extended_result_codes(handle, 1);
        sqlite3_busy_timeout(handle, int(busyTimeout.count()));
    };
    // A file or folder that may not be written gives a read-only connection,
    // which sees other programs' commits at each new statement.
    openFile(QFile::encodeName(conn->fileName), SQLITE_OPEN_READWRITE);
    // The file's own schema (views, triggers, defaults) is not trusted to
    // call functions with side effects, and no statement may damage the file
    // through its schema table or journal settings.
    sqlite3_db_config(conn->db.get(), SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(conn->db.get(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);

    // Why the first read failed, when the file cannot be written: a commit
    // that a stopped program left unfinished must be undone first, and a
    // file still in the write-ahead-log format needs its folder writable
    // even to be read.
    auto readOnlyReason = [&](int code) -> QString {
        if ((code & 0xff) != SQLITE_READONLY && (code & 0xff) != SQLITE_CANTOPEN)
            return {};
        QFile journal(conn->fileName + QStringLiteral("-journal"));
        char first = 0;
        if (journal.open(QIODevice::ReadOnly) && journal.getChar(&first) && first != 0)
            return QStringLiteral("a program that was writing to it was stopped in the middle "
                                  "of a commit, and the unfinished commit (the file \"%1\" "
                                  "beside it) %2")
                .arg(QFileInfo(journal.fileName()).fileName(), unfinishedCommitAdvice());
        QFile file(conn->fileName);
        const QByteArray header = file.open(QIODevice::ReadOnly) ? file.read(20) : QByteArray();
        if (header.size() == 20 && (header[18] == 2 || header[19] == 2))
            return QStringLiteral(
                "it is still in the write-ahead-log format of an earlier version, which "
                "cannot be read where its folder cannot be written. Open it once where it can "
                "be written (as a user who may write its folder, or from a copy in a writable "
                "folder); it is then converted to a single file that opens anywhere.");
        return {};
    };

    auto check = [&](const char* sql) {
        char* err = nullptr;
        const int r = sqlite3_exec(conn->db.get(), sql, nullptr, nullptr, &err);
        if (r == SQLITE_OK)
            return;
        const QString msg = err ? QString::fromUtf8(err) : conn->reason();
        sqlite3_free(err);
        const int code = sqlite3_extended_errcode(conn->db.get());
        QString reason = readOnlyReason(code);
        if (reason.isEmpty()) {
            switch (r & 0xff) {
            case SQLITE_NOTADB:
                reason = QStringLiteral("the file is not a catalogue database (%1).").arg(msg);
                break;
            case SQLITE_CORRUPT:
                reason = QStringLiteral("the file is damaged (%1).").arg(msg);
                break;
            case SQLITE_BUSY:
            case SQLITE_LOCKED:
                reason = QStringLiteral("the file is locked by another program (%1).").arg(msg);
                break;
            default:
                reason = QStringLiteral("the file cannot be read (%1).").arg(msg);
            }
        }
        conn->close();
        failOpen(reason, code);
    };
    // None of these write to the file, so opening a file that is not a
    // catalogue, or only reading one, leaves it as it was. Every commit
    // reaches the disk before it returns.
    //
    // Reading the schema is the first real access: it tells a damaged,
    // foreign or locked file at once.
    check("SELECT count(*) FROM sqlite_master");
    // EXTRA, not FULL: a commit ends when its journal is deleted, and only
    // EXTRA syncs the folder after that, so a power cut cannot bring the
    // journal back and undo a commit that has returned.
    check("PRAGMA synchronous=EXTRA");
    check("PRAGMA cache_spill=OFF");
    check(QByteArray("PRAGMA cache_size=-" + QByteArray::number(CacheSizeKiB)).constData());

    const int fn =
        sqlite3_create_function_v2(conn->db.get(), "like", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                                   nullptr, likeFunction, nullptr, nullptr, nullptr);
    const int fn3 =
        sqlite3_create_function_v2(conn->db.get(), "like", 3, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                                   nullptr, likeFunction, nullptr, nullptr, nullptr);
    if (fn != SQLITE_OK || fn3 != SQLITE_OK) {
        const QString reason = conn->reason();
        conn->close();
        return failOpen(QStringLiteral("the engine could not be set up (%1).").arg(reason), fn);
    }
    return Database(std::move(conn));
}

} // namespace plinkard
