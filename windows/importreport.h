// What the windows show of a running import: its progress in the main
// window, and afterwards the folders it skipped.
#pragma once

#include "scanner.h"

#include <QElapsedTimer>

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
    void Progress(qint64 songs) override;

    const std::vector<SkippedBranch>& skipped() const { return m_skipped; }

private:
    QLabel* m_line;
    std::vector<SkippedBranch> m_skipped;
    QElapsedTimer m_clock;
    qint64 m_nextPaint;
};

// The message after an import that skipped folders: how many, the first few
// with why, and how many more.
QString SkippedFoldersText(const std::vector<SkippedBranch>& skipped);

} // namespace plinkard
