#include "tagreader.h"

#include <QByteArray>

#include <taglib/fileref.h>
#include <taglib/tdebuglistener.h>
#include <taglib/tfilestream.h>
#include <taglib/tstring.h>

#include <fcntl.h>
#include <unistd.h>

namespace plinkard {

namespace {

// TagLib tells a file it cannot parse on standard error; a scan reports
// nothing of the kind (the file falls back to its name), and the command
// line's standard error is for the import's own lines.
class Quiet : public TagLib::DebugListener {
public:
    void printMessage(const TagLib::String&) override {}
};

QString text(const TagLib::String& s) {
    return QString::fromStdWString(s.toWString());
}

class TagLibTagReader : public TagReader {
public:
    TagLibTagReader() { TagLib::setDebugListener(&m_quiet); }

    // TagLib tells the container by the file's content; the name is not
    // needed.
    SongNameParts Read(int fd, const QString&) const override {
        // The stream takes the descriptor over and closes it: it gets a copy.
        const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (copy < 0)
            return {};
        TagLib::FileStream stream(copy, true);
        if (!stream.isOpen()) {
            ::close(copy);
            return {};
        }
        const TagLib::FileRef file(&stream, false);
        if (file.isNull() || !file.tag())
            return {};
        return {text(file.tag()->artist()), text(file.tag()->title())};
    }

private:
    Quiet m_quiet;
};

} // namespace

const TagReader& TagLibReader() {
    static const TagLibTagReader reader;
    return reader;
}

} // namespace plinkard
