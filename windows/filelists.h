// The drive list and the folder list of the import dialog.
#pragma once

#include <QComboBox>
#include <QTreeWidget>

namespace plinkard {

// The mounted volumes, each shown by its root path and, where it has one,
// its label. Every item carries its root path.
class DriveList : public QComboBox {
    Q_OBJECT
public:
    explicit DriveList(QWidget* parent = nullptr);
    // The root path of the current drive; empty text when there is none.
    QString currentRoot() const;
    // The index of the drive with that root path, or -1.
    int findRoot(const QString& rootPath) const;
    // The drive that a drive which cannot be read falls back to: the root
    // volume "/" (drive C: on Windows).
    static QString fallbackRoot();
};

// The current folder's ancestors, then its subfolders. A single click only
// highlights a folder; a double click or Enter opens it and makes it the
// current folder.
class FolderList : public QTreeWidget {
    Q_OBJECT
public:
    explicit FolderList(QWidget* parent = nullptr);
    // The current folder, as a full path.
    QString path() const { return m_path; }
    // Makes folder the current one. Fails, leaving the list as it was, when
    // the folder cannot be listed.
    void setPath(const QString& folder);

Q_SIGNALS:
    void pathChanged(const QString& path);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // The highlighted folder in the selection's colour while the list has
    // the focus, in the grey of a button's shade without it: where the focus is can be seen.
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void drawBranches(QPainter* painter, const QRect& rect,
                      const QModelIndex& index) const override;

private:
    void open(QTreeWidgetItem* item);
    void showFocus(bool focused);

    QString m_path;
};

} // namespace plinkard
