#include "catalog.h"

#include "cddetails.h"
#include "derivedtexts.h"
#include "jetfile.h"
#include "prompts.h"
#include "schema.h"

#include <QDir>
#include <QFileInfo>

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
void CheckCatalogIntact(Database& db, const QString& fileName) {
    SmallCacheScope cache(db);
    // A fault the check itself runs into (a lock, a failing disk) fails the
    // statement, as the engine tells it; the faults it finds are its rows.
    Recordset check = db.OpenRecordset(QStringLiteral("PRAGMA quick_check(1)"));
    QString problem = check.EOF_() ? QString() : check.Fields(0).toString();
    // The engine's report may span lines and name the schema "main".
    problem = problem.remove(QStringLiteral("*** in database main ***")).simplified();
    if (problem.isEmpty() || problem == u"ok")
        return;
    throw DbError::Corrupt(QStringLiteral("Cannot open the catalogue %1: the file is damaged (%2).")
                               .arg(FileInFolder(fileName), problem));
}

} // namespace

namespace {

bool openCatalogFile(const QString& fileName, bool checkIntact, bool updateSearchIndex,
                     DBEngine::Access access) {
    RefuseJetCatalog(fileName);
    Database db = DBEngine::OpenDatabase(fileName, access);
    CheckCatalogSchema(db, fileName);
    if (checkIntact)
        CheckCatalogIntact(db, fileName);
    // A catalogue of an earlier version's write-ahead-log format becomes a
    // single file again as soon as it is opened to write where it can be
    // written. When another program has it open that way, this waits for
    // the first write, which says so.
    const bool writable =
        !db.IsReadOnly() && QFileInfo(QFileInfo(db.FileName()).absolutePath()).isWritable();
    bool switched = false;
    if (writable) {
        try {
            switched = db.UseRollbackJournal();
        } catch (const DbError&) {
        }
    }
    // An earlier version's file gets the columns it lacks (Song.Path) and
    // the CDs' index of this layout.
    if (updateSearchIndex && writable) {
        try {
            AddMissingColumns(db);
        } catch (const DbError& e) {
            MsgBox(QStringLiteral("The catalogue %1 could not be given the column for the songs' "
                                  "paths and the table of the CDs' details, so nothing can be "
                                  "imported into it until it is: %2")
                       .arg(FileInFolder(fileName), e.message()));
        }
        try {
            AddCdSizesIndex(db);
        } catch (const DbError& e) {
            MsgBox(QStringLiteral("The catalogue %1 could not be given the index of its CDs' "
                                  "songs and sizes, so listing the CDs reads more rows than it "
                                  "needs to until it is: %2")
                       .arg(FileInFolder(fileName), e.message()));
        }
    }
    if (updateSearchIndex && !db.IsReadOnly()) {
        try {
            for (const QString& note : UpdateSearchIndexAtOpen(db))
                MsgBox(QStringLiteral("The catalogue %1: %2").arg(FileInFolder(fileName), note));
        } catch (const DbError& e) {
            MsgBox(QStringLiteral("The search index of the catalogue %1 could not be brought up "
                                  "to date, so searches read more rows than they need to until "
                                  "it is: %2")
                       .arg(FileInFolder(fileName), e.message()));
        }
    }
    // The catalogue open before is closed first, so a failure to commit its
    // last writes reaches the caller.
    CatalogDb.Close();
    CatalogDb = std::move(db);
    CurrentAlbum = QString();
    return switched;
}

} // namespace

bool OpenCatalogFile(const QString& fileName, DBEngine::Access access) {
    // Only an open that may write checks every page first: a write into a
    // damaged file can spread the damage, while a read meets any damage on
    // the pages it reads and fails there, as damage.
    return openCatalogFile(fileName, access == DBEngine::Access::ReadWrite, true, access);
}

bool OpenCatalogFileToCheck(const QString& fileName, DBEngine::Access access) {
    return openCatalogFile(fileName, false, false, access);
}

void OpenCatalogFileForReading(const QString& fileName) {
    RefuseJetCatalog(fileName);
    Database db = DBEngine::OpenDatabase(fileName, DBEngine::Access::ReadOnly);
    CheckCatalogSchema(db, fileName);
    // A listing reads each page once: the import's large cache would only
    // grow with the listing.
    db.SetCacheSizeKiB(SmallCacheScope::SizeKiB);
    CatalogDb.Close();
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
        throw Error(QStringLiteral("The catalogue \"%1\" can only be read, so it cannot be "
                                   "changed. Nothing was written.")
                        .arg(QDir::toNativeSeparators(CatalogDb.FileName())));
    // Opened for writing while the column could not be added: a write
    // without it would fail at its first row.
    if (!HasSongPath(CatalogDb) || !HasCdDetails(CatalogDb)) {
        try {
            AddMissingColumns(CatalogDb);
        } catch (const DbError& e) {
            throw DbError(QStringLiteral("The catalogue \"%1\" lacks the column Song.Path or "
                                         "the table CD_Details, which could not be added, so "
                                         "it cannot be changed: %2 Nothing was written.")
                              .arg(QDir::toNativeSeparators(CatalogDb.FileName()), e.message()),
                          e.code(), e.statement());
        }
    }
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
