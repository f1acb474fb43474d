// convert: turns a catalogue of the first version (a Jet mpeg3.mdb) into a
// catalogue of this one, in place or into a new file.

#include "command.h"

#include "cliio.h"
#include "convert.h"

using namespace Qt::Literals::StringLiterals;

namespace plinkard::cli {

namespace {

int runConvert(const Command& c, const QStringList& args) {
    CommandLine line(c, {});
    if (auto status = line.parse(args))
        return *status;
    const QStringList files = line.arguments();
    if (files.isEmpty() || files.size() > 2)
        return line.usageError(u"convert takes JETFILE and an optional NEWFILE."_s);
    if (line.isSet(CatalogOption))
        return line.usageError(u"convert takes its files as arguments, not --catalog."_s);
    const ConversionSummary summary = files.size() == 2 ? ConvertJetCatalogue(files[0], files[1])
                                                        : ConvertJetCatalogueInPlace(files[0]);
    writeOut(summary.Text());
    return Done;
}

} // namespace

Command ConvertCommand() {
    return {u"convert"_s, u"convert JETFILE [NEWFILE]"_s,
            u"Converts a catalogue of the first version (a Jet 3 or Jet 4 database,\n"
            u"such as its mpeg3.mdb) into a catalogue of this version: every song,\n"
            u"album and album link with its id, the texts as they were, and the next\n"
            u"ids. Other tables and columns are left behind and named.\n\n"
            u"With NEWFILE, the new catalogue is written there (which must not exist)\n"
            u"and JETFILE is left as it is. Without it, JETFILE is converted in place:\n"
            u"the old file is kept beside it as STEM-jet.EXT (mpeg3.mdb becomes\n"
            u"mpeg3-jet.mdb), and JETFILE's name then holds the new catalogue.\n"_s,
            &runConvert};
}

} // namespace plinkard::cli
