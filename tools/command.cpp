#include "command.h"

#include "catalog.h"
#include "cliio.h"

using namespace Qt::Literals::StringLiterals;

namespace plinkard::cli {

const std::vector<Command>& commands() {
    static const std::vector<Command> list = {
        CreateCommand(), ImportCommand(), ListCommand(),   SearchCommand(),   CheckCommand(),
        BackupCommand(), CdsCommand(),    RemoveCommand(), RenameCdCommand(), DuplicatesCommand(),
    };
    return list;
}

QString CatalogOptionHelp() {
    return u"  --catalog FILE   the catalogue to use (default mpeg3.mdb in the current folder)\n"_s;
}

QString CsvOptionHelp(const QString& columns) {
    return u"  --csv            comma-separated values with a header line, instead of\n"
           u"                   tab-separated lines (%1)\n"_s.arg(columns);
}

QString JsonOptionHelp() {
    return u"  --json           JSON Lines: one object per line, keyed like the --csv\n"
           u"                   header, numbers as numbers\n"_s;
}

QString YesOptionHelp() {
    return u"  -y, --yes        do it without asking (needed when standard input is not\n"
           u"                   a terminal)\n"_s;
}

const QCommandLineOption CatalogOption(u"catalog"_s, {}, u"FILE"_s);
const QCommandLineOption CsvOption(u"csv"_s);
const QCommandLineOption JsonOption(u"json"_s);
const QCommandLineOption YesOption(QStringList{u"y"_s, u"yes"_s});

namespace {

const QCommandLineOption HelpOption(QStringList{u"h"_s, u"help"_s});

QString commandHelp(const Command& c) {
    return u"Usage: %1 %2\n\n%3"_s.arg(QLatin1StringView(Program), c.synopsis, c.help);
}

} // namespace

QString generalUsage() {
    QString text = u"Usage:\n"_s;
    for (const Command& c : commands())
        text += u"  %1 %2\n"_s.arg(QLatin1StringView(Program), c.synopsis);
    text += u"  %1 --version\n\nEvery command takes --help.\n"_s.arg(QLatin1StringView(Program));
    return text;
}

QString counted(qint64 n, const QString& one, const QString& many) {
    return u"%1 %2"_s.arg(n).arg(n == 1 ? one : many);
}

int usageError(const QString& reason, const Command* c) {
    writeErr(u"%1: %2\n"_s.arg(QLatin1StringView(Program), reason));
    if (c)
        writeErr(u"Usage: %1 %2\nTry '%1 %3 --help'.\n"_s.arg(QLatin1StringView(Program),
                                                              c->synopsis, c->name));
    else
        writeErr(generalUsage());
    return UsageError;
}

int failure(const QString& message) {
    writeErr(u"%1: %2\n"_s.arg(QLatin1StringView(Program), message));
    return Failed;
}

std::optional<int> parseArgs(QCommandLineParser& parser, const Command& c, const QStringList& args,
                             const QList<QCommandLineOption>& options) {
    parser.addOption(HelpOption);
    parser.addOption(CatalogOption);
    parser.addOptions(options);
    if (!parser.parse(QStringList{c.name} + args))
        return usageError(parser.errorText(), &c);
    if (parser.isSet(HelpOption)) {
        writeOut(commandHelp(c));
        return Done;
    }
    return std::nullopt;
}

QString catalogFile(const QCommandLineParser& parser) {
    return parser.isSet(CatalogOption) ? parser.value(CatalogOption)
                                       : QString::fromLatin1(CatalogFileName);
}

std::optional<int> parseRowsArgs(QCommandLineParser& parser, const Command& c,
                                 const QStringList& args, OutputFormat& format,
                                 QList<QCommandLineOption> options) {
    options << CsvOption << JsonOption;
    if (auto status = parseArgs(parser, c, args, options))
        return status;
    if (parser.isSet(CsvOption) && parser.isSet(JsonOption))
        return usageError(u"give --csv or --json, not both."_s, &c);
    if (!parser.positionalArguments().isEmpty())
        return usageError(
            u"unexpected argument \"%1\"."_s.arg(parser.positionalArguments().first()), &c);
    format = parser.isSet(CsvOption)    ? OutputFormat::Csv
             : parser.isSet(JsonOption) ? OutputFormat::Json
                                        : OutputFormat::Tsv;
    return std::nullopt;
}

bool confirmed(const QCommandLineParser& parser, const QString& what, const QString& question) {
    if (parser.isSet(YesOption))
        return true;
    if (IsTerminal(stdin)) {
        writeErr(what + u'\n');
        if (AskYesNo(question))
            return true;
        writeErr(u"Nothing was changed.\n"_s);
        return false;
    }
    writeErr(u"%1: %2\nStandard input is not a terminal, so nothing was asked: give --yes to go "
             u"on without asking. Nothing was changed.\n"_s.arg(QLatin1StringView(Program), what));
    return false;
}

} // namespace plinkard::cli
