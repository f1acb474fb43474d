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
Command ConvertCommand();
Command EditCdCommand();
Command LocateCommand();

// Help lines of the options several commands share. columns names what
// the formats' lines hold.
QString CatalogOptionHelp();
QString
CsvOptionHelp(const QString& columns = QStringLiteral("Artist, Song, Album, CD, File Size"));
QString JsonOptionHelp();
QString YesOptionHelp();
QString LooseOptionHelp();

extern const QCommandLineOption CatalogOption;
extern const QCommandLineOption CsvOption;
extern const QCommandLineOption JsonOption;
extern const QCommandLineOption YesOption;
extern const QCommandLineOption LooseOption;
extern const QCommandLineOption FieldsOption;
// The help line of --fields LIST, naming the fields.
QString FieldsOptionHelp(const QStringList& names);

QString generalUsage();
// "1 song", "2 songs".
QString counted(qint64 n, const QString& one, const QString& many);

// A usage error: the reason on standard error, then how the command is used.
// Returns UsageError.
int usageError(const QString& reason, const Command* c = nullptr);
// A failure: the message on standard error. Returns Failed.
int failure(const QString& message);

// Says on standard error that opening CatalogDb to write switched it from
// the write-ahead-log format another program left it in.
void NoteJournalSwitched();

// How a command uses the catalogue it opens.
enum class CatalogUse {
    // Only reads it, after the whole-file check (cds, duplicates, backup):
    // opened read-only, so its bytes stay as they are, whatever journal
    // another program left it in.
    Read,
    // Only reads it, row by row: read-only as Read, without the whole-file
    // check (damage met while reading fails the read), with a small page
    // cache (list, search).
    Stream,
    // Writes to it: the whole-file check, then refused before anything is
    // written unless it can be written (import, remove, rename-cd). A file
    // left in the write-ahead-log format is made a single file again, and
    // that is said once on standard error.
    Write,
};

// What a command's command line holds besides --help and --catalog FILE,
// which every command takes.
struct CommandLineShape {
    // The command's own options.
    QList<QCommandLineOption> options = {};
    // --csv and --json choose how rows are printed (TSV without either; both
    // at once is a usage error), and no other argument is taken.
    bool rows = false;
    // One optional FILE argument names the catalogue, as --catalog FILE does
    // (giving both is a usage error).
    bool catalogArgument = false;
    // With rows: --fields LIST chooses the columns of TSV and CSV from
    // these names, in the order given (fields()); an unknown, repeated or
    // empty name, and --fields with --json, are usage errors.
    QStringList fields = {};
};

// The skeleton every command shares: its command line parsed against its
// shape, the catalogue it names, the output format it chooses, and the
// catalogue opened as the command uses it.
class CommandLine {
public:
    CommandLine(const Command& command, CommandLineShape shape);
    CommandLine(const CommandLine&) = delete;
    CommandLine& operator=(const CommandLine&) = delete;

    // Parses args. On a usage error or --help, returns the exit status to
    // end with (having said why, or printed the help).
    std::optional<int> parse(const QStringList& args);

    bool isSet(const QCommandLineOption& option) const { return m_parser.isSet(option); }
    QString value(const QCommandLineOption& option) const { return m_parser.value(option); }
    QStringList values(const QCommandLineOption& option) const { return m_parser.values(option); }
    // The arguments other than options (without a FILE that names the
    // catalogue).
    QStringList arguments() const;
    // The format --csv or --json chose; TSV without either.
    OutputFormat format() const { return m_format; }
    // The columns to print, as indexes into the shape's field names: those
    // --fields chose, else json for JSON and plain for TSV and CSV.
    std::vector<int> fields(const std::vector<int>& plain, const std::vector<int>& json) const;
    // The catalogue named by FILE or --catalog, or mpeg3.mdb in the current
    // folder.
    QString catalogFile() const;
    // Opens catalogFile() into CatalogDb as the command uses it.
    void openCatalog(CatalogUse use) const;

    // A usage error of this command (usageError above).
    int usageError(const QString& reason) const;
    // Whether a change may go on: with --yes (when the command takes it) it
    // may; on a terminal, what it will do and the question are shown and
    // asked (no by default); otherwise it may not, and what it would do is
    // shown with the advice to give --yes. Every refusal ends in "Nothing was
    // changed." on standard error.
    bool confirmed(const QString& what, const QString& question) const;

private:
    const Command& m_command;
    CommandLineShape m_shape;
    QCommandLineParser m_parser;
    OutputFormat m_format = OutputFormat::Tsv;
    std::optional<std::vector<int>> m_fields;
};

} // namespace plinkard::cli
