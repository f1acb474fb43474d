#include "addsong.h"

#include "catalog.h"
#include "prompts.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace plinkard {

ScanStopped::ScanStopped() : Error(QStringLiteral("The import was interrupted.")) {}

namespace {

// Positions and lengths of the split are 16-bit values, as stored names have
// always been; a bracket further out is refused rather than wrapped.
constexpr int MaxPosition = 32767;

// The split works on whole characters (code points), so an emoji or any
// character outside the basic plane is never cut in half. A name without
// such characters (nearly every name) is split in place; others are
// widened to one element per character first.
using Wide = std::u32string;

Wide widen(const QString& s) {
    const QList<uint> ucs4 = s.toUcs4();
    return Wide(ucs4.begin(), ucs4.end());
}

QString toText(std::u16string_view s) {
    return QString(reinterpret_cast<const QChar*>(s.data()), qsizetype(s.size()));
}

// Character by character: QString::fromUcs4 would take a leading U+FEFF for
// a byte-order mark and drop it from the artist or title.
QString toText(std::u32string_view s) {
    QString out;
    out.reserve(qsizetype(s.size()));
    for (const char32_t c : s)
        out += QStringView(QChar::fromUcs4(c));
    return out;
}

// 1-based position of the first c in s, 0 when absent.
template <class View> int position(View s, char32_t c, const QString& fileName) {
    const size_t p = s.find(typename View::value_type(c));
    if (p == View::npos)
        return 0;
    if (p + 1 > size_t(MaxPosition))
        throw NameDoesNotFit(
            QStringLiteral("Overflow: the \"%1\" in the file name \"%2\" stands past "
                           "position %3.")
                .arg(QString(QChar(char16_t(c))), fileName, QString::number(MaxPosition)));
    return int(p + 1);
}

// Trims blanks (the space character only) at both ends.
template <class View> View trimBlanks(View s) {
    const size_t first = s.find_first_not_of(typename View::value_type(' '));
    if (first == View::npos)
        return {};
    const size_t last = s.find_last_not_of(typename View::value_type(' '));
    return s.substr(first, last - first + 1);
}

[[noreturn]] void cannotSplit(const QString& fileName, const QString& why) {
    throw NameDoesNotFit(
        QStringLiteral("Invalid file name \"%1\": %2 It was not recorded.").arg(fileName, why));
}

template <class View> SongNameParts split(View name, const QString& fileName, int extensionLength) {
    const int close = position(name, U']', fileName);
    const int open = position(name, U'[', fileName);
    const int artistLength = close - open - 1;
    if (artistLength < 0) {
        if (close == 0)
            cannotSplit(fileName, QStringLiteral("it has no \"]\" after the artist."));
        cannotSplit(fileName, QStringLiteral("its first \"]\" stands before its first \"[\"."));
    }
    if (close + 1 > MaxPosition)
        throw NameDoesNotFit(
            QStringLiteral("Overflow: the title of the file name \"%1\" starts past "
                           "position %2.")
                .arg(fileName, QString::number(MaxPosition)));
    // The artist is what stands between the brackets; without a "[" it is
    // everything before the "]".
    const View rawArtist = name.substr(size_t(open), size_t(artistLength));
    const View rest = name.substr(size_t(close));
    const size_t n = rest.size();
    // The blank after "]" and the extension: five characters for ".mp3".
    const size_t cut = size_t(extensionLength) + 1;
    if (n < cut)
        cannotSplit(fileName,
                    QStringLiteral("fewer than %1 characters follow its first \"]\".").arg(cut));
    SongNameParts parts;
    parts.artist = toText(trimBlanks(rawArtist));
    parts.title = toText(trimBlanks(rest).substr(0, n - cut));
    return parts;
}

// Calls f with the name as a view of whole characters.
template <class F> auto onCharacters(const QString& name, F&& f) {
    if (std::none_of(name.begin(), name.end(), [](QChar c) { return c.isSurrogate(); }))
        return f(std::u16string_view(reinterpret_cast<const char16_t*>(name.utf16()),
                                     size_t(name.size())));
    const Wide wide = widen(name);
    return f(std::u32string_view(wide));
}

bool lacksBracket(const QString& fileName) {
    return onCharacters(fileName, [&](auto name) {
        const int close = position(name, U']', fileName);
        const int open = position(name, U'[', fileName);
        return close == 0 || open == 0;
    });
}

} // namespace

SongNameParts SplitFittingName(const QString& fileName, int extensionLength) {
    if (lacksBracket(fileName))
        cannotSplit(fileName, fileName.contains(u'[')
                                  ? QStringLiteral("it has no \"]\" after the artist.")
                                  : QStringLiteral("it has no \"[\" before the artist."));
    return onCharacters(fileName,
                        [&](auto name) { return split(name, fileName, extensionLength); });
}

SongNameParts SplitSongFileName(QString& fileName, int extensionLength) {
    if (!lacksBracket(fileName))
        return onCharacters(fileName,
                            [&](auto name) { return split(name, fileName, extensionLength); });
    const QString listed = fileName;
    fileName = InputBox(QStringLiteral("Missing \"]\" in filename. Please fix!"),
                        QStringLiteral("ERROR in Filename!"), fileName);
    // The split of the answer fails as any name does, but the message names
    // the file as it is on disk, which is what the user can look for.
    if (fileName.isEmpty())
        throw Error(QStringLiteral("The file \"%1\" was not recorded: its fix-up prompt was "
                                   "cancelled.")
                        .arg(listed));
    try {
        return onCharacters(fileName,
                            [&](auto name) { return split(name, fileName, extensionLength); });
    } catch (const Error& e) {
        if (fileName == listed)
            throw;
        throw Error(
            QStringLiteral("%1 (It was the answer for the file \"%2\".)").arg(e.message(), listed));
    }
}

void RecordSong(const SongNameParts& parts, const QString& fileName, const QString& cdName,
                const QString& albumName, std::optional<qint64> fileSize,
                const ImportTables& tables, const std::optional<QString>& path) {
    // The link names the row just inserted: looking the song up by title
    // would find an older song of the same title and leave this one unlinked.
    // Without a size the row is written as it always was, File_size left out;
    // so is Path without a path. Four fixed texts: each statement is
    // prepared once.
    if (tables.recorded) {
        tables.recorded({parts.title, parts.artist, fileSize, path,
                         albumName.isEmpty() ? std::nullopt : std::optional(albumName)});
        return;
    }
    static const QString statements[] = {
        QStringLiteral("INSERT INTO %1 (Song_Name, Artist, CD_Location) VALUES (?, ?, ?)"),
        QStringLiteral("INSERT INTO %1 (Song_Name, Artist, CD_Location, File_size) "
                       "VALUES (?, ?, ?, ?)"),
        QStringLiteral("INSERT INTO %1 (Song_Name, Artist, CD_Location, Path) "
                       "VALUES (?, ?, ?, ?)"),
        QStringLiteral("INSERT INTO %1 (Song_Name, Artist, CD_Location, File_size, Path) "
                       "VALUES (?, ?, ?, ?, ?)"),
    };
    QVariantList values;
    values.reserve(5);
    values << parts.title << parts.artist << cdName;
    if (fileSize)
        values << *fileSize;
    if (path)
        values << *path;
    const qint64 songId = CatalogDb.InsertRow(
        statements[(fileSize ? 1 : 0) + (path ? 2 : 0)].arg(tables.song), values);

    if (albumName.isEmpty())
        return;

    // The album lookup and the link in one statement: the link takes the
    // Album_ID of the first album row of that name, as a lookup would
    // deliver it first, and no row is written when there is none.
    CatalogDb.Execute(QStringLiteral("INSERT INTO %1 (Song_ID, Album_ID) "
                                     "SELECT ?, Album_ID FROM %2 WHERE Album_Name = ? "
                                     "LIMIT 1;")
                          .arg(tables.link, tables.album),
                      {songId, albumName});
    if (CatalogDb.Changes() == 0)
        throw NoCurrentRecord(QStringLiteral("the album \"%1\" is not in the catalogue, so "
                                             "\"%2\" was recorded without it.")
                                  .arg(albumName, fileName));
}

void AddSong(QString& fileName, const QString& cdName, QString albumName,
             const ImportTables& tables) {
    const SongNameParts parts = SplitSongFileName(fileName);
    RecordSong(parts, fileName, cdName, albumName, std::nullopt, tables);
}

} // namespace plinkard
