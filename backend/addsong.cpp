#include "addsong.h"

#include "catalog.h"
#include "prompts.h"

#include <string>

namespace plinkard {

namespace {

// Positions and lengths of the split are 16-bit values, as stored names have
// always been; a bracket further out is refused rather than wrapped.
constexpr int MaxPosition = 32767;

// The split works on whole characters (code points), so an emoji or any
// character outside the basic plane is never cut in half.
using Chars = std::u32string;

Chars toChars(const QString& s) {
    const QList<uint> ucs4 = s.toUcs4();
    return Chars(ucs4.begin(), ucs4.end());
}

// Character by character: QString::fromUcs4 would take a leading U+FEFF for
// a byte-order mark and drop it from the artist or title.
QString fromChars(const Chars& s) {
    QString out;
    out.reserve(qsizetype(s.size()));
    for (const char32_t c : s)
        out += QStringView(QChar::fromUcs4(c));
    return out;
}

// 1-based position of the first c in s, 0 when absent.
int position(const Chars& s, char32_t c, const QString& fileName) {
    const size_t p = s.find(c);
    if (p == Chars::npos)
        return 0;
    if (p + 1 > size_t(MaxPosition))
        throw Error(QStringLiteral("Overflow: the \"%1\" in the file name \"%2\" stands past "
                                   "position %3.")
                        .arg(QChar(char16_t(c)))
                        .arg(fileName)
                        .arg(MaxPosition));
    return int(p + 1);
}

// Trims blanks (the space character only) at both ends.
Chars trimBlanks(const Chars& s) {
    const size_t first = s.find_first_not_of(U' ');
    if (first == Chars::npos)
        return {};
    const size_t last = s.find_last_not_of(U' ');
    return s.substr(first, last - first + 1);
}

[[noreturn]] void cannotSplit(const QString& fileName, const QString& why) {
    throw Error(QStringLiteral("Invalid file name \"%1\": %2 It was not recorded.")
                    .arg(fileName, why));
}

} // namespace

SongNameParts SplitSongFileName(QString& fileName) {
    Chars name = toChars(fileName);
    int close = position(name, U']', fileName);
    int open = position(name, U'[', fileName);
    if (close == 0 || open == 0) {
        fileName = InputBox(QStringLiteral("Missing \"]\" in filename. Please fix!"),
                            QStringLiteral("ERROR in Filename!"), fileName);
        name = toChars(fileName);
        close = position(name, U']', fileName);
        open = position(name, U'[', fileName);
    }
    const int artistLength = close - open - 1;
    if (artistLength < 0) {
        if (close == 0)
            cannotSplit(fileName, QStringLiteral("it has no \"]\" after the artist."));
        cannotSplit(fileName, QStringLiteral("its first \"]\" stands before its first \"[\"."));
    }
    if (close + 1 > MaxPosition)
        throw Error(QStringLiteral("Overflow: the title of the file name \"%1\" starts past "
                                   "position %2.")
                        .arg(fileName)
                        .arg(MaxPosition));
    // The artist is what stands between the brackets; without a "[" it is
    // everything before the "]".
    const Chars rawArtist = name.substr(size_t(open), size_t(artistLength));
    const Chars rest = name.substr(size_t(close));
    const size_t n = rest.size();
    // Five characters: the blank after "]" and the extension ".mp3".
    if (n < 5)
        cannotSplit(fileName, QStringLiteral("fewer than 5 characters follow its first \"]\"."));
    SongNameParts parts;
    parts.artist = fromChars(trimBlanks(rawArtist));
    parts.title = fromChars(trimBlanks(rest).substr(0, n - 5));
    return parts;
}

void AddSong(QString& fileName, const QString& cdName, QString albumName) {
    const SongNameParts parts = SplitSongFileName(fileName);

    CatalogDb.Execute(QStringLiteral("INSERT INTO Song (Song_Name, Artist, CD_Location) "
                                     "VALUES (?, ?, ?)"),
                      {parts.title, parts.artist, cdName});
    // The link names the row just inserted: looking the song up by title
    // would find an older song of the same title and leave this one unlinked.
    const qint64 songId = CatalogDb.LastInsertId();

    if (albumName.isEmpty())
        return;

    Recordset album = CatalogDb.OpenRecordset(
        QStringLiteral("SELECT Album_ID FROM Album WHERE Album_Name = ?"), {albumName});
    if (album.BOF() && album.EOF_())
        throw DbError(QStringLiteral("No current record: the album \"%1\" is not in the "
                                     "catalogue, so \"%2\" was recorded without it.")
                          .arg(albumName, fileName),
                      0);
    album.MoveFirst();
    const QVariant albumId = album.Fields(QStringLiteral("Album_ID"));
    album.Close();
    bool ok = false;
    const qlonglong id = albumId.toLongLong(&ok);
    if (!ok)
        throw Error(QStringLiteral("The album \"%1\" has no usable Album_ID.").arg(albumName));

    CatalogDb.Execute(QStringLiteral("INSERT INTO Song_With_Album (Song_ID, Album_ID) "
                                     "VALUES (?, ?);"),
                      {songId, id});
}

} // namespace plinkard
