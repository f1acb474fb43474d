#include "qtprompts.h"

#include "mdiparent.h"

#include <QApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace plinkard {

namespace {

// A box can open while a command shows the wait cursor; the user gets the
// normal pointer to answer it.
class ArrowCursor {
public:
    ArrowCursor() : m_active(QApplication::overrideCursor() != nullptr) {
        if (m_active)
            QApplication::setOverrideCursor(Qt::ArrowCursor);
    }
    ~ArrowCursor() {
        if (m_active)
            QApplication::restoreOverrideCursor();
    }
    ArrowCursor(const ArrowCursor&) = delete;
    ArrowCursor& operator=(const ArrowCursor&) = delete;

private:
    bool m_active;
};

// Every box belongs to the main window and opens centred on it. The active
// window is no guide: just after another box closed there is none yet.
QWidget* owner() {
    for (QWidget* window : QApplication::topLevelWidgets())
        if (qobject_cast<MDIParent*>(window) && window->isVisible())
            return window;
    return QApplication::activeWindow();
}

// An input box whose text starts in view: shown, all of it is selected with
// the cursor at its start, where Qt leaves the cursor at the end and the
// start of a long name out of sight.
// It is also wide enough for the window manager to show the whole of its
// title: the title in bold, a fifth larger (as title bars mostly draw it),
// beside room for the icon and the three buttons of a title bar; the room
// is made beside the prompt, since the box's layout sets its size.
class InputDialog : public QInputDialog {
public:
    using QInputDialog::QInputDialog;
    void setVisible(bool visible) override {
        QLabel* label = findChild<QLabel*>();
        if (visible && label) {
            QFont title = font();
            title.setBold(true);
            title.setPointSizeF(title.pointSizeF() * 1.2);
            const int bar = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
            const int wanted = QFontMetrics(title).horizontalAdvance(windowTitle()) + 6 * bar;
            if (const int missing = wanted - sizeHint().width(); missing > 0)
                label->setMinimumWidth(label->sizeHint().width() + missing);
        }
        QInputDialog::setVisible(visible);
        if (QLineEdit* edit = findChild<QLineEdit*>(); visible && edit) {
            const int length = int(edit->text().size());
            edit->setSelection(length, -length);
        }
    }
};

// Wide enough to show the whole of text in edit, but no wider than the
// screen that box opens on.
void fitText(QInputDialog& box, QLineEdit* edit, const QString& text) {
    box.ensurePolished();
    const QFontMetrics metrics(edit->font());
    // The edit's own margins and frame: what its size hint adds to the
    // seventeen "x" it is designed for, and room for the cursor after the
    // last character.
    const int margins = edit->sizeHint().width() - 17 * metrics.horizontalAdvance(u'x');
    const int wanted = metrics.horizontalAdvance(text) + margins + metrics.averageCharWidth();
    const QScreen* screen = box.parentWidget() ? box.parentWidget()->screen() : box.screen();
    const int room =
        screen->availableGeometry().width() - (box.sizeHint().width() - edit->sizeHint().width());
    edit->setMinimumWidth(std::max(edit->sizeHint().width(), std::min(wanted, room)));
}

} // namespace

void QtPrompts::MsgBox(const QString& text) {
    ArrowCursor arrow;
    QMessageBox box(QMessageBox::NoIcon, u"Plinkard"_s, text, QMessageBox::Ok, owner());
    box.setObjectName(u"MsgBox"_s);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

bool QtPrompts::Question(const QString& text, const QString& accept, const QString& reject,
                         Default byDefault) {
    ArrowCursor arrow;
    QMessageBox box(QMessageBox::NoIcon, u"Plinkard"_s, text, QMessageBox::NoButton, owner());
    box.setObjectName(u"Question"_s);
    box.setTextFormat(Qt::PlainText);
    QPushButton* yes = box.addButton(accept, QMessageBox::AcceptRole);
    QPushButton* no = box.addButton(reject, QMessageBox::RejectRole);
    box.setDefaultButton(byDefault == Default::Accept ? yes : no);
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes;
}

int QtPrompts::Choice(const QString& text, const QStringList& choices, int fallback) {
    ArrowCursor arrow;
    QMessageBox box(QMessageBox::NoIcon, u"Plinkard"_s, text, QMessageBox::NoButton, owner());
    box.setObjectName(u"Choice"_s);
    box.setTextFormat(Qt::PlainText);
    QList<QPushButton*> buttons;
    for (const QString& choice : choices)
        buttons << box.addButton(choice, QMessageBox::ActionRole);
    if (fallback >= 0 && fallback < buttons.size()) {
        box.setDefaultButton(buttons[fallback]);
        box.setEscapeButton(buttons[fallback]);
    }
    box.exec();
    const auto clicked = buttons.indexOf(box.clickedButton());
    return clicked >= 0 ? int(clicked) : fallback;
}

QString QtPrompts::InputBox(const QString& prompt, const QString& title,
                            const QString& defaultAnswer) {
    ArrowCursor arrow;
    InputDialog box(owner());
    box.setObjectName(u"InputBox"_s);
    box.setWindowTitle(title);
    box.setInputMode(QInputDialog::TextInput);
    box.setLabelText(prompt);
    box.setTextValue(defaultAnswer);
    for (QLabel* label : box.findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);
    if (QLineEdit* edit = box.findChild<QLineEdit*>())
        fitText(box, edit, defaultAnswer);
    return box.exec() == QDialog::Accepted ? box.textValue() : QString();
}

} // namespace plinkard
