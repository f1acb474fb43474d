#include "catalog.h"

#include "schema.h"

#include <QDir>

namespace plinkard {

Database CatalogDb;
QString CurrentAlbum;

void OpenCatalog() { OpenCatalogFile(QString::fromLatin1(CatalogFileName)); }

void OpenCatalogFile(const QString& fileName) {
    Database db = DBEngine::OpenDatabase(fileName);
    CheckCatalogSchema(db.handle(), fileName);
    CatalogDb = std::move(db);
    CurrentAlbum = QString();
}

void RequireWritableCatalog() {
    if (!CatalogDb.IsOpen())
        throw Error(QStringLiteral("The catalogue is not open."));
    if (CatalogDb.IsReadOnly())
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
