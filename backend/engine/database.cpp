#include "connection.h"

#include <QDir>
#include <QFile>

#include <cstdio>
#include <limits>

namespace plinkard {

namespace {

// Steps stmt (prepared from sql) to its end and releases it; a failure is
// the connection's, with the statement and its values in the message.
void runToEnd(Connection& c, Statement& stmt, const QString& sql) {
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
}

} // namespace

Database::Database() = default;
Database::Database(std::shared_ptr<Connection> conn) : m_conn(std::move(conn)) {}
Database::Database(Database&&) noexcept = default;
Database& Database::operator=(Database&& other) noexcept {
    if (this != &other) {
        closeReportingFailure();
        m_conn = std::move(other.m_conn);
    }
    return *this;
}
Database::~Database() {
    closeReportingFailure();
}

void Database::closeReportingFailure() noexcept {
    const QString fileName = FileName();
    try {
        Close();
    } catch (...) {
        reportCloseFailure(fileName, std::current_exception());
    }
}

bool Database::IsOpen() const {
    return m_conn && !m_conn->closed;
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
    runToEnd(c, stmt, sql);
    c.changes = sqlite3_changes64(c.db.get());
    c.commitIfDue();
}

void Database::CopyToTemp(const QString& table, const QStringList& columns, const QString& select,
                          const QVariantList& params) {
    requireOpen(m_conn);
    Connection& c = *m_conn;
    c.commitIfDue();
    // The query alone first: one statement that only reads, so the copy
    // writes nothing but the temporary table.
    {
        Statement query = prepare(select, params);
        if (!sqlite3_stmt_readonly(query.get()))
            throw DbError(QStringLiteral("Only a query can be copied."), SQLITE_MISUSE, select);
    }
    const auto name = [](const QString& n) {
        return u'"' + QString(n).replace(u'"', QStringLiteral("\"\"")) + u'"';
    };
    QStringList names;
    for (const QString& column : columns)
        names << name(column);
    const QString list = names.join(u',');
    const QString target = QStringLiteral("temp.") + name(table);
    const auto run = [&](const QString& sql, const QVariantList& values) {
        Statement stmt = prepare(sql, values);
        // No BEGIN: outside the engine's own transaction the statement is
        // its own, which reads the file and writes no page of it.
        runToEnd(c, stmt, sql);
    };
    run(QStringLiteral("DROP TABLE IF EXISTS ") + target, {});
    run(QStringLiteral("CREATE TEMP TABLE ") + name(table) + u'(' + list + u')', {});
    run(QStringLiteral("INSERT INTO ") + target + u'(' + list + QStringLiteral(") ") + select,
        params);
}

void Database::DropTemp(const QString& table) {
    requireOpen(m_conn);
    const QByteArray sql = "DROP TABLE IF EXISTS temp.\"" +
                           QString(table).replace(u'"', QStringLiteral("\"\"")).toUtf8() + '"';
    m_conn->exec(sql.constData());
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

bool Database::UseRollbackJournal() {
    requireOpen(m_conn);
    return m_conn->useRollbackJournal();
}

qint64 Database::InsertRow(const QString& sql, const QVariantList& params) {
    requireOpen(m_conn);
    // A value no new row can have, so a statement that inserted nothing
    // cannot pass off an older row's id as its own.
    constexpr sqlite3_int64 NoRow = std::numeric_limits<sqlite3_int64>::min();
    sqlite3_set_last_insert_rowid(m_conn->db.get(), NoRow);
    Execute(sql, params);
    const qint64 written = m_conn->changes;
    const qint64 id = sqlite3_last_insert_rowid(m_conn->db.get());
    if (written != 1 || id == NoRow)
        throw DbError(
            QStringLiteral("The catalogue \"%1\" did not store the new row (%2 rows "
                           "were written instead of one): something in the file changes "
                           "what is written, so nothing more is written to it.")
                .arg(QDir::toNativeSeparators(m_conn->fileName), QString::number(written)),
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
    return m_conn->changes;
}

QString Database::FileName() const {
    return m_conn ? m_conn->fileName : QString();
}

bool Database::IsReadOnly() const {
    return IsOpen() && sqlite3_db_readonly(m_conn->db.get(), "main") == 1;
}

void Database::CopyTo(const QString& fileName) {
    requireOpen(m_conn);
    Connection& c = *m_conn;
    c.commit();
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(c.db.get(), "VACUUM INTO ?", -1, &raw, nullptr);
    Statement stmt({}, raw, {});
    if (rc == SQLITE_OK) {
        const QByteArray name = QFile::encodeName(fileName);
        rc = sqlite3_bind_text(raw, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        if (rc == SQLITE_OK)
            rc = sqlite3_step(raw);
    }
    if (rc != SQLITE_DONE) {
        const QString reason = c.reason();
        const int code = sqlite3_extended_errcode(c.db.get());
        const QString statement = expandedSql(raw, QStringLiteral("VACUUM INTO ?"));
        stmt.release();
        throw DbError(reason, code, statement);
    }
}

void Database::SetCacheSizeKiB(int kib) {
    requireOpen(m_conn);
    m_conn->exec(QByteArray("PRAGMA cache_size=-" + QByteArray::number(kib)).constData());
}

int Database::CacheSizeKiB() {
    requireOpen(m_conn);
    const qint64 size = m_conn->value("PRAGMA cache_size").toLongLong();
    // Pages when positive, KiB when negative.
    if (size < 0)
        return int(-size);
    return int(size * m_conn->value("PRAGMA page_size").toLongLong() / 1024);
}

namespace {

void rowWritten(void* conn, int op, const char*, const char* table, sqlite3_int64 rowId) {
    if (op == SQLITE_INSERT)
        static_cast<Connection*>(conn)->observer->RowInserted(table, rowId);
}

void rolledBack(void* conn) {
    static_cast<Connection*>(conn)->observer->RolledBack();
}

} // namespace

void Database::SetWriteObserver(WriteObserver* observer) {
    requireOpen(m_conn);
    Connection& c = *m_conn;
    c.observer = observer;
    void* context = observer ? &c : nullptr;
    sqlite3_update_hook(c.db.get(), observer ? rowWritten : nullptr, context);
    sqlite3_rollback_hook(c.db.get(), observer ? rolledBack : nullptr, context);
}

void Database::SetTransactionHook(TransactionHook* hook) {
    requireOpen(m_conn);
    Connection& c = *m_conn;
    if (c.hook == hook || c.hooking)
        return;
    const bool open = c.inTransaction && !sqlite3_get_autocommit(c.db.get());
    // The transaction open now goes on without the hook before...
    if (c.hook && open) {
        try {
            c.runCommitting();
        } catch (...) {
            c.hook = hook;
            throw;
        }
    }
    c.hook = hook;
    // ... and under this one from now on (unless that undid it).
    if (hook && open && c.inTransaction)
        c.runHook(&TransactionHook::Begun);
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

ReadSnapshot::ReadSnapshot(Database& db) {
    db.Commit();
    // The count reads the schema's table, so the read transaction has begun
    // when the first row is there; it ends when the statement is let go.
    m_read = db.OpenRecordset(QStringLiteral("SELECT count(*) FROM sqlite_schema"));
}

SmallCacheScope::SmallCacheScope(Database& db) : m_db(db), m_previousKiB(db.CacheSizeKiB()) {
    db.SetCacheSizeKiB(SmallCacheScope::SizeKiB);
}

SmallCacheScope::~SmallCacheScope() {
    if (!m_db.IsOpen())
        return;
    try {
        m_db.SetCacheSizeKiB(m_previousKiB);
    } catch (const Error& e) {
        // Nothing can be thrown here; the catalogue stays sound either way.
        std::fprintf(stderr, "%s\n", e.message().simplified().toLocal8Bit().constData());
    }
}

} // namespace plinkard
