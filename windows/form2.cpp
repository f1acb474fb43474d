#include "form2.h"

#include "desktop.h"

#include "error.h"
#include "guard.h"
#include "icons.h"
#include "listrows.h"
#include "resultmodel.h"
#include "twips.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMdiArea>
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
    ShowWholeLetters(m_lv);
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
    // No column is wider than its longest text: what the columns leave of
    // a wide list stays empty.
    header->setStretchLastSection(false);
    // Measuring a column takes the rows in view and this many more.
    header->setResizeContentsPrecision(1000);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    connect(header, &QHeaderView::sectionClicked, this,
            [this](int section) { Guard([&] { LV_ColumnClick(section + 1); }); });
    // A column sized by hand (a drag, a double click on its edge) stays so.
    connect(header, &QHeaderView::sectionResized, this, [this](int section) {
        if (!m_fitting)
            m_handSized.insert(section);
    });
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
    // Until the first rows come: what the titles need.
    measureColumns();
    fitColumns();
}

QSize Form2::sizeHint() const {
    QSize size = m_firstSize.isValid() ? m_firstSize : m_client->size().grownBy(contentsMargins());
    if (const QMdiArea* area = mdiArea()) {
        const int step = std::max(contentsMargins().top(), 1);
        constexpr int placesKept = 3;
        size = size.boundedTo(area->viewport()->size() - QSize(step, step) * placesKept);
    }
    return size.expandedTo(minimumSizeHint());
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
        measureColumns();
        m_columnsFitted = true;
        if (!m_grown)
            growToContents();
        fitColumns();
    }
}

void Form2::Clear() {
    m_model->clear();
    m_sortColumn = -1;
    m_sortOrder = Qt::AscendingOrder;
    m_lv->header()->setSortIndicator(-1, Qt::AscendingOrder);
    m_columnsFitted = false;
    measureColumns();
    fitColumns();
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

void Form2::measureColumns() {
    QHeaderView* header = m_lv->header();
    m_wanted.clear();
    // Measured by sizing each column to its contents (the wider of its
    // title and its texts); fitColumns sizes it again.
    m_fitting = true;
    for (int c = 0; c < header->count(); ++c) {
        const int kept = header->sectionSize(c);
        m_lv->resizeColumnToContents(c);
        m_wanted.push_back(header->sectionSize(c));
        if (m_handSized.count(c))
            header->resizeSection(c, kept);
    }
    m_fitting = false;
}

void Form2::fitColumns() {
    QHeaderView* header = m_lv->header();
    if (int(m_wanted.size()) != header->count())
        measureColumns();
    int room = m_lv->viewport()->width();
    std::vector<int> wanted, least, columns;
    for (int c = 0; c < header->count(); ++c) {
        if (m_handSized.count(c)) {
            room -= header->sectionSize(c);
            continue;
        }
        columns.push_back(c);
        wanted.push_back(m_wanted[size_t(c)]);
        least.push_back(header->sectionSizeHint(c));
    }
    const std::vector<int> widths = FittedColumnWidths(wanted, least, room);
    m_fitting = true;
    for (size_t i = 0; i < columns.size(); ++i)
        header->resizeSection(columns[i], widths[i]);
    m_fitting = false;
}

void Form2::growToContents() {
    m_grown = true;
    const QMdiArea* area = mdiArea();
    if (!area || isMaximized() || isMinimized())
        return;
    // What the list needs: its columns side by side, its rows one below the
    // other, with its frame, header and a scroll bar beside the rows.
    const int frame = 2 * m_lv->frameWidth();
    const int columns = std::accumulate(m_wanted.begin(), m_wanted.end(), 0);
    const int rows =
        m_lv->header()->sizeHint().height() + m_lv->sizeHintForRow(0) * m_model->rowCount() + frame;
    QSize needed(columns + frame + m_lv->verticalScrollBar()->sizeHint().width(), rows);
    needed = needed.grownBy(contentsMargins());
    // As far as the frame's free area, never smaller than it is now (the
    // designed size, or what placing it in a small frame left of it).
    const QRect free(pos(), area->viewport()->rect().bottomRight());
    const QSize size = needed.boundedTo(free.size()).expandedTo(this->size());
    resize(size);
    m_firstSize = size;
}

std::vector<int> FittedColumnWidths(const std::vector<int>& wanted, const std::vector<int>& least,
                                    int room) {
    const size_t n = wanted.size();
    std::vector<int> widths(n);
    for (size_t c = 0; c < n; ++c)
        widths[c] = std::max(wanted[c], least[c]);
    if (std::accumulate(widths.begin(), widths.end(), 0) <= room)
        return widths;
    // The room shared in proportion to what each wants; a column whose
    // share would be less than its least gets its least, and what is left
    // is shared again among the others, until every share holds.
    std::vector<bool> atLeast(n, false);
    for (;;) {
        long long left = room, wantedTogether = 0;
        for (size_t c = 0; c < n; ++c)
            atLeast[c] ? left -= least[c] : wantedTogether += widths[c];
        left = std::max(left, 0LL);
        auto share = [&](size_t c) {
            return wantedTogether > 0 ? int(left * widths[c] / wantedTogether) : 0;
        };
        bool changed = false;
        for (size_t c = 0; c < n; ++c)
            if (!atLeast[c] && share(c) < least[c])
                atLeast[c] = changed = true;
        if (changed)
            continue;
        std::vector<int> fitted(n);
        for (size_t c = 0; c < n; ++c)
            fitted[c] = atLeast[c] ? least[c] : share(c);
        return fitted;
    }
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
    // The list's width changed (the window's, or a scroll bar came or went):
    // the columns share it again.
    if (watched == m_lv->viewport() && event->type() == QEvent::Resize &&
        static_cast<QResizeEvent*>(event)->size().width() !=
            static_cast<QResizeEvent*>(event)->oldSize().width())
        Guard([this] { fitColumns(); });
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
