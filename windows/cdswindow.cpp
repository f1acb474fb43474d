#include "cdswindow.h"

#include "catalog.h"
#include "cdcommands.h"
#include "cdproperties.h"
#include "dialogkeys.h"
#include "guard.h"
#include "icons.h"
#include "listrows.h"
#include "longwork.h"
#include "mdiparent.h"
#include "prompts.h"
#include "resultmodel.h"
#include "twips.h"
#include "updatepreview.h"
#include "volumes.h"

#include <QBoxLayout>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTreeView>

using namespace Qt::Literals::StringLiterals;

namespace plinkard {

namespace {

// What each cell sorts by: the CD name's sort key (TextSortKeys, as a result
// window sorts texts), or the number.
constexpr int SortRole = Qt::UserRole;
// The CD's name on its first cell: a null variant for songs without one.
constexpr int NameRole = Qt::UserRole + 1;

QPushButton* button(QWidget* parent, const QString& name, const QString& caption) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    return b;
}

// Sorts the CD names by their keys (as bytes) and the numbers as numbers.
class CdOrder : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override {
        const QVariant a = left.data(SortRole), b = right.data(SortRole);
        if (left.column() == 0)
            return a.toByteArray() < b.toByteArray();
        return a.toLongLong() < b.toLongLong();
    }
};

QString catalogName() {
    return QDir::toNativeSeparators(CatalogDb.FileName());
}

} // namespace

CdsWindow::CdsWindow(MDIParent* main)
    : m_main(main), m_list(new QTreeView), m_model(new QStandardItemModel(0, 4, this)),
      m_sorted(new CdOrder(this)) {
    setObjectName(u"CdsWindow"_s);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowIcon(CabinetIcon());
    setWindowTitle(u"CDs"_s);

    auto* client = new QWidget;
    client->resize(TwipsSize(6000, 3900));
    setWidget(client);

    m_model->setHorizontalHeaderLabels({u"CD"_s, u"Songs"_s, u"Albums"_s, u"File Size"_s});
    m_sorted->setSourceModel(m_model);
    m_sorted->setSortRole(SortRole);

    m_list->setObjectName(u"CdList"_s);
    m_list->setAccessibleName(u"CDs"_s);
    m_list->setModel(m_sorted);
    m_list->setRootIsDecorated(false);
    m_list->setItemsExpandable(false);
    m_list->setUniformRowHeights(true);
    ShowWholeLetters(m_list);
    m_list->setAllColumnsShowFocus(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setSortingEnabled(true);
    m_list->sortByColumn(0, Qt::AscendingOrder);
    QHeaderView* header = m_list->header();
    header->setSectionsMovable(false);
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    header->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(3, QHeaderView::ResizeToContents);
    m_list->installEventFilter(this);
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { setButtonsEnabled(); });

    m_show = button(client, u"ShowSongs"_s, u"&Show Songs"_s);
    m_remove = button(client, u"RemoveCd"_s, u"&Remove CD…"_s);
    m_rename = button(client, u"RenameCd"_s, u"Re&name CD…"_s);
    m_update = button(client, u"UpdateCd"_s, u"Up&date…"_s);
    m_properties = button(client, u"Properties"_s, u"&Properties…"_s);
    m_refresh = button(client, u"Refresh"_s, u"R&efresh"_s);
    m_show->setToolTip(u"A result window of the CD's songs (Enter)"_s);
    m_remove->setToolTip(u"Removes the CD's songs from the catalogue (Delete)"_s);
    m_rename->setToolTip(u"Gives the CD's songs another CD name (F2)"_s);
    m_update->setToolTip(u"Compares the CD with its folder, shows what changes and updates it"_s);
    m_properties->setToolTip(
        u"Where the CD was imported from, and its notes and location (Alt+Enter)"_s);
    m_refresh->setToolTip(u"Reads the CDs again (F5)"_s);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_show);
    buttons->addStretch();
    buttons->addWidget(m_remove);
    buttons->addWidget(m_rename);
    buttons->addWidget(m_update);
    buttons->addWidget(m_properties);
    buttons->addWidget(m_refresh);
    auto* layout = new QVBoxLayout(client);
    layout->addWidget(m_list);
    layout->addLayout(buttons);
    setFocusProxy(m_list);
    KeepArrowsOffButtons(client);

    connect(m_show, &QPushButton::clicked, this, [this] { Guard([this] { ShowSongs_Click(); }); });
    connect(m_remove, &QPushButton::clicked, this, [this] { Guard([this] { RemoveCd_Click(); }); });
    connect(m_rename, &QPushButton::clicked, this, [this] { Guard([this] { RenameCd_Click(); }); });
    connect(m_update, &QPushButton::clicked, this, [this] { Guard([this] { UpdateCd_Click(); }); });
    connect(m_properties, &QPushButton::clicked, this,
            [this] { Guard([this] { Properties_Click(); }); });
    connect(m_refresh, &QPushButton::clicked, this, [this] { Guard([this] { Refresh(); }); });
    connect(m_list, &QAbstractItemView::activated, this,
            [this] { Guard([this] { ShowSongs_Click(); }); });
    // Another window changed the catalogue (an import, a replace).
    connect(main, &MDIParent::catalogChanged, this, [this] { Guard([this] { Refresh(); }); });

    Refresh();
}

void CdsWindow::Refresh() {
    const std::optional<Cd> current = currentCd();
    QPointer<CdsWindow> alive(this);
    std::vector<CdSummary> cds;
    {
        LongWork work(m_main->progressLine(), u"Reading the CDs"_s);
        cds = ListCds();
    }
    if (!alive) // closed while the list was read
        return;
    m_model->removeRows(0, m_model->rowCount());
    QStringList names;
    for (const CdSummary& cd : cds)
        names << cd.name.value_or(QString());
    const std::vector<QByteArray> keys = TextSortKeys(names);
    for (size_t i = 0; i < cds.size(); ++i) {
        const CdSummary& cd = cds[i];
        auto* name = new QStandardItem(names[qsizetype(i)]);
        name->setData(keys[i], SortRole);
        name->setData(cd.name ? QVariant(*cd.name) : QVariant(), NameRole);
        if (!cd.name)
            name->setToolTip(u"Songs stored without a CD name"_s);
        auto* songs = new QStandardItem(QString::number(cd.songs));
        songs->setData(cd.songs, SortRole);
        auto* albums = new QStandardItem(QString::number(cd.albums));
        albums->setData(cd.albums, SortRole);
        // The total of the songs' sizes, empty when none has one (and
        // sorted first).
        auto* size = new QStandardItem;
        size->setData(cd.fileSize.value_or(-1), SortRole);
        if (cd.fileSize) {
            size->setText(ShownFileSize(QString::number(*cd.fileSize)));
            size->setToolTip(FileSizeInBytes(*cd.fileSize));
        }
        songs->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        albums->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        size->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_model->appendRow({name, songs, albums, size});
    }
    setWindowTitle(u"CDs -- %1"_s.arg(Counted(qint64(cds.size()), u"CD"_s, u"CDs"_s)));
    if (!current || !selectCd(current->name))
        m_list->setCurrentIndex(m_sorted->index(0, 0));
    setButtonsEnabled();
}

std::optional<CdsWindow::Cd> CdsWindow::currentCd() const {
    const QModelIndex current = m_list->currentIndex();
    if (!current.isValid())
        return std::nullopt;
    const QModelIndex name = m_sorted->index(current.row(), 0);
    const QVariant value = name.data(NameRole);
    Cd cd;
    if (!value.isNull())
        cd.name = value.toString();
    cd.songs = m_sorted->index(current.row(), 1).data(SortRole).toLongLong();
    return cd;
}

bool CdsWindow::selectCd(const std::optional<QString>& name) {
    for (int row = 0; row < m_sorted->rowCount(); ++row) {
        const QModelIndex index = m_sorted->index(row, 0);
        const QVariant value = index.data(NameRole);
        if (value.isNull() ? !name : (name && value.toString() == *name)) {
            m_list->setCurrentIndex(index);
            m_list->scrollTo(index);
            return true;
        }
    }
    return false;
}

void CdsWindow::setButtonsEnabled() {
    const std::optional<Cd> cd = currentCd();
    m_show->setEnabled(cd.has_value());
    m_remove->setEnabled(cd && cd->name);
    m_rename->setEnabled(cd && cd->name);
    m_update->setEnabled(cd && cd->name);
    m_properties->setEnabled(cd && cd->name);
}

std::optional<QString> CdsWindow::namedCurrentCd() const {
    const std::optional<Cd> cd = currentCd();
    if (!cd) {
        MsgBox(u"Choose a CD in the list first."_s);
        return std::nullopt;
    }
    if (!cd->name) {
        MsgBox(u"These songs were stored without a CD name, so they cannot be removed or "
               u"renamed as a CD. Give them a CD name in another program first."_s);
        return std::nullopt;
    }
    return cd->name;
}

void CdsWindow::ShowSongs_Click() {
    if (const std::optional<Cd> cd = currentCd())
        m_main->ShowCdSongs(cd->name);
}

void CdsWindow::RemoveCd_Click() {
    const std::optional<QString> name = namedCurrentCd();
    if (!name)
        return;
    RequireWritableCatalog();
    const Removal planned = CountCdRemoval(*name);
    if (Choice(u"Removing the CD \"%1\" takes %2 out of the catalogue \"%3\".\n\nRemove the CD "
               u"\"%1\"?"_s.arg(*name, RemovalText(planned), catalogName()),
               {u"Remove"_s, u"Cancel"_s}, 1) != 0)
        return;
    RemoveCd(*name);
    m_main->NoteCatalogChanged();
}

void CdsWindow::RenameCd_Click() {
    const std::optional<QString> from = namedCurrentCd();
    if (!from)
        return;
    RequireWritableCatalog();
    const qint64 moving = RequireCd(*from);
    const QString to = InputBox(
        u"New name for the CD \"%1\" (%2):"_s.arg(*from, Counted(moving, u"song"_s, u"songs"_s)),
        u"Rename CD"_s, *from);
    if (to.isEmpty() || to == *from)
        return; // Cancel, or nothing to change
    const qint64 there = CountCdSongs(to);
    const QString question =
        there > 0
            ? u"The CD \"%1\" already exists with %2 in the catalogue \"%3\": renaming \"%4\" "
              u"(%5) to it merges the two into one CD, which cannot be told apart again.\n\n"
              u"Merge \"%4\" into \"%1\"?"_s.arg(to, Counted(there, u"song"_s, u"songs"_s),
                                                 catalogName(), *from,
                                                 Counted(moving, u"song"_s, u"songs"_s))
            : u"Renaming the CD \"%1\" gives its %2 the CD name \"%3\" in the catalogue "
              u"\"%4\".\n\nRename the CD \"%1\"?"_s.arg(
                  *from, Counted(moving, u"song"_s, u"songs"_s), to, catalogName());
    if (Choice(question, {there > 0 ? u"Merge"_s : u"Rename"_s, u"Cancel"_s}, 1) != 0)
        return;
    QString detailsNote;
    RenameCd(*from, to, &detailsNote);
    m_main->NoteCatalogChanged();
    selectCd(to);
    if (!detailsNote.isEmpty())
        MsgBox(detailsNote);
}

void CdsWindow::Properties_Click() {
    const std::optional<QString> name = namedCurrentCd();
    if (!name)
        return;
    auto* dialog = new CdProperties(*name, this);
    connect(dialog, &CdProperties::changed, this, [this] { m_main->NoteCatalogChanged(); });
    dialog->open();
}

void CdsWindow::UpdateCd_Click() {
    const std::optional<QString> name = namedCurrentCd();
    if (!name)
        return;
    RequireWritableCatalog();
    const Reach reach = ReachCd(ReadCdDetails(*name), *name);
    QFileDialog ask(this, u"Update the CD \"%1\" from the folder"_s.arg(*name),
                    reach.folder.value_or(QDir::homePath()));
    ask.setObjectName(u"UpdateFolder"_s);
    ask.setFileMode(QFileDialog::Directory);
    ask.setOption(QFileDialog::ShowDirsOnly);
    ask.setLabelText(QFileDialog::Accept, u"Preview"_s);
    if (ask.exec() != QDialog::Accepted || ask.selectedFiles().isEmpty())
        return;
    if (UpdateCdFromFolder(m_main, *name, ask.selectedFiles().constFirst()))
        selectCd(*name);
}

QPoint CdsWindow::keyboardMenuPlace() const {
    const QRect row = m_list->visualRect(m_list->currentIndex());
    return m_list->viewport()->mapToGlobal(
        m_list->viewport()->rect().contains(row.bottomLeft()) ? row.bottomLeft() : QPoint(0, 0));
}

void CdsWindow::showCdMenu(QPoint at) {
    QMenu menu(this);
    menu.setObjectName(u"CdMenu"_s);
    menu.setAccessibleName(u"CD"_s);
    QAction* show = menu.addAction(u"&Show Songs"_s);
    QAction* remove = menu.addAction(u"&Remove CD…"_s, QKeySequence(Qt::Key_Delete));
    QAction* rename = menu.addAction(u"Re&name CD…"_s, QKeySequence(Qt::Key_F2));
    QAction* update = menu.addAction(u"Up&date…"_s);
    QAction* properties =
        menu.addAction(u"&Properties…"_s, QKeySequence(Qt::AltModifier | Qt::Key_Return));
    show->setEnabled(m_show->isEnabled());
    remove->setEnabled(m_remove->isEnabled());
    rename->setEnabled(m_rename->isEnabled());
    update->setEnabled(m_update->isEnabled());
    properties->setEnabled(m_properties->isEnabled());
    QAction* chosen = menu.exec(at);
    if (chosen == show)
        Guard([this] { ShowSongs_Click(); });
    else if (chosen == remove)
        Guard([this] { RemoveCd_Click(); });
    else if (chosen == rename)
        Guard([this] { RenameCd_Click(); });
    else if (chosen == update)
        Guard([this] { UpdateCd_Click(); });
    else if (chosen == properties)
        Guard([this] { Properties_Click(); });
}

bool CdsWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_list && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->keyCombination() ==
            QKeyCombination(Qt::ShiftModifier, Qt::Key_F10)) {
        // The keyboard's other way to the context menu.
        showCdMenu(keyboardMenuPlace());
        return true;
    }
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Delete:
            Guard([this] { RemoveCd_Click(); });
            return true;
        case Qt::Key_F2:
            Guard([this] { RenameCd_Click(); });
            return true;
        case Qt::Key_F5:
            Guard([this] { Refresh(); });
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (static_cast<QKeyEvent*>(event)->modifiers() != Qt::AltModifier)
                break;
            Guard([this] { Properties_Click(); });
            return true;
        default:
            break;
        }
    }
    if (watched == m_list && event->type() == QEvent::ContextMenu) {
        const auto* request = static_cast<QContextMenuEvent*>(event);
        showCdMenu(request->reason() == QContextMenuEvent::Mouse ? request->globalPos()
                                                                 : keyboardMenuPlace());
        return true;
    }
    return QMdiSubWindow::eventFilter(watched, event);
}

} // namespace plinkard
