#include "catalog.h"

#include "schema.h"

#include <QDir>
#include <QFileInfo>

#include <sqlite3.h>

namespace plinkard {

Database CatalogDb;
QString CurrentAlbum;

void OpenCatalog() {
    OpenCatalogFile(QString::fromLatin1(CatalogFileName));
}

namespace {

// A damaged catalogue is refused at start-up rather than failing somewhere
// in a listing or half-way through an import. The quick check reads every
// page once (milliseconds per megabyte) and reports the first fault.
void CheckCatalogIntact(sqlite3* db, const QString& fileName) {
    sqlite3_stmt* stmt = nullptr;
    QString problem;
    int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &stmt, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) {
        problem = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
        if (problem == u"ok")
            problem.clear();
        // The engine's report may span lines and name the schema "main".
        problem = problem.remove(QStringLiteral("*** in database main ***")).simplified();
    } else {
        problem = QString::fromUtf8(sqlite3_errmsg(db));
    }
    const int code = sqlite3_extended_errcode(db);
    sqlite3_finalize(stmt);
    if (!problem.isEmpty()) {
        throw DbError(QStringLiteral("Cannot open the catalogue %1: the file is damaged (%2).")
                          .arg(FileInFolder(fileName), problem),
                      rc == SQLITE_ROW ? SQLITE_CORRUPT : code);
    }
}

} // namespace

void OpenCatalogFile(const QString& fileName) {
    Database db = DBEngine::OpenDatabase(fileName);
    CheckCatalogSchema(db, fileName);
    CheckCatalogIntact(db.handle(), fileName);
    // A catalogue of an earlier version's write-ahead-log format becomes a
    // single file again as soon as it is opened where it can be written.
    // When another program has it open that way, this waits for the first
    // write, which says so.
    if (!db.IsReadOnly() && QFileInfo(QFileInfo(db.FileName()).absolutePath()).isWritable()) {
        try {
            db.UseRollbackJournal();
        } catch (const DbError&) {
        }
    }
    CatalogDb = std::move(db);
    CurrentAlbum = QString();
}

void OpenCatalogFileForReading(const QString& fileName) {
    Database db = DBEngine::OpenDatabase(fileName);
    CheckCatalogSchema(db, fileName);
    // A listing reads each page once: the import's large cache would only
    // grow with the listing.
    sqlite3_exec(db.handle(), "PRAGMA cache_size=-2048", nullptr, nullptr, nullptr);
    CatalogDb = std::move(db);
    CurrentAlbum = QString();
}

void RequireWritableCatalog() {
    if (!CatalogDb.IsOpen())
        throw Error(QStringLiteral("The catalogue is not open."));
    // The engine keeps its journal beside the file, so the folder must take
    // new files too.
    if (CatalogDb.IsReadOnly() ||
        !QFileInfo(QFileInfo(CatalogDb.FileName()).absolutePath()).isWritable())
        throw Error(QStringLiteral("The catalogue \"%1\" can only be read, so nothing can be "
                                   "imported into it. Nothing was written.")
                        .arg(QDir::toNativeSeparators(CatalogDb.FileName())));
}

QString FixQuotes(QString text) {
    // Doubles each quote and steps past the pair, so a quote just written is
    // never doubled again.
    qsizetype p = text.indexOf(u'\'');
    while (p >= 0) {
        text.insert(p, u'\'');
        p = text.indexOf(u'\'', p + 2);
    }
    return text;
}

} // namespace plinkard
