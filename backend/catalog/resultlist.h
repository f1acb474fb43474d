// What a result window offers to the listing: a settable caption and a list
// that items are appended to, each with its text (the "Artist" column) and
// sub-items 1 to 5 ("Song", "Album", "CD", "File Size", and the song's Path,
// which a window shows as its "Folder").
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <array>

namespace plinkard {

// The titles of the six columns, in order: the item's text and sub-items 1
// to 5. The sixth shows the folder of the song's Path (FolderOfPath).
inline const QStringList& ColumnTitles() {
    static const QStringList titles = {QStringLiteral("Artist"),    QStringLiteral("Song"),
                                       QStringLiteral("Album"),     QStringLiteral("CD"),
                                       QStringLiteral("File Size"), QStringLiteral("Folder")};
    return titles;
}
// The sub-item that holds the song's Path, shown as its folder.
inline constexpr int PathSubItem = 5;

// The folder of a song's Path: the path without its file name, "" for a
// song of the folder imported itself (or without a Path).
inline QString FolderOfPath(const QString& path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? QStringLiteral("") : path.left(slash);
}

class ResultList {
public:
    virtual ~ResultList() = default;
    virtual void SetCaption(const QString& caption) = 0;
    virtual QString Caption() const = 0;
    // Appends an item after the existing ones; returns its 0-based index.
    virtual int ListItemsAdd(const QString& text) = 0;
    // Sets sub-item 1..5 of the item at index; the Path only for a song
    // that has one.
    virtual void SetSubItem(int index, int subItem, const QString& text) = 0;
    // A list that takes its rows in UTF-8 says so; the listing then appends
    // each row by AddRowUtf8 instead of ListItemsAdd and SetSubItem: the six
    // texts those would get, each encoded in UTF-8 (File Size empty where the
    // row has none, the Path a null view where it has none), valid for the
    // call only.
    virtual bool TakesUtf8() const { return false; }
    virtual void AddRowUtf8(const std::array<QByteArrayView, 6>& cells) { (void)cells; }
    // Bracket a run of appends, so a view can take them in one batch. End is
    // called also when the listing fails part way.
    virtual void BeginAppend() {}
    virtual void EndAppend() {}
};

} // namespace plinkard
