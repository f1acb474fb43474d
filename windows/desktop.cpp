/*
 * Sends a song's file, or the folder holding it, to the desktop's default program. OpenSong first
 * asks WhyNotOpenable for an objection, then resolves the file in the CD's folder, tests that it
 * exists and hands its URL to whichever Desktop is current. That choice rests on one static
 * pointer, which ScopedDesktop swaps and puts back.
 */
#include "desktop.h"

#include "cddetails.h"
#include "error.h"
#include "scanner.h"
#include "volumes.h"

#include <QDesktopServices>
#include <QDir>

#include <sys/stat.h>

using namespace Qt::Literals::StringLiterals;

namespace plinkard {

namespace {

class System : public Desktop {
public:
    bool OpenUrl(const QUrl& url) override { return QDesktopServices::openUrl(url); }
};

// Not owned: the Desktop it points to must outlive its ScopedDesktop. Null stands for the real
// desktop.
Desktop* installed = nullptr;

} // namespace

Desktop& CurrentDesktop() {
    static System system;
    return installed ? *installed : system;
}

ScopedDesktop::ScopedDesktop(Desktop& desktop) : m_previous(installed) {
    installed = &desktop;
}

// Nested scopes must end in reverse order, as each puts back what it found.
ScopedDesktop::~ScopedDesktop() {
    installed = m_previous;
}

QUrl FileUrl(const QString& path) {
    return QUrl::fromEncoded("file://" + FileSystemPath(path).toPercentEncoding("/"));
}

std::optional<QString> WhyNotOpenable(const QString& cdName, const QString& path) {
    if (path.isEmpty())
        return u"The song was recorded before the program kept where each song lies on its CD; "
               u"replace the CD \"%1\" from its folder to record that."_s.arg(cdName);
    if (!IsSafeSongPath(path))
        return u"The path \"%1\" of the song leads outside the folder of the CD \"%2\" (another "
               u"program stored it), so it is not opened."_s.arg(path, cdName);
    const Reach reach = ReachCd(ReadCdDetails(cdName), cdName);
    if (!reach.folder)
        return reach.why;
    return std::nullopt;
}

void OpenSong(const QString& cdName, const QString& path, OpenWhat what) {
    if (const std::optional<QString> why = WhyNotOpenable(cdName, path))
        throw Error(*why);
    const Reach reach = ReachCd(ReadCdDetails(cdName), cdName);
    const QString file = *SongFile(*reach.folder, path, cdName);
    const QString target = what == OpenWhat::Song ? file : QFileInfo(file).path();
    struct stat st {};
    // The song's file must exist even when only its folder is to be opened.
    if (stat(FileSystemPath(file).constData(), &st) != 0)
        throw Error(u"The file \"%1\" is not there (any more): is the volume of the CD \"%2\" "
                    u"still in? Insert it, or replace the CD if its files moved."_s.arg(
                        QDir::toNativeSeparators(file), cdName));
    if (!CurrentDesktop().OpenUrl(FileUrl(target)))
        throw Error(u"The desktop could not open \"%1\": is a program set up for it?"_s.arg(
            QDir::toNativeSeparators(target)));
}

} // namespace plinkard
