// Reading a file's own tags: the artist and title a scan records for a file
// whose name does not fit, under the tags policy.
#pragma once

#include "addsong.h"

#include <QString>

namespace plinkard {

class TagReader {
public:
    virtual ~TagReader() = default;
    // The artist and title the tags of the file open read-only at fd hold,
    // each empty where there is none; fileName is the file's name, whose
    // extension may tell its container. A file without tags, or one the
    // reader cannot make sense of, gives empty parts: never a failure.
    virtual SongNameParts Read(int fd, const QString& fileName) const = 0;
};

// The reader over TagLib: ID3v2 and ID3v1 (MP3), Vorbis comments (Ogg
// Vorbis, Opus, FLAC) and MP4 atoms (M4A); for each field the first tag that
// has it.
const TagReader& TagLibReader();

} // namespace plinkard
