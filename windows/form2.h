// The result window: a sizable child window whose list, LV, shows the songs
// a listing found and sorts by a clicked column.
#pragma once

#include "resultlist.h"

#include <QMdiSubWindow>

#include <set>
#include <vector>

class QMenu;
class QTreeView;

namespace plinkard {

class ResultModel;

class Form2 : public QMdiSubWindow, public ResultList {
    Q_OBJECT
public:
    // A new window, loaded (its list fitted) but not shown yet. Closing it
    // discards it.
    explicit Form2(QWidget* parent = nullptr);

    QTreeView* LV() const { return m_lv; }
    ResultModel* model() const { return m_model; }

    // What a listing fills.
    void SetCaption(const QString& caption) override;
    QString Caption() const override { return m_caption; }
    int ListItemsAdd(const QString& text) override;
    void SetSubItem(int index, int subItem, const QString& text) override;
    void BeginAppend() override;
    void EndAppend() override;

    // Empties the list, to be filled again by a new listing; its columns
    // are fitted again to what that listing brings.
    void Clear();

    // The size it takes when cascaded: the size it opened at (see
    // EndAppend), no larger than the area less room for a few places of
    // the cascade.
    QSize sizeHint() const override;

    // A click on the column header at index (1 to 6): sorts the list by
    // that column's texts, ascending, or the other way round when the list
    // is sorted by that column already; the header shows the order.
    void LV_ColumnClick(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void Form_Load();
    void Form_Resize();
    void fitList();
    // Measures what each column needs: the wider of its title and the texts
    // of a sample of rows (those in view and the header's precision more).
    void measureColumns();
    // Fits the columns to the list's width as FittedColumnWidths shares it,
    // leaving the columns sized by hand as they are.
    void fitColumns();
    // Grows the window, once, to show what its columns need and its rows,
    // as far as the free area of the frame below and to the right of it.
    void growToContents();
    // Puts the selected rows on the clipboard, one tab-separated line each.
    void copySelection();
    // Where the sort menu opens from the keyboard: below the current row
    // when it is in view, else at the top-left of the rows.
    QPoint keyboardMenuPlace() const;
    // The rows' menu for the current row at: "Open Containing Folder" and
    // "Play", enabled when the row's CD is reachable now (else the first
    // line says which volume to insert), then the sort entries.
    void popupRowMenu(const QPoint& at);

    QWidget* m_client;
    QTreeView* m_lv;
    ResultModel* m_model;
    // "Sort by <column>" for each column, doing what a click on that
    // column's header does.
    QMenu* m_sortMenu;
    QMenu* m_rowMenu;
    QString m_caption;
    bool m_columnsFitted = false; // measured on the first rows of a listing
    bool m_grown = false;         // growToContents has run
    bool m_fitting = false;       // the columns are being sized by fitColumns
    std::vector<int> m_wanted;    // what each column needs
    std::set<int> m_handSized;    // the columns a user sized by hand
    QSize m_firstSize;            // the window's size after growToContents
    // The column the list is sorted by (0 to 5, -1: as listed) and how.
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
};

// The widths of columns sharing room: each as wide as wanted when all fit;
// otherwise the room shared in proportion to what each wants, none
// narrower than its least (its title) and none wider than it wants.
std::vector<int> FittedColumnWidths(const std::vector<int>& wanted, const std::vector<int>& least,
                                    int room);

} // namespace plinkard
