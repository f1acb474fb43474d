// Opening a song's file or its folder with the desktop's default program,
// through an interface that tests replace.
#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace plinkard {

// What opens a URL: the desktop (QDesktopServices) unless a test has put
// another in place (ScopedDesktop).
class Desktop {
public:
    virtual ~Desktop() = default;
    // True when the desktop took the URL.
    virtual bool OpenUrl(const QUrl& url) = 0;
};

Desktop& CurrentDesktop();

class ScopedDesktop {
public:
    explicit ScopedDesktop(Desktop& desktop);
    ~ScopedDesktop();
    ScopedDesktop(const ScopedDesktop&) = delete;
    ScopedDesktop& operator=(const ScopedDesktop&) = delete;

private:
    Desktop* m_previous;
};

// A file URL for a path as the program shows it, made of the bytes that
// name it on disk (FileSystemPath in scanner.h), so that a name read as
// Windows-1252 leads to its own file.
QUrl FileUrl(const QString& path);

enum class OpenWhat { ContainingFolder, Song };

// Whether a song of the CD cdName with the Path path can be opened now:
// none when it can, else the sentence that says why not (no Path, the CD's
// volume to insert, a Path that leads outside the CD's folder).
std::optional<QString> WhyNotOpenable(const QString& cdName, const QString& path);

// Opens the song's folder or the song itself with the desktop's default
// program. Fails with a message naming the file and what to do when the
// CD is not reachable, the Path leads outside the CD's folder, the file is
// gone (a volume taken out since), or the desktop refuses.
void OpenSong(const QString& cdName, const QString& path, OpenWhat what);

} // namespace plinkard
