// The CDs window: every CD of the catalogue with its numbers of songs and
// albums, and the commands on one CD (show its songs, remove, rename, its
// properties).
#pragma once

#include <QMdiSubWindow>

#include <optional>

class QPushButton;
class QSortFilterProxyModel;
class QStandardItemModel;
class QTreeView;

namespace plinkard {

class MDIParent;

class CdsWindow : public QMdiSubWindow {
    Q_OBJECT
public:
    // A new window listing the catalogue's CDs, not shown yet. Closing it
    // discards it.
    explicit CdsWindow(MDIParent* main);

    QTreeView* list() const { return m_list; }

    // Reads the CDs again, keeping the current CD current where it is still
    // there. The list is sorted as it was.
    void Refresh();

    // The CD of the current row, or none when no row is current; a CD of
    // songs stored without a name has a null name.
    struct Cd {
        std::optional<QString> name;
        qint64 songs = 0;
    };
    std::optional<Cd> currentCd() const;
    // Makes the row of the CD named name current; false when there is none.
    bool selectCd(const std::optional<QString>& name);

    // The commands, on the current CD: each confirms what it will change,
    // with the counts, before it changes anything.
    void ShowSongs_Click();
    void RemoveCd_Click();
    void RenameCd_Click();
    // Asks for the folder to update the CD from (its recorded folder offered
    // first when it is reachable now), then previews and applies the update
    // (UpdateCdFromFolder in updatepreview.h).
    void UpdateCd_Click();
    // The current CD's properties, shown window-modal without waiting: its
    // details and its Notes and Location to edit (CdProperties).
    void Properties_Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The current CD with a name, or a message saying why there is none.
    std::optional<QString> namedCurrentCd() const;
    void setButtonsEnabled();
    // The CD's commands as a menu at at; from the keyboard (the menu key,
    // Shift+F10) below the current row.
    void showCdMenu(QPoint at);
    QPoint keyboardMenuPlace() const;

    MDIParent* m_main;
    QTreeView* m_list;
    QStandardItemModel* m_model;
    QSortFilterProxyModel* m_sorted;
    QPushButton* m_show;
    QPushButton* m_remove;
    QPushButton* m_rename;
    QPushButton* m_update;
    QPushButton* m_properties;
    QPushButton* m_refresh;
};

} // namespace plinkard
