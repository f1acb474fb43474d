#include "importreport.h"

#include "mdiparent.h"

#include <QLabel>

#include <algorithm>
#include <functional>

using namespace Qt::Literals::StringLiterals;

namespace plinkard {

namespace {

// Shown after this long, then repainted at least this often while songs are
// recorded or a long listing is read.
constexpr qint64 ShowAfterMs = 500;
constexpr qint64 RepaintEveryMs = 100;
// Folders and names shown in the message after the import; the rest are
// counted.
constexpr qsizetype FoldersNamed = 5;
constexpr qsizetype NamesShown = 5;

// The words of a message that counts what an import met and names the first
// few: its heading for one and for %1, what stands before each one named,
// and the count of those not named, for one and for %1.
struct CountedWords {
    QString one, many, lead, oneMore, manyMore;
};

// words' message for count things, the first `named` of them named by
// nameOf(i), the rest counted.
QString countedText(const CountedWords& words, qsizetype count, qsizetype named,
                    const std::function<QString(qsizetype)>& nameOf) {
    QString text = count == 1 ? words.one : words.many.arg(count);
    for (qsizetype i = 0; i < count && i < named; ++i)
        text += words.lead + nameOf(i);
    if (count > named) {
        const qsizetype more = count - named;
        text += more == 1 ? words.oneMore : words.manyMore.arg(more);
    }
    return text;
}

} // namespace

WindowScanReport::WindowScanReport(MDIParent* main)
    : m_line(main->progressLine()), m_nextPaint(ShowAfterMs) {
    m_clock.start();
}

WindowScanReport::~WindowScanReport() {
    m_line->hide();
}

void WindowScanReport::Skipped(const SkippedBranch& branch) {
    m_skipped.push_back(branch);
}

void WindowScanReport::SystemEntrySkipped(const SkippedFile& entry) {
    m_systemEntries.push_back(entry);
}

void WindowScanReport::ReadAsWindows1252(const QString& path) {
    m_windows1252.append(path);
}

void WindowScanReport::Reading(const QString& folder) {
    m_folder = folder;
}

void WindowScanReport::Progress(qint64 songs) {
    m_recorded = std::max(m_recorded, songs);
    const qint64 now = m_clock.elapsed();
    if (now < m_nextPaint)
        return;
    m_nextPaint = now + RepaintEveryMs;
    const QString recorded = u"Importing: %1 %2 recorded. Reading "_s.arg(songs).arg(
        songs == 1 ? u"song"_s : u"songs"_s);
    // A long path loses its middle, so the folder's own name stays in view.
    const QFontMetrics metrics = m_line->fontMetrics();
    const int room = m_line->contentsRect().width() - metrics.horizontalAdvance(recorded) -
                     2 * metrics.averageCharWidth();
    m_line->setText(recorded + metrics.elidedText(m_folder, Qt::ElideMiddle, room));
    if (!m_line->isVisible()) {
        m_line->show();
        m_line->raise();
    }
    m_line->repaint();
}

QString SkippedFoldersText(const std::vector<SkippedBranch>& skipped) {
    return countedText({u"The import skipped 1 folder; what it recorded elsewhere is in the "
                        u"catalogue."_s,
                        u"The import skipped %1 folders; what it recorded elsewhere is in the "
                        u"catalogue."_s,
                        u"\n\nSkipped "_s, u"\n\nand 1 more folder."_s,
                        u"\n\nand %1 more folders."_s},
                       qsizetype(skipped.size()), FoldersNamed,
                       [&](qsizetype i) { return skipped[size_t(i)].Text(); });
}

QString SystemEntriesText(const std::vector<SkippedFile>& entries) {
    return countedText({u"The import left out 1 system entry named like a song: it is no file "
                        u"it could record."_s,
                        u"The import left out %1 system entries named like songs: they are no "
                        u"files it could record."_s,
                        u"\n\nSkipped "_s, u"\n\nand 1 more entry."_s,
                        u"\n\nand %1 more entries."_s},
                       qsizetype(entries.size()), FoldersNamed,
                       [&](qsizetype i) { return entries[size_t(i)].Text(); });
}

QString Windows1252NamesText(const QStringList& paths) {
    return countedText(
        {u"1 file or folder name was not UTF-8; it was read as Windows-1252:"_s,
         u"%1 file and folder names were not UTF-8; they were read as Windows-1252:"_s, u"\n"_s,
         u"\nand 1 more name."_s, u"\nand %1 more names."_s},
        paths.size(), NamesShown, [&](qsizetype i) { return paths[i]; });
}

QString NothingRecordedText(const QString& folder) {
    return u"No songs were found in %1; nothing was recorded."_s.arg(folder);
}

QString ImportReportText(const WindowScanReport& report, const QString& folder) {
    QStringList parts;
    if (report.recorded() == 0)
        parts << NothingRecordedText(folder);
    if (!report.skipped().empty())
        parts << SkippedFoldersText(report.skipped());
    if (!report.systemEntries().empty())
        parts << SystemEntriesText(report.systemEntries());
    if (!report.windows1252Names().isEmpty())
        parts << Windows1252NamesText(report.windows1252Names());
    return parts.join(u"\n\n"_s);
}

} // namespace plinkard
