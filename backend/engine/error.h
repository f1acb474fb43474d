// The failures of the core: one exception type whose text is meant for the
// user, and the engine's kind of it, with SQLite's result code. Every layer
// throws these; nothing needs the engine to report a failure.
#pragma once

#include <QString>

#include <exception>
#include <stdexcept>

namespace plinkard {

// Every failure of the core is an Error: its what() text is meant for the user.
class Error : public std::runtime_error {
public:
    explicit Error(const QString& message);
    QString message() const { return m_message; }

private:
    QString m_message;
};

// A failure reported by the engine: its message, SQLite's result code and
// the statement it happened in (bound values expanded). The message is what
// the user is shown; the statement is kept for the developer.
class DbError : public Error {
public:
    DbError(const QString& message, int code, const QString& statement = {},
            bool undidPendingWrites = false);
    int code() const { return m_code; } // extended result code
    int primaryCode() const { return m_code & 0xff; }
    QString statement() const { return m_statement; }
    // True when the catalogue itself failed (disk full, I/O error, read-only
    // file, lock held past the busy timeout, damaged file), as opposed to one
    // statement being rejected (a constraint, a malformed pattern). Also
    // true whenever the engine undid the writes since the last commit,
    // whatever the cause: later writes would build on rows that are gone.
    bool isCatalogFailure() const;
    // True when the engine found the file damaged: not a database, or a page
    // or an index it cannot read.
    bool isDamage() const;
    // True when the engine found a page, an index or a virtual table's
    // data damaged (SQLite's SQLITE_CORRUPT and its extended codes), so the
    // code above the engine never needs the engine's codes.
    bool IsCorrupt() const;
    // A failure of that kind found by the program's own check.
    static DbError Corrupt(const QString& message);
    // The engine's short text for the code ("database disk image is
    // malformed").
    QString codeText() const;
    // True when the engine gave up the whole implicit transaction.
    bool undidPendingWrites() const { return m_undone; }

private:
    int m_code;
    QString m_statement;
    bool m_undone = false;
};

// "No current record.": a row that should be there is not (a result set
// without a current row, a link to an album that is not in the catalogue).
// With detail, the message is "No current record: <detail>". Always carries
// SQLITE_NOTFOUND.
DbError NoCurrentRecord(const QString& detail = {});

// A file named for the user: "name" in the folder "folder", the folder
// absolute and in the system's separators.
QString FileInFolder(const QString& fileName);

// The text shown for a failure caught anywhere: an Error's message, another
// exception's what(), or a general text for anything else.
QString FailureText(const std::exception_ptr& failure);

} // namespace plinkard
