// What a result window offers to the listing: a settable caption and a list
// that items are appended to, each with its text (the "Artist" column) and
// sub-items 1 to 4 ("Song", "Album", "CD", "File Size").
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <array>

namespace plinkard {

// The titles of the five columns, in order: the item's text and sub-items 1
// to 4.
inline const QStringList& ColumnTitles() {
    static const QStringList titles = {QStringLiteral("Artist"), QStringLiteral("Song"),
                                       QStringLiteral("Album"), QStringLiteral("CD"),
                                       QStringLiteral("File Size")};
    return titles;
}

class ResultList {
public:
    virtual ~ResultList() = default;
    virtual void SetCaption(const QString& caption) = 0;
    virtual QString Caption() const = 0;
    // Appends an item after the existing ones; returns its 0-based index.
    virtual int ListItemsAdd(const QString& text) = 0;
    // Sets sub-item 1..4 of the item at index.
    virtual void SetSubItem(int index, int subItem, const QString& text) = 0;
    // A list that takes its rows in UTF-8 says so; the listing then appends
    // each row by AddRowUtf8 instead of ListItemsAdd and SetSubItem: the five
    // texts those would get, each encoded in UTF-8 (File Size empty where the
    // row has none), valid for the call only.
    virtual bool TakesUtf8() const { return false; }
    virtual void AddRowUtf8(const std::array<QByteArrayView, 5>& cells) { (void)cells; }
    // Bracket a run of appends, so a view can take them in one batch. End is
    // called also when the listing fails part way.
    virtual void BeginAppend() {}
    virtual void EndAppend() {}
};

} // namespace plinkard
