// Fuzzes the reading of a Jet database (the first version's catalogue)
// through JetReader and libmdb.
//
// Input: the bytes of a Jet file. Every user table is read: the catalogue's
// three with the columns a conversion reads, the others row by row.
//
// Checked: the reader refuses what it cannot read with an Error and never
// crashes, hangs or leaks; AddressSanitizer watches our code (libmdb itself
// is not instrumented: a read outside its own buffers shows only when it
// faults, which is why the windows run the conversion as a process).
#include "error.h"
#include "jetreader.h"
#include "schema.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

using namespace plinkard;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        JetReader reader(bytes, QStringLiteral("fuzz.mdb"));
        for (const QString& table : reader.tables()) {
            QStringList columns;
            for (const QString& own : {QStringLiteral("Song"), QStringLiteral("Album"),
                                       QStringLiteral("Song_With_Album")})
                if (table.compare(own, Qt::CaseInsensitive) == 0)
                    columns = CatalogColumns(own);
            try {
                qint64 rows = 0;
                reader.read(table, columns,
                            [&](const QVariantList& values) { rows += values.size(); });
            } catch (const Error&) {
            }
        }
    } catch (const Error&) {
    }
    return 0;
}
