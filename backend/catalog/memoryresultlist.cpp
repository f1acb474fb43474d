#include "memoryresultlist.h"

#include "error.h"

namespace plinkard {

void MemoryResultList::SetCaption(const QString& text) {
    caption = text;
    captions << text;
}

int MemoryResultList::ListItemsAdd(const QString& text) {
    Row row(ColumnTitles().size());
    row[0] = text;
    rows.push_back(std::move(row));
    return int(rows.size()) - 1;
}

void MemoryResultList::SetSubItem(int index, int subItem, const QString& text) {
    if (index < 0 || size_t(index) >= rows.size() || subItem < 1 ||
        subItem >= ColumnTitles().size())
        throw Error(
            QStringLiteral("The list has no sub-item %1 of item %2.").arg(subItem).arg(index + 1));
    rows[size_t(index)][subItem] = text;
}

} // namespace plinkard
