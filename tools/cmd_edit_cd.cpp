// edit-cd: sets a CD's Notes and Location.

#include "command.h"

#include "catalog.h"
#include "cddetails.h"
#include "cliio.h"

using namespace Qt::Literals::StringLiterals;

namespace plinkard::cli {

namespace {

// Parses the edit-cd command line, opens the catalogue for writing, stores the given texts through
// SetCdTexts and prints what was set or cleared. An option that was not given travels as nullopt
// and one given with an empty TEXT as an empty string, so the two stay apart down to the printed
// line. The usage checks come before openCatalog, so a wrong command line ends before the
// catalogue is opened.
int runEditCd(const Command& c, const QStringList& args) {
    const QCommandLineOption notesOption(u"notes"_s, {}, u"TEXT"_s);
    const QCommandLineOption locationOption(u"location"_s, {}, u"TEXT"_s);
    CommandLine line(c, {.options = {notesOption, locationOption}});
    if (auto status = line.parse(args))
        return *status;
    const QStringList names = line.arguments();
    if (names.size() != 1)
        return line.usageError(u"edit-cd takes one NAME."_s);
    if (!line.isSet(notesOption) && !line.isSet(locationOption))
        return line.usageError(u"say what to set: --notes TEXT, --location TEXT or both."_s);
    for (const QCommandLineOption* option : {&notesOption, &locationOption})
        if (line.values(*option).size() > 1)
            return line.usageError(u"give --%1 once."_s.arg(option->names().first()));
    // isSet decides, not the text, because an empty TEXT is a valid request: --notes "" gives an
    // optional holding an empty string, a missing --notes gives nullopt.
    const auto given = [&](const QCommandLineOption& option) {
        return line.isSet(option) ? std::optional<QString>(line.value(option)) : std::nullopt;
    };
    const QString& cdName = names.first();

    line.openCatalog(CatalogUse::Write);
    const std::optional<QString> notes = given(notesOption);
    const std::optional<QString> location = given(locationOption);
    SetCdTexts(cdName, notes, location);
    QStringList done;
    for (const auto& [what, text] : {std::pair{u"notes"_s, notes}, {u"location"_s, location}})
        if (text)
            done << (text->isEmpty() ? u"cleared its %1"_s.arg(what) : u"set its %1"_s.arg(what));
    // Both markers are replaced in one pass, so a CD name that itself holds "%2" is printed as it
    // stands.
    writeOut(u"The CD \"%1\": %2.\n"_s.arg(cdName, done.join(u" and "_s)));
    return Done;
}

} // namespace

Command EditCdCommand() {
    return {u"edit-cd"_s, u"edit-cd NAME [--notes TEXT] [--location TEXT] [--catalog FILE]"_s,
            u"Sets the notes and the location kept with the CD NAME (exactly as stored),\n"
            u"any text, line breaks included; an empty TEXT clears it. cds --json shows\n"
            u"them.\n\n"
            u"  --notes TEXT     the CD's notes\n"
            u"  --location TEXT  where the disc is kept\n"_s +
                CatalogOptionHelp(),
            &runEditCd};
}

} // namespace plinkard::cli
