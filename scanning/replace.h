// Replacing the songs of a CD with an import of a folder, so that no kill,
// failure or stop leaves the CD half replaced.
#pragma once

#include "maintenance.h"
#include "scanner.h"

#include <QString>

#include <functional>

namespace plinkard {

// Asked when the folder yields far fewer songs than the CD has: what says
// so, question asks whether to go on; true goes on.
using ConfirmFewerSongs = std::function<bool(const QString& what, const QString& question)>;

// What ReplaceCd did.
struct ReplaceOutcome {
    // False when the user answered no to the question about far fewer
    // songs: nothing was changed.
    bool replaced = false;
    // With replaced: the CD's rows removed and the rows written.
    Replacement rows;
};

// Replaces the songs of the CD cdName with an import of folder, leaving the
// catalogue exactly as RemoveCd(cdName) followed by ScanFolder(cdName,
// folder) would (album rows included), but never anything in between:
//
// 1. The folder is walked as ScanFolder walks it (its fix-up prompts, the
//    branches it skips and the names it reads as Windows-1252 told to
//    report), into staging tables (maintenance.h) instead of the catalogue.
//    Nothing in the catalogue changes, so the prompts may commit.
// 2. A folder that yields no song is refused: Error naming the folder and
//    the CD, suggesting to remove the CD instead.
// 3. A folder that yields fewer than half the songs the CD has now is asked
//    about: through confirm when given (the command line: its terminal
//    question, or --yes), else through the prompts' Question with the
//    buttons "Yes" and "No", No the default. No: returns with replaced
//    false.
// 4. The staged rows are swapped in for the CD's songs in one transaction
//    (SwapInStagedRows).
//
// The CD may have no songs yet; then this is an import that writes nothing
// unless the folder yields songs. Fails before walking when the catalogue
// can only be read. Any failure of the walk (of the top folder, of the
// catalogue), ScanStopped from report, or a failure of the swap, leaves the
// catalogue unchanged and is thrown. CurrentAlbum is cleared first and is
// left as the walk leaves it. The staging tables are dropped on every way
// out. options are the walk's, but for the tables it writes.
ReplaceOutcome ReplaceCd(const QString& cdName, const QString& folder, ScanReport* report = nullptr,
                         const ConfirmFewerSongs& confirm = {}, ScanOptions options = {});

} // namespace plinkard
