#include "error.h"

#include <QDir>
#include <QFileInfo>

#include <sqlite3.h>

namespace plinkard {

Error::Error(const QString& message)
    : std::runtime_error(message.toStdString()), m_message(message) {}

DbError::DbError(const QString& message, int code, const QString& statement,
                 bool undidPendingWrites)
    : Error(message), m_code(code), m_statement(statement), m_undone(undidPendingWrites) {}

bool DbError::isCatalogFailure() const {
    if (m_undone)
        return true;
    switch (primaryCode()) {
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_READONLY:
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_CANTOPEN:
    case SQLITE_NOMEM:
    case SQLITE_PERM:
    case SQLITE_PROTOCOL:
    case SQLITE_NOLFS:
        return true;
    default:
        return false;
    }
}

bool DbError::IsCorrupt() const {
    return primaryCode() == SQLITE_CORRUPT;
}

DbError DbError::Corrupt(const QString& message) {
    return DbError(message, SQLITE_CORRUPT);
}

bool DbError::isDamage() const {
    return primaryCode() == SQLITE_CORRUPT || primaryCode() == SQLITE_NOTADB;
}

QString DbError::codeText() const {
    return QString::fromUtf8(sqlite3_errstr(m_code));
}

DbError NoCurrentRecord(const QString& detail) {
    return DbError(detail.isEmpty() ? QStringLiteral("No current record.")
                                    : QStringLiteral("No current record: ") + detail,
                   SQLITE_NOTFOUND);
}

QString FileInFolder(const QString& fileName) {
    const QFileInfo info(fileName);
    return QStringLiteral("\"%1\" in the folder \"%2\"")
        .arg(info.fileName(), QDir::toNativeSeparators(info.absolutePath()));
}

QString FailureText(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const Error& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("An unexpected failure stopped the command.");
    }
}

} // namespace plinkard
