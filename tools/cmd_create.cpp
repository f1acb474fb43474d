// create: writes a new, empty catalogue file.

#include "command.h"

#include "catalog.h"
#include "cliio.h"
#include "schema.h"

#include <QDir>

using namespace Qt::Literals::StringLiterals;

namespace plinkard::cli {

namespace {

int runCreate(const Command& c, const QStringList& args) {
    const QCommandLineOption unique(u"unique-albums"_s);
    CommandLine line(c, {.options = {unique}, .catalogArgument = true});
    if (auto status = line.parse(args))
        return *status;
    const QString file = line.catalogFile();

    CreateCatalogFile(file, line.isSet(unique));
    writeOut(u"Created the catalogue %1.\n"_s.arg(QDir::toNativeSeparators(file)));
    return Done;
}

} // namespace

Command CreateCommand() {
    return {u"create"_s, u"create [FILE] [--unique-albums]"_s,
            u"Writes a new, empty catalogue FILE (default mpeg3.mdb in the current\n"
            u"folder). An existing file is never overwritten.\n\n"
            u"  --unique-albums  no two albums may have the same name\n"_s,
            &runCreate};
}

} // namespace plinkard::cli
