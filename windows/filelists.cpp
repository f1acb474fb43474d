/*
 * Provides the two lists used to pick a folder on disk: a combo box of mounted volumes and a tree
 * that shows the way from the root down to the current folder, with its subfolders below. In both,
 * the text is for display and the path is kept as item data. A double click or Enter in the tree
 * leads to setPath, which rebuilds the whole tree and then announces the new path. The two lists
 * do not know of each other, so their owner has to connect them.
 */
#include "filelists.h"

#include "guard.h"
#include "listrows.h"
#include "scanner.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QStorageInfo>
#include <QStyle>

using namespace Qt::Literals::StringLiterals;

namespace plinkard {

namespace {

// Must stay Qt::UserRole: the combo box's addItem stores its data under that role, and currentRoot
// and findRoot look it up through this constant.
constexpr int PathRole = Qt::UserRole;

// What a screen reader is told of the drive list. Qt names a combo box on
// Linux by its current text and leaves its label to a relation; the drive
// list has no label, and its current drive is its value, not its name. As
// Qt's own combo box otherwise: its popup list as its one child, and
// opening that list as its action.
class DriveListAccessible : public QAccessibleWidget {
public:
    explicit DriveListAccessible(QComboBox* list)
        : QAccessibleWidget(list, QAccessible::ComboBox) {}

    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Value ? list()->currentText() : QAccessibleWidget::text(t);
    }
    int childCount() const override { return 1; }
    QAccessibleInterface* child(int index) const override {
        return index == 0 ? QAccessible::queryAccessibleInterface(list()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child && child->object() == list()->view() ? 0 : -1;
    }
    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
    // Both actions toggle the popup, so either one also closes a list that is open.
    void doAction(const QString& action) override {
        if (action != showMenuAction() && action != pressAction())
            return;
        if (list()->view()->isVisible())
            list()->hidePopup();
        else
            list()->showPopup();
    }

private:
    QComboBox* list() const { return static_cast<QComboBox*>(widget()); }
};

// Qt offers this factory the class names of other widgets too; null leaves those to their usual
// interface.
QAccessibleInterface* driveListAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String(DriveList::staticMetaObject.className()))
        return new DriveListAccessible(static_cast<DriveList*>(object));
    return nullptr;
}

} // namespace

DriveList::DriveList(QWidget* parent) : QComboBox(parent) {
    // A static local is initialised once, so the factory is installed with the first drive list
    // and not again for later ones.
    static const bool accessible = (QAccessible::installFactory(driveListAccessible), true);
    Q_UNUSED(accessible);
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        // Containers mount single files (/etc/hosts) too; only folders
        // can be browsed.
        if (!volume.isValid() || !QFileInfo(volume.rootPath()).isDir())
            continue;
        QString text = QDir::toNativeSeparators(volume.rootPath());
        if (!volume.name().isEmpty())
            text += u" ["_s + volume.name() + u']';
        // A volume labelled MUSIC at "/media/usb" reads "/media/usb [MUSIC]", while its data is
        // the bare root path that findRoot compares.
        addItem(text, volume.rootPath());
    }
}

QString DriveList::currentRoot() const {
    return currentData(PathRole).toString();
}

int DriveList::findRoot(const QString& rootPath) const {
    return findData(rootPath, PathRole);
}

QString DriveList::fallbackRoot() {
#ifdef Q_OS_WIN
    return u"C:/"_s;
#else
    return u"/"_s;
#endif
}

FolderList::FolderList(QWidget* parent) : QTreeWidget(parent) {
    setHeaderHidden(true);
    setColumnCount(1);
    // Hidden, the header is still read out; without a label it reads "1".
    setHeaderLabel(u"Folder"_s);
    setRootIsDecorated(false);
    // Folders cannot be collapsed by the user, so the way to the current folder stays in view and
    // a double click is free to mean opening.
    setItemsExpandable(false);
    setExpandsOnDoubleClick(false);
    setUniformRowHeights(true);
    ShowWholeLetters(this);
    // Half an icon and 2 pixels a level keeps deep paths narrow: 10 pixels for a 16 pixel icon.
    setIndentation(style()->pixelMetric(QStyle::PM_SmallIconSize) / 2 + 2);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Opening a folder can fail, so both ways the user starts it, this one and Enter, run through
    // Guard.
    connect(this, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item) { Guard([&] { open(item); }); });
    // The list starts without the focus, and no event has set its colours yet.
    showFocus(false);
}

void FolderList::showFocus(bool focused) {
    // Starts from the application's palette each time, not the list's own, so the grey set earlier
    // is gone once the focus returns.
    QPalette colours = QApplication::palette(this);
    if (!focused) {
        // Both groups are needed: a list without the focus may stand in an active window or an
        // inactive one.
        for (const auto group : {QPalette::Active, QPalette::Inactive}) {
            colours.setColor(group, QPalette::Highlight, colours.color(group, QPalette::Mid));
            colours.setColor(group, QPalette::HighlightedText,
                             colours.color(group, QPalette::ButtonText));
        }
    }
    setPalette(colours);
}

void FolderList::focusInEvent(QFocusEvent* event) {
    showFocus(true);
    QTreeWidget::focusInEvent(event);
}

void FolderList::focusOutEvent(QFocusEvent* event) {
    showFocus(false);
    QTreeWidget::focusOutEvent(event);
}

void FolderList::setPath(const QString& folder) {
    const QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    QStringList subfolders;
    // Listed before anything is changed: when this fails, the tree and m_path are still those of
    // the old folder.
    GetSubFolders(path, subfolders);

    QStringList chain; // from the root down to path
    // Climbs by parent until a folder is its own parent, which is the root. For "/home/a" the
    // chain ends up as "/", "/home", "/home/a".
    for (QString p = path;;) {
        chain.prepend(p);
        const QString parent = QFileInfo(p).absolutePath();
        if (parent == p)
            break;
        p = parent;
    }

    clear();
    const QIcon openFolder = style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closedFolder = style()->standardIcon(QStyle::SP_DirClosedIcon);
    QTreeWidgetItem* current = nullptr;
    for (const QString& p : chain) {
        // The root has no file name, so it is shown by its path. Each later folder becomes a child
        // of the one before it, and current ends as the item of path.
        const QString name = current ? QFileInfo(p).fileName() : QDir::toNativeSeparators(p);
        current =
            current ? new QTreeWidgetItem(current, {name}) : new QTreeWidgetItem(this, {name});
        current->setData(0, PathRole, p);
        current->setIcon(0, openFolder);
    }
    for (const QString& name : subfolders) {
        auto* item = new QTreeWidgetItem(current, {name});
        item->setData(0, PathRole, QDir(path).filePath(name));
        item->setIcon(0, closedFolder);
    }
    // Has to follow the adding of items, as new ones start collapsed and the user cannot open
    // them.
    expandAll();
    setCurrentItem(current);
    scrollToItem(current);
    // Set before the signal, so that a receiver asking for path() gets the new folder. The signal
    // also comes when the same folder is set again.
    m_path = path;
    Q_EMIT pathChanged(m_path);
}

void FolderList::open(QTreeWidgetItem* item) {
    // The path is copied out first, because setPath clears the tree and item is deleted with it. A
    // null item, as when no row is current, does nothing.
    if (item)
        setPath(item->data(0, PathRole).toString());
}

void FolderList::drawBranches(QPainter*, const QRect&, const QModelIndex&) const {
    // The chain is always open: no expand marks, only the indentation.
}

void FolderList::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        Guard([this] { open(currentItem()); });
        // The event stays accepted, so Enter does not travel on to a parent that would act on it
        // as well.
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

} // namespace plinkard
