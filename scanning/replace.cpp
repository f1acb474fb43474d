#include "replace.h"

#include "catalog.h"
#include "prompts.h"

#include <QDir>

using namespace Qt::Literals::StringLiterals;

namespace plinkard {

namespace {

QString songs(qint64 n) {
    return n == 1 ? u"1 song"_s : u"%1 songs"_s.arg(n);
}

// Drops the staging tables however the replace ends. They are the
// connection's own, gone with it at the latest; a failure to drop them
// (after a failure of the catalogue) is not the failure to report.
struct Staging {
    Staging() { CreateStagingTables(); }
    ~Staging() {
        try {
            DropStagingTables();
            CatalogDb.Commit();
        } catch (const Error&) {
        }
    }
    Staging(const Staging&) = delete;
    Staging& operator=(const Staging&) = delete;
};

} // namespace

ReplaceOutcome ReplaceCd(const QString& cdName, const QString& folder, ScanReport* report,
                         const ConfirmFewerSongs& confirm, ScanOptions options) {
    RequireWritableCatalog();
    const auto notReplaced = [&](const Error& e) {
        return Error(u"%1 The CD \"%2\" was not replaced: its songs stay as they were."_s.arg(
            e.message(), cdName));
    };
    const Staging staging;
    CurrentAlbum = QString();
    try {
        options.tables = StagingTables();
        ScanFolder(cdName, folder, report, options);
    } catch (const ScanStopped&) {
        throw;
    } catch (const Error& e) {
        throw notReplaced(e);
    }

    const qint64 staged = CountStagedSongs();
    const qint64 current = CountCdSongs(cdName);
    const QString shownFolder = QDir::toNativeSeparators(folder);
    if (staged == 0)
        throw Error(u"The folder \"%1\" holds no song that could be imported, so the CD \"%2\" "
                    u"was not replaced: its %3 stay as they were. If the folder is a drive, is "
                    u"its disc in? To take the CD out of the catalogue, remove it instead."_s.arg(
                        shownFolder, cdName, songs(current)));
    if (staged * 2 < current) {
        const QString what =
            u"The folder \"%1\" holds %2, fewer than half of the %3 the CD \"%4\" has now."_s.arg(
                shownFolder, songs(staged), songs(current), cdName);
        const QString question =
            u"Replace the songs of the CD \"%1\" with the %2 of the folder?"_s.arg(cdName,
                                                                                   songs(staged));
        const bool yes = confirm ? confirm(what, question)
                                 : Question(what + u"\n\n"_s + question, u"Yes"_s, u"No"_s,
                                            Prompts::Default::Reject);
        if (!yes)
            return {};
    }
    try {
        return {true, SwapInStagedRows(cdName)};
    } catch (const Error& e) {
        throw notReplaced(e);
    }
}

} // namespace plinkard
