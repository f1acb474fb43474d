// What the windows show of a running import: its progress in the main
// window, and afterwards the folders it skipped.
#pragma once

#include "scanner.h"

#include <QElapsedTimer>
#include <QStringList>

#include <vector>

class QLabel;

namespace plinkard {

class MDIParent;

// Collects the folders a scan skipped and, once the scan has run for half
// a second, shows the songs recorded so far and the folder being read in
// the main window's progress line. The line is painted at once, without
// running the event loop, so no other event is handled mid-import; it is
// hidden again when the report goes.
class WindowScanReport : public ScanReport {
public:
    explicit WindowScanReport(MDIParent* main);
    ~WindowScanReport() override;
    WindowScanReport(const WindowScanReport&) = delete;
    WindowScanReport& operator=(const WindowScanReport&) = delete;

    void Skipped(const SkippedBranch& branch) override;
    void SystemEntrySkipped(const SkippedFile& entry) override;
    void ReadAsWindows1252(const QString& path) override;
    void Reading(const QString& folder) override;
    void Progress(qint64 songs) override;

    const std::vector<SkippedBranch>& skipped() const { return m_skipped; }
    // The system entries named like songs that were left out, in the order met.
    const std::vector<SkippedFile>& systemEntries() const { return m_systemEntries; }
    // The songs the scan recorded.
    qint64 recorded() const { return m_recorded; }
    // The paths of the names read as Windows-1252, in the order met.
    const QStringList& windows1252Names() const { return m_windows1252; }

private:
    QLabel* m_line;
    std::vector<SkippedBranch> m_skipped;
    std::vector<SkippedFile> m_systemEntries;
    QStringList m_windows1252;
    QString m_folder; // the one being read
    qint64 m_recorded = 0;
    QElapsedTimer m_clock;
    qint64 m_nextPaint;
};

// The message after an import that skipped folders: how many, the first few
// with why, and how many more.
QString SkippedFoldersText(const std::vector<SkippedBranch>& skipped);

// The message after an import that left out system entries named like songs
// (named pipes, devices, sockets, links that lead to nothing): how many, the
// first few with why, and how many more.
QString SystemEntriesText(const std::vector<SkippedFile>& entries);

// The message after an import that read names as Windows-1252: how many,
// the first few, and how many more.
QString Windows1252NamesText(const QStringList& paths);

// The message after an import of folder (native separators) that recorded
// no song.
QString NothingRecordedText(const QString& folder);

// What to tell after an import of folder: that nothing was recorded, the
// folders skipped, the system entries left out and the names read as
// Windows-1252, each part when there is any; empty when none.
QString ImportReportText(const WindowScanReport& report, const QString& folder);

} // namespace plinkard
