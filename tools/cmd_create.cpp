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
    QCommandLineParser parser;
    if (auto status = parseArgs(parser, c, args, {unique}))
        return *status;
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1)
        return usageError(u"create takes one FILE."_s, &c);
    if (!files.isEmpty() && parser.isSet(CatalogOption))
        return usageError(u"give FILE or --catalog FILE, not both."_s, &c);
    const QString file = files.isEmpty() ? catalogFile(parser) : files.first();

    CreateCatalogFile(file, parser.isSet(unique));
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
