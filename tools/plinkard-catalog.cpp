// plinkard-catalog: creates a catalogue file, and works on one without a
// screen through the same procedures as the windows: import a folder tree,
// list every song, search by artist, title, album or CD.
//
// Exit status: 0 done, 1 failed (the reason on standard error), 2 usage error.

#include "command.h"

#include "catalog.h"
#include "cliio.h"
#include "error.h"
#include "prompts.h"
#include "utf8.h"
#include "version.h"

#include <QCoreApplication>

using namespace plinkard;
using namespace plinkard::cli;
using namespace Qt::Literals::StringLiterals;

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    // Each argument decoded as a file name is (FromFileSystemName): a folder
    // typed or completed by the shell in bytes that are not UTF-8 keeps
    // every byte, and leads back to its entry as the listing's names do.
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << FromFileSystemName(argv[i]).text;

    if (args.isEmpty())
        return usageError(u"no command given."_s);
    const QString name = args.takeFirst();
    if (name == "--help"_L1 || name == "-h"_L1 || name == "--version"_L1) {
        writeOut(name == "--version"_L1 ? VersionText(QLatin1StringView(Program)) : generalUsage());
        return FlushOutput() ? Done : failure(u"Cannot write the output."_s);
    }
    const Command* command = nullptr;
    for (const Command& c : commands())
        if (c.name == name)
            command = &c;
    if (!command)
        return usageError(u"unknown command \"%1\"."_s.arg(name));

    // Messages of the listing ("Not Matches Found!") go to standard error.
    ProgressLine noProgress(false);
    TerminalPrompts prompts(false, noProgress);
    const ScopedPrompts installed(&prompts);

    int status = Failed;
    try {
        status = command->run(*command, args);
        // Pending writes are committed here; a failure to do so is a failure
        // of the command.
        CatalogDb.Close();
    } catch (...) {
        status = failure(FailureText(std::current_exception()));
    }
    if (!FlushOutput() && status == Done)
        status = failure(u"Cannot write the output."_s);
    return status;
}
