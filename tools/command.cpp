#include "command.h"

#include <QDir>

#include "catalog.h"
#include "cdcommands.h"
#include "cliio.h"
#include "derivedtexts.h"

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace plinkard::cli {

const std::vector<Command>& commands() {
    static const std::vector<Command> list = {
        CreateCommand(), ImportCommand(),     ListCommand(),    SearchCommand(),   CheckCommand(),
        BackupCommand(), CdsCommand(),        RemoveCommand(),  RenameCdCommand(), EditCdCommand(),
        LocateCommand(), DuplicatesCommand(), ConvertCommand(),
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

QString LooseOptionHelp() {
    return u"  --loose          ignore accents and other marks as well as letter case\n"
           u"                   (bjork finds Björk, strasse finds Straße)\n"_s;
}

const QCommandLineOption CatalogOption(u"catalog"_s, {}, u"FILE"_s);
const QCommandLineOption CsvOption(u"csv"_s);
const QCommandLineOption JsonOption(u"json"_s);
const QCommandLineOption YesOption(QStringList{u"y"_s, u"yes"_s});
const QCommandLineOption LooseOption(u"loose"_s);
const QCommandLineOption FieldsOption(u"fields"_s, {}, u"LIST"_s);

QString FieldsOptionHelp(const QStringList& names) {
    return u"  --fields LIST    the columns of TSV and CSV, in this order, separated by\n"
           u"                   commas: %1\n"_s.arg(names.join(u", "_s));
}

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
    return Counted(n, one, many);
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

CommandLine::CommandLine(const Command& command, CommandLineShape shape)
    : m_command(command), m_shape(std::move(shape)) {}

std::optional<int> CommandLine::parse(const QStringList& args) {
    m_parser.addOption(HelpOption);
    m_parser.addOption(CatalogOption);
    m_parser.addOptions(m_shape.options);
    if (m_shape.rows)
        m_parser.addOptions({CsvOption, JsonOption});
    if (!m_shape.fields.isEmpty())
        m_parser.addOption(FieldsOption);
    if (!m_parser.parse(QStringList{m_command.name} + args))
        return usageError(m_parser.errorText());
    if (m_parser.isSet(HelpOption)) {
        writeOut(commandHelp(m_command));
        return Done;
    }
    const QStringList positional = m_parser.positionalArguments();
    if (m_shape.catalogArgument) {
        if (positional.size() > 1)
            return usageError(u"%1 takes one FILE."_s.arg(m_command.name));
        if (!positional.isEmpty() && m_parser.isSet(CatalogOption))
            return usageError(u"give FILE or --catalog FILE, not both."_s);
    }
    if (m_shape.rows) {
        if (m_parser.isSet(CsvOption) && m_parser.isSet(JsonOption))
            return usageError(u"give --csv or --json, not both."_s);
        if (!positional.isEmpty())
            return usageError(u"unexpected argument \"%1\"."_s.arg(positional.first()));
        m_format = m_parser.isSet(CsvOption)    ? OutputFormat::Csv
                   : m_parser.isSet(JsonOption) ? OutputFormat::Json
                                                : OutputFormat::Tsv;
    }
    if (!m_shape.fields.isEmpty() && m_parser.isSet(FieldsOption)) {
        if (m_format == OutputFormat::Json)
            return usageError(u"--fields chooses the columns of TSV and CSV; --json writes "
                              u"every field."_s);
        if (m_parser.values(FieldsOption).size() > 1)
            return usageError(u"give --fields once."_s);
        try {
            m_fields = ParseFieldList(m_parser.value(FieldsOption), m_shape.fields);
        } catch (const Error& e) {
            return usageError(e.message());
        }
    }
    return std::nullopt;
}

QStringList CommandLine::arguments() const {
    return m_shape.catalogArgument ? QStringList() : m_parser.positionalArguments();
}

std::vector<int> CommandLine::fields(const std::vector<int>& plain,
                                     const std::vector<int>& json) const {
    if (m_fields)
        return *m_fields;
    return m_format == OutputFormat::Json ? json : plain;
}

QString CommandLine::catalogFile() const {
    if (m_shape.catalogArgument && !m_parser.positionalArguments().isEmpty())
        return m_parser.positionalArguments().first();
    return m_parser.isSet(CatalogOption) ? m_parser.value(CatalogOption)
                                         : QString::fromLatin1(CatalogFileName);
}

void CommandLine::openCatalog(CatalogUse use) const {
    switch (use) {
    case CatalogUse::Stream:
        OpenCatalogFileForReading(catalogFile());
        break;
    case CatalogUse::Read:
        OpenCatalogFile(catalogFile(), DBEngine::Access::ReadOnly);
        break;
    case CatalogUse::Write:
        if (OpenCatalogFile(catalogFile()))
            NoteJournalSwitched();
        RequireWritableCatalog();
        break;
    }
}

void NoteJournalSwitched() {
    writeErr(u"%1: note: the catalogue \"%2\" was in the write-ahead-log format another program "
             u"left it in; it is a single file again (with a rollback journal while it is "
             u"written).\n"_s.arg(QLatin1StringView(Program),
                                  QDir::toNativeSeparators(CatalogDb.FileName())));
}

int CommandLine::usageError(const QString& reason) const {
    return cli::usageError(reason, &m_command);
}

bool CommandLine::confirmed(const QString& what, const QString& question) const {
    const bool takesYes =
        std::any_of(m_shape.options.begin(), m_shape.options.end(),
                    [](const QCommandLineOption& o) { return o.names() == YesOption.names(); });
    if (takesYes && m_parser.isSet(YesOption))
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
