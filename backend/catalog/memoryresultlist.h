// A result list held in memory, for the command-line tool, the benchmark and
// the tests: every caption set and every row of six cells.
#pragma once

#include "resultlist.h"

#include <QStringList>

#include <vector>

namespace plinkard {

class MemoryResultList : public ResultList {
public:
    // The six cells of a row, in the order of ColumnTitles() (the last the
    // Path, a null text where the song has none).
    using Row = QStringList;

    void SetCaption(const QString& text) override;
    QString Caption() const override { return caption; }
    int ListItemsAdd(const QString& text) override;
    // Fails when there is no such item or sub-item.
    void SetSubItem(int index, int subItem, const QString& text) override;

    QString caption;
    QStringList captions; // every caption set, in order
    std::vector<Row> rows;
};

} // namespace plinkard
