#include "form2.h"

#include "desktop.h"

#include "error.h"
#include "guard.h"
#include "icons.h"
#include "resultmodel.h"
#include "twips.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollBar>
#include <QTreeView>

#include <algorithm>
#include <numeric>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace plinkard {

Form2::Form2(QWidget* parent)
    : QMdiSubWindow(parent), m_client(new QWidget), m_lv(new QTreeView(m_client)),
      m_model(new ResultModel(this)) {
    setObjectName(u"Form2"_s);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowIcon(CabinetIcon());
    SetCaption(u"Form2"_s);
    setWidget(m_client);
    m_client->resize(TwipsSize(6585, 4080));

    m_lv->setObjectName(u"LV"_s);
    m_lv->setGeometry(TwipsRect(0, 0, 6135, 3975));
    m_lv->setModel(m_model);
    m_lv->setRootIsDecorated(false);
    m_lv->setItemsExpandable(false);
    m_lv->setUniformRowHeights(true);
    m_lv->setAllColumnsShowFocus(true);
    m_lv->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_lv->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_lv->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_lv->setSortingEnabled(false); // LV_ColumnClick sorts and sets the indicator
    QHeaderView* header = m_lv->header();
    header->setSectionsMovable(false);
    header->setSectionsClickable(true);
    // Shown from the start, so that every title has room for the arrow;
    // none is drawn until the list is sorted.
    header->setSortIndicatorShown(true);
    header->setSortIndicator(-1, Qt::AscendingOrder);
    header->setStretchLastSection(true);
    // Fitting a column measures the rows in view and this many more.
    header->setResizeContentsPrecision(1000);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    connect(header, &QHeaderView::sectionClicked, this,
            [this](int section) { Guard([&] { LV_ColumnClick(section + 1); }); });
    // The header never takes the focus; its context menu sorts from the
    // keyboard as a click on a column header does.
    m_sortMenu = new QMenu(m_lv);
    m_sortMenu->setObjectName(u"SortMenu"_s);
    m_sortMenu->setAccessibleName(u"Sort"_s);
    for (int c = 0; c < ResultModel::ColumnCount; ++c) {
        const QString column = m_model->headerData(c, Qt::Horizontal).toString();
        connect(m_sortMenu->addAction(u"Sort by "_s + column), &QAction::triggered, this,
                [this, c] { Guard([&] { LV_ColumnClick(c + 1); }); });
    }
    m_rowMenu = new QMenu(m_lv);
    m_rowMenu->setObjectName(u"RowMenu"_s);
    m_rowMenu->setAccessibleName(u"Song"_s);
    m_lv->installEventFilter(this);
    m_lv->viewport()->installEventFilter(this);
    header->viewport()->installEventFilter(this);
    m_client->installEventFilter(this);

    Guard([this] { Form_Load(); });
    // Until the first rows come: the designed inch each, as far as the
    // list has room.
    fitColumns(std::vector<int>(ResultModel::ColumnCount, Twips(1440)));
}

void Form2::SetCaption(const QString& caption) {
    m_caption = caption;
    // "[*]" in a title marks where the modified flag goes; doubled, it
    // shows as typed.
    QString title = caption;
    setWindowTitle(title.replace(u"[*]"_s, u"[*][*]"_s));
    m_lv->setAccessibleName(caption);
}

int Form2::ListItemsAdd(const QString& text) {
    return m_model->append(text);
}

void Form2::SetSubItem(int index, int subItem, const QString& text) {
    if (subItem < 1 || subItem >= ResultModel::ColumnCount)
        throw Error(u"A list item has no sub-item %1."_s.arg(subItem));
    m_model->setText(index, subItem, text);
}

void Form2::BeginAppend() {
    m_model->beginAppend();
}
void Form2::EndAppend() {
    m_model->endAppend();
    if (!m_columnsFitted && m_model->rowCount() > 0) {
        // What the texts of a sample of rows need (see the header's
        // precision), up to a cap: one long title leaves the others in view.
        const int cap = Twips(4320);
        std::vector<int> wanted;
        for (int c = 0; c < ResultModel::ColumnCount; ++c) {
            m_lv->resizeColumnToContents(c); // the wider of the title and the texts
            wanted.push_back(std::min(m_lv->header()->sectionSize(c), cap));
        }
        fitColumns(wanted);
        m_columnsFitted = true;
    }
}

void Form2::Clear() {
    m_model->clear();
    m_sortColumn = -1;
    m_sortOrder = Qt::AscendingOrder;
    m_lv->header()->setSortIndicator(-1, Qt::AscendingOrder);
    m_columnsFitted = false;
}

void Form2::LV_ColumnClick(int index) {
    const int column = index - 1;
    const Qt::SortOrder order = column == m_sortColumn && m_sortOrder == Qt::AscendingOrder
                                    ? Qt::DescendingOrder
                                    : Qt::AscendingOrder;
    m_model->sort(column, order);
    m_sortColumn = column;
    m_sortOrder = order;
    // After the header's own flip of the indicator on a click: it shows
    // the order the list has.
    m_lv->header()->setSortIndicator(column, order);
}

void Form2::fitColumns(const std::vector<int>& wanted) {
    // Where the columns are wider together than the list, the widest are
    // made narrower to one width, down to no less than their titles need,
    // so that every title is in view at the window's size.
    QHeaderView* header = m_lv->header();
    const int room =
        m_lv->maximumViewportSize().width() - m_lv->verticalScrollBar()->sizeHint().width();
    std::vector<int> least;
    for (int c = 0; c < ResultModel::ColumnCount; ++c)
        least.push_back(header->sectionSizeHint(c));
    auto widths = [&](int limit) {
        std::vector<int> w;
        for (size_t c = 0; c < wanted.size(); ++c)
            w.push_back(std::max(least[c], std::min(wanted[c], limit)));
        return w;
    };
    auto total = [](const std::vector<int>& w) { return std::accumulate(w.begin(), w.end(), 0); };
    // The largest limit that fits, found by halving.
    int low = 0, high = *std::max_element(wanted.begin(), wanted.end());
    while (low < high) {
        const int mid = (low + high + 1) / 2;
        if (total(widths(mid)) <= room)
            low = mid;
        else
            high = mid - 1;
    }
    const std::vector<int> w = widths(low);
    for (int c = 0; c < ResultModel::ColumnCount; ++c)
        header->resizeSection(c, w[size_t(c)]);
}

void Form2::Form_Load() {
    fitList();
}

void Form2::Form_Resize() {
    if (isMinimized())
        return;
    fitList();
}

void Form2::fitList() {
    m_lv->setGeometry(m_client->rect());
}

QPoint Form2::keyboardMenuPlace() const {
    QWidget* rows = m_lv->viewport();
    const QRect row = m_lv->visualRect(m_lv->currentIndex());
    const QPoint at = rows->rect().contains(row.bottomLeft()) ? row.bottomLeft() : QPoint(0, 0);
    return rows->mapToGlobal(at);
}

void Form2::popupRowMenu(const QPoint& at) {
    m_rowMenu->clear();
    const QModelIndex current = m_lv->currentIndex();
    if (current.isValid()) {
        const int row = current.row();
        const QString cd = m_model->text(row, 3);
        const QString path = m_model->text(row, ResultModel::FolderColumn);
        const std::optional<QString> why = WhyNotOpenable(cd, path);
        if (why) {
            // What to do, where the entries cannot: the volume to insert.
            QAction* note = m_rowMenu->addAction(*why);
            note->setEnabled(false);
        }
        for (const auto& [caption, what] :
             {std::pair{u"Open Containing Folder"_s, OpenWhat::ContainingFolder},
              std::pair{u"Play"_s, OpenWhat::Song}}) {
            QAction* action = m_rowMenu->addAction(caption);
            action->setEnabled(!why);
            connect(action, &QAction::triggered, this,
                    [cd, path, what = what] { Guard([&] { OpenSong(cd, path, what); }); });
        }
        m_rowMenu->addSeparator();
    }
    m_rowMenu->addActions(m_sortMenu->actions());
    m_rowMenu->popup(at);
}

void Form2::copySelection() {
    QModelIndexList rows = m_lv->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QStringList lines;
    lines.reserve(rows.size());
    for (const QModelIndex& row : rows) {
        QStringList cells;
        for (int c = 0; c < ResultModel::ColumnCount; ++c)
            cells << (c == ResultModel::FolderColumn ? FolderOfPath(m_model->text(row.row(), c))
                                                     : m_model->text(row.row(), c));
        lines << cells.join(u'\t');
    }
    QGuiApplication::clipboard()->setText(lines.join(u'\n'));
}

bool Form2::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_client && event->type() == QEvent::Resize)
        Guard([this] { Form_Resize(); });
    if (event->type() == QEvent::ContextMenu) {
        // The mouse's menu where it was clicked; the keyboard's (the menu
        // key) below the current row, or at the top of the rows.
        const auto* menu = static_cast<QContextMenuEvent*>(event);
        const bool mouse = menu->reason() == QContextMenuEvent::Mouse;
        if (watched == m_lv->viewport() || (watched == m_lv && !mouse)) {
            if (mouse)
                if (const QModelIndex at = m_lv->indexAt(menu->pos()); at.isValid())
                    m_lv->setCurrentIndex(at);
            Guard([&] { popupRowMenu(mouse ? menu->globalPos() : keyboardMenuPlace()); });
        } else {
            m_sortMenu->popup(mouse ? menu->globalPos() : keyboardMenuPlace());
        }
        return true;
    }
    if (watched == m_lv && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->keyCombination() ==
            QKeyCombination(Qt::ShiftModifier, Qt::Key_F10)) {
        Guard([&] { popupRowMenu(keyboardMenuPlace()); });
        return true;
    }
    if (watched == m_lv && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
        Guard([this] { copySelection(); });
        return true;
    }
    return QMdiSubWindow::eventFilter(watched, event);
}

void Form2::changeEvent(QEvent* event) {
    QMdiSubWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        Guard([this] { Form_Resize(); });
}

} // namespace plinkard
