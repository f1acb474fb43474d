// The folder walk: every *.mp3 below a folder becomes a song, every subfolder
// an album.
#pragma once

#include "addsong.h"
#include "cdcommands.h"
#include "cdupdate.h"
#include "error.h"
#include "nameorder.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace plinkard {

class TagReader;

// What a scan does with a file whose name does not fit "[Artist] Title.mp3"
// (one the split would ask about or fail on). Names that fit are split the
// same way under every policy.
enum class OddNames {
    Ask,        // the fix-up prompt; given up on Cancel, which skips the rest of the folder
    SkipFolder, // given up without asking: the rest of its folder is skipped
    SkipFile,   // that file alone is skipped and reported (ScanReport::FileSkipped)
    Keep,       // recorded with an empty artist and the name without its extension as title
    Dash,       // "Artist - Title": split at the first " - ", both parts trimmed; else Keep
    Tags,       // artist and title from the file's own tags; without usable tags, Dash
};

// The policies as the command line names them ("ask", "skip-folder", ...), in
// the order above.
QStringList OddNamesPolicyNames();
// The policy of a name in OddNamesPolicyNames(); none for any other text.
std::optional<OddNames> OddNamesPolicy(QStringView name);

// The extensions a scan can record, without the dot, in lower case: "mp3"
// first.
const QStringList& KnownAudioExtensions();

// How a scan reads a collection. The defaults import exactly what an import
// always has: *.mp3 files, the fix-up prompt, no sizes.
struct ScanOptions {
    OddNames oddNames = OddNames::Ask;
    // Store each file's size in bytes in File_size, as its directory entry
    // gives it (the file is not read).
    bool fileSizes = false;
    // The extensions recorded, without the dot, letter case ignored; each one
    // of KnownAudioExtensions(). A title loses its own extension.
    QStringList extensions = {QStringLiteral("mp3")};
    // Reads tags for OddNames::Tags; null for the TagLib reader (tagreader.h).
    const TagReader* tagReader = nullptr;
    // The rows go to these tables (addsong.h): the catalogue's own unless
    // given.
    ImportTables tables = {};
};

// How a name that did not fit was recorded.
enum class NameRecording { Kept, SplitAtDash, ReadFromTags };

// A file that was skipped alone (OddNames::SkipFile); the scan went on with
// the next file.
struct SkippedFile {
    QString folder; // native separators
    QString file;
    QString reason; // a sentence for the user: why
    // "the file "N" in the folder "F": <reason>"
    QString Text() const;
};

// A folder below the top whose scan ended early: its remaining files and
// every folder below it were not imported. Its album row stays.
struct SkippedBranch {
    QString folder; // native separators
    QString file;   // the file whose failure ended the folder's scan; empty
                    // when the folder itself could not be listed
    QString reason; // a sentence for the user: why
    // Left out because it is hidden, as every listing leaves hidden entries
    // out, not because anything failed: reported, but no failure of the scan.
    bool hidden = false;
    // "the rest of the folder "F" and the folders below it: <reason>", or
    // without "the rest of" when nothing in the folder was imported.
    QString Text() const;
};

// What a scan tells its caller while it runs, and what it asks. Every member
// has a default that does nothing, so a caller implements only what it shows.
class ScanReport {
public:
    virtual ~ScanReport() = default;
    // A branch below the top was skipped (the scan goes on with the next
    // folder).
    virtual void Skipped(const SkippedBranch& branch);
    // A file could not be recorded (given up at the fix-up prompt, a name
    // that cannot be split, a refused row). Below the top this skips the
    // rest of its folder, reported through Skipped; in the top folder it ends
    // the scan.
    virtual void FileNotRecorded(const QString& folder, const QString& file);
    // A file whose name did not fit was skipped alone (OddNames::SkipFile).
    virtual void FileSkipped(const SkippedFile& file);
    // A system entry named like the files recorded (a named pipe, a device, a
    // socket, a link that leads to nothing) was left out; its reason says
    // which. No failure of the scan, which goes on.
    virtual void SystemEntrySkipped(const SkippedFile& entry);
    // A file whose name did not fit was recorded as how says (OddNames::Keep,
    // Dash or Tags).
    virtual void OddNameRecorded(NameRecording how, const QString& folder, const QString& file);
    // The name of a file or folder the scan takes (a file it records, a
    // subfolder) is not valid UTF-8 and was read as Windows-1252
    // (FromFileSystemName in utf8.h); path is the entry's path as shown.
    virtual void ReadAsWindows1252(const QString& path);
    // The scan reads folder (native separators) from now on: called as it
    // enters a folder and as it comes back to one from a subfolder.
    virtual void Reading(const QString& folder);
    // Called after every song recorded and now and then during a long
    // listing, with the songs recorded so far. Called very often: build any
    // text only when it will be shown.
    virtual void Progress(qint64 songs);
    // Asked before each file and each folder: true ends the scan there with
    // ScanStopped. What was recorded before stays.
    virtual bool StopRequested();
};

// Imports the folder tree under cdName. CatalogDb must be open and
// CurrentAlbum cleared by the caller. Fails with a failure in listing the top
// folder or in recording one of its own files (the message names the file,
// its folder and what was skipped), with any failure of the catalogue
// itself, and with ScanStopped. A failure in a branch below the top skips
// that branch and is told to report, if given; so is each hidden subfolder
// (a leading "."), which is not entered, and each system entry named like
// the files recorded (SystemEntrySkipped), which is no failure. A linked
// folder that leads back to a folder being scanned is left out. A tree of any
// depth is walked: the folders being read are kept on the heap, a few of
// them open. Names are decoded by FromFileSystemName
// (utf8.h); folder is found by its names in UTF-8 or, where no entry has
// that name, in Windows-1252. Each song's Path is its place below folder,
// its names as decoded, "/" between them (RecordSong in addsong.h). options
// choose the files, the policy for names that do not fit, whether sizes are
// stored and the tables written.
void ScanFolder(const QString& cdName, const QString& folder, ScanReport* report = nullptr,
                const ScanOptions& options = {});

// An import as the windows and the tool make it: ScanFolder of folder into
// the catalogue under cdName, then the CD's details record where it came
// from (OriginOf in volumes.h, RecordCdImport in cddetails.h: the whole CD
// when it had no songs before). A walk that fails or is stopped keeps the
// songs it recorded, and the details record it too where it recorded any.
void ImportFolder(const QString& cdName, const QString& folder, ScanReport* report = nullptr,
                  const ScanOptions& options = {});

// Appends the names of the plain files in folder that match pattern (letter
// case ignored), in name order, and returns list. Hidden entries (a leading
// ".") and system entries (sockets, FIFOs, devices, broken links) are left
// out; a link to a file counts as that file. Throws plinkard::Error naming
// the folder and the system's reason when the folder cannot be listed.
QStringList& GetFiles(const QString& folder, const QString& pattern, QStringList& list);

// Appends the names of the subfolders of folder, in name order, and returns
// list. Hidden and system entries are left out, as above; a link to a folder
// counts as that folder. Fails as GetFiles does.
QStringList& GetSubFolders(const QString& folder, QStringList& list);

// The bytes that name path in the file system, found as ScanFolder finds a
// folder: each name in UTF-8 or, where no entry has that name but one has
// its Windows-1252 form, in that form. So a folder joined with a song's
// Path leads back to the file the walk read.
QByteArray FileSystemPath(const QString& path);

// Whether path names a folder (or a link to one), found as ScanFolder finds
// it: a name the listing read as Windows-1252 leads to its entry.
bool IsFolder(const QString& path);

// Names are listed in the order of CompareNames (nameorder.h), decoded by
// FromFileSystemName (utf8.h); folder is found as ScanFolder finds it.

// Replaces the songs of the CD cdName with an import of folder (ReplaceCd
// in cdcommands.h), walked as ScanFolder walks it: its fix-up prompts, the
// branches it skips and the names it reads as Windows-1252 told to report,
// the rows written to the staging tables. options are the walk's, but for
// the tables it writes. The CD's details record the folder (OriginOf in
// volumes.h) in the swap's transaction.
ReplaceOutcome ReplaceCd(const QString& cdName, const QString& folder, ScanReport* report = nullptr,
                         const ConfirmFewerSongs& confirm = {}, ScanOptions options = {});

// What an update of the CD cdName from folder would change (PreviewCdUpdate
// in cdupdate.h), the folder walked as ReplaceCd above walks it; the update
// is applied by ApplyCdUpdate, without walking again, and records the CD's
// details from where the folder lies now (OriginOf in volumes.h). A preview
// that is only shown (a dry run) does not ask the volume: without
// forApplying, the update records no details and cannot be applied.
CdUpdate PreviewCdUpdate(const QString& cdName, const QString& folder, ScanReport* report = nullptr,
                         ScanOptions options = {}, bool forApplying = true);

} // namespace plinkard
