// The command-line tool's commands and what they share: usage texts, option
// parsing and the exit status. Each command lives in a file of its own
// (cmd_*.cpp) and is listed once, in commands().
#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include "cliio.h"

#include <optional>
#include <vector>

namespace plinkard::cli {

enum ExitStatus { Done = 0, Failed = 1, UsageError = 2 };

inline constexpr auto Program = "plinkard-catalog";

struct Command {
    QString name;
    QString synopsis;
    QString help;
    // Runs the command on its arguments (without the program and command
    // names) and returns the exit status. Failures may be thrown as Error.
    int (*run)(const Command& command, const QStringList& args);
};

// Every command, in the order the usage text lists them.
const std::vector<Command>& commands();

// The descriptors, one per command file.
Command CreateCommand();
Command ImportCommand();
Command ListCommand();
Command SearchCommand();
Command CheckCommand();
Command BackupCommand();
Command CdsCommand();
Command RemoveCommand();
Command RenameCdCommand();
Command DuplicatesCommand();

// Help lines of the options several commands share. columns names what
// the formats' lines hold.
QString CatalogOptionHelp();
QString
CsvOptionHelp(const QString& columns = QStringLiteral("Artist, Song, Album, CD, File Size"));
QString JsonOptionHelp();
QString YesOptionHelp();

extern const QCommandLineOption CatalogOption;
extern const QCommandLineOption CsvOption;
extern const QCommandLineOption JsonOption;
extern const QCommandLineOption YesOption;

QString generalUsage();
// "1 song", "2 songs".
QString counted(qint64 n, const QString& one, const QString& many);

// A usage error: the reason on standard error, then how the command is used.
// Returns UsageError.
int usageError(const QString& reason, const Command* c = nullptr);
// A failure: the message on standard error. Returns Failed.
int failure(const QString& message);

// Parses args for command c with --help, --catalog and the given options. On a
// usage error or --help, returns the exit status to end with.
std::optional<int> parseArgs(QCommandLineParser& parser, const Command& c, const QStringList& args,
                             const QList<QCommandLineOption>& options);

// The catalogue named by --catalog, or mpeg3.mdb in the current folder.
QString catalogFile(const QCommandLineParser& parser);

// parseArgs for a command that prints rows: --csv and --json besides the given
// options, no positional arguments. format is the one they choose (TSV
// without either); both at once is a usage error.
std::optional<int> parseRowsArgs(QCommandLineParser& parser, const Command& c,
                                 const QStringList& args, OutputFormat& format,
                                 QList<QCommandLineOption> options = {});

// Whether a change may go on: with --yes it may; on a terminal, what it will
// do and the question are shown and asked (no by default); otherwise it may
// not, and what it would do is shown with the advice to give --yes. Every
// refusal ends in "Nothing was changed." on standard error.
bool confirmed(const QCommandLineParser& parser, const QString& what, const QString& question);

} // namespace plinkard::cli
