#include "listrows.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QStyledItemDelegate>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace plinkard {

int WholeLettersRowHeight(const QFont& font) {
    const QFontMetrics metrics(font);
    const QRect tall = metrics.tightBoundingRect(u"ÉÅÇ"_s);
    const QRect deep = metrics.tightBoundingRect(u"gjpqy"_s).united(tall);
    // Above the baseline a glyph's box starts at -top; below it, it reaches
    // to bottom (inclusive).
    const int over = std::max(0, -tall.top() - metrics.ascent());
    const int under = std::max(0, deep.bottom() + 1 - metrics.descent());
    return metrics.height() + 2 * std::max(over, under) + 2;
}

namespace {

class WholeLettersDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // Measured once for each font: a column's fit asks for a thousand
        // rows and more.
        if (option.font != m_font || m_height < 0) {
            m_font = option.font;
            m_height = WholeLettersRowHeight(m_font);
        }
        size.setHeight(std::max(size.height(), m_height));
        return size;
    }

private:
    mutable QFont m_font;
    mutable int m_height = -1;
};

} // namespace

void ShowWholeLetters(QAbstractItemView* view) {
    view->setItemDelegate(new WholeLettersDelegate(view));
}

} // namespace plinkard
