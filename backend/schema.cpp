/*
 * Creates new catalogue files and checks that an opened database has the tables and columns
 * needed. Creation uses a connection of its own, closed before it returns, and removes a partly
 * made file on most failures; the check reads through the caller's connection and gathers every
 * lack before it throws. The CREATE statements and the list in table() are separate, so a column
 * the program comes to need belongs in both.
 */
#include "schema.h"

#include "dbengine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <sqlite3.h>

#include <utility>

namespace plinkard {

namespace {

// The tables and the columns the program reads or writes.
const std::pair<const char*, QStringList>& table(int i) {
    // The index is not range-checked: i must be 0 to 2, the range the loop in CheckCatalogSchema
    // counts through.
    static const std::pair<const char*, QStringList> tables[] = {
        {"Song",
         {QStringLiteral("Song_ID"), QStringLiteral("Song_Name"), QStringLiteral("Artist"),
          QStringLiteral("CD_Location"), QStringLiteral("File_size")}},
        {"Album", {QStringLiteral("Album_ID"), QStringLiteral("Album_Name")}},
        {"Song_With_Album", {QStringLiteral("Song_ID"), QStringLiteral("Album_ID")}},
    };
    return tables[i];
}

QString describeFile(const QString& fileName) {
    const QFileInfo info(fileName);
    return QStringLiteral("\"%1\" in the folder \"%2\"")
        .arg(info.fileName(), QDir::toNativeSeparators(info.absolutePath()));
}

} // namespace

void CreateCatalogFile(const QString& fileName, bool uniqueAlbums) {
    const QByteArray path = QFile::encodeName(fileName);
    // exists() follows links and is false for a dangling one, so the link itself is tested too;
    // otherwise SQLite could create the file at the link's target.
    if (QFileInfo::exists(fileName) || QFileInfo(fileName).isSymLink())
        throw Error(QStringLiteral("The catalogue %1 already exists; it was left as it is.")
                        .arg(describeFile(fileName)));
    sqlite3* db = nullptr;
    int rc =
        sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // Reads rc as it stands at the call, so rc must hold the failing code first. The connection is
    // closed before the file is removed, and closing a null db does nothing.
    auto fail = [&](const QString& reason) {
        sqlite3_close_v2(db);
        if (rc != SQLITE_CANTOPEN)
            QFile::remove(fileName);
        throw Error(QStringLiteral("Cannot create the catalogue %1: %2")
                        .arg(describeFile(fileName), reason));
    };
    // SQLite leaves a handle even after a failed open, and it carries the message; db is null only
    // when no memory could be had for it.
    if (rc != SQLITE_OK)
        fail(db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory"));
    const QByteArray albumName = uniqueAlbums ? "Album_Name TEXT UNIQUE" : "Album_Name TEXT";
    // The journal mode comes before BEGIN because it cannot switch to WAL inside a transaction.
    // AUTOINCREMENT keeps the id of a deleted row from being given out again, so a leftover link
    // cannot attach itself to a newer song or album.
    const QByteArray sql =
        "PRAGMA journal_mode=WAL;"
        "BEGIN;"
        "CREATE TABLE Song(Song_ID INTEGER PRIMARY KEY AUTOINCREMENT, Song_Name TEXT, "
        "Artist TEXT, CD_Location TEXT, File_size INTEGER);"
        "CREATE TABLE Album(Album_ID INTEGER PRIMARY KEY AUTOINCREMENT, " +
        albumName +
        ");"
        "CREATE TABLE Song_With_Album(Song_ID INTEGER, Album_ID INTEGER);"
        "CREATE INDEX Song_Name_Index ON Song(Song_Name);"
        "CREATE INDEX Album_Name_Index ON Album(Album_Name);"
        "CREATE INDEX Song_With_Album_Song_Index ON Song_With_Album(Song_ID);"
        "COMMIT;";
    char* err = nullptr;
    rc = sqlite3_exec(db, sql.constData(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        // The message is copied before sqlite3_free releases it.
        const QString reason = QString::fromUtf8(err ? err : sqlite3_errmsg(db));
        sqlite3_free(err);
        fail(reason);
    }
    // Unlike sqlite3_close_v2, this reports a connection that is still busy and leaves it open, so
    // fail can still close it.
    rc = sqlite3_close(db);
    if (rc != SQLITE_OK)
        fail(QString::fromUtf8(sqlite3_errstr(rc)));
}

void CheckCatalogSchema(sqlite3* db, const QString& fileName) {
    QStringList missing;
    for (int t = 0; t < 3; ++t) {
        const auto& [name, columns] = table(t);
        // table_info matches the table name without regard to letter case.
        const QByteArray sql = QByteArray("PRAGMA table_info(\"") + name + "\")";
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr) != SQLITE_OK)
            throw DbError(QStringLiteral("Cannot read the tables of the catalogue %1: %2")
                              .arg(describeFile(fileName), QString::fromUtf8(sqlite3_errmsg(db))),
                          sqlite3_extended_errcode(db));
        QStringList present;
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
            present << QString::fromUtf8(
                reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)));
        // Finalized before rc is tested, so the throw below leaks no statement.
        sqlite3_finalize(stmt);
        if (rc != SQLITE_DONE)
            throw DbError(QStringLiteral("Cannot read the tables of the catalogue %1: %2")
                              .arg(describeFile(fileName), QString::fromUtf8(sqlite3_errstr(rc))),
                          rc);
        // For an unknown table table_info gives no rows and no error, so an empty list means the
        // table is absent, and its columns are not reported one by one.
        if (present.isEmpty()) {
            missing << QStringLiteral("the table %1").arg(QString::fromLatin1(name));
            continue;
        }
        for (const QString& column : columns)
            if (!present.contains(column, Qt::CaseInsensitive))
                missing
                    << QStringLiteral("the column %1.%2").arg(QString::fromLatin1(name), column);
    }
    // A file without Song.File_size and without Album is reported as lacking "the column
    // Song.File_size, the table Album".
    if (!missing.isEmpty())
        throw Error(QStringLiteral("The file %1 is not a catalogue: it lacks %2.")
                        .arg(describeFile(fileName), missing.join(QStringLiteral(", "))));
}

} // namespace plinkard
