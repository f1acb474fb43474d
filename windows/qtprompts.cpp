#include "qtprompts.h"

#include "dialogkeys.h"
#include "mdiparent.h"

#include <QApplication>
#include <QClipboard>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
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

// A message box whose text breaks lines only between the components of
// the paths it shows (see UnbrokenPaths); copied (Ctrl+C), it gives the
// text as it was written. Its buttons are added with access keys, and the
// arrow keys stay off them.
class MessageBox : public QMessageBox {
public:
    MessageBox(const QString& name, const QString& text)
        : QMessageBox(QMessageBox::NoIcon, u"Plinkard"_s, UnbrokenPaths(text),
                      QMessageBox::NoButton, owner()),
          m_text(text) {
        setObjectName(name);
        setTextFormat(Qt::PlainText);
    }
    // The buttons, in order, each captioned with an access key.
    QList<QPushButton*> addButtons(const QStringList& captions, ButtonRole role) {
        QList<QPushButton*> buttons;
        for (const QString& caption : WithAccessKeys(captions))
            buttons << addButton(caption, role);
        return buttons;
    }
    int exec() override {
        KeepArrowsOffButtons(this);
        return QMessageBox::exec();
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->matches(QKeySequence::Copy)) {
            QApplication::clipboard()->setText(m_text);
            return;
        }
        QMessageBox::keyPressEvent(event);
    }

private:
    QString m_text;
};

} // namespace

QString UnbrokenPaths(const QString& text) {
    // A path: a run in double quotes that holds a separator or ends in a
    // file name's extension ("mpeg3-jet.mdb"), or one that starts with a
    // separator after a blank or at the start of a line, up to the end of
    // the line or the first "; ", ": ", ", " or ". " after its last
    // separator (or a full stop that ends the line).
    static const QRegularExpression path(
        uR"re("([^"\n]*/[^"\n]*|[^"\n]*\.[A-Za-z0-9]{1,5})"|(?:^|(?<=\s))(/[^"\n]*))re"_s,
        QRegularExpression::MultilineOption);
    static const QRegularExpression pathEnd(uR"re([;:,.] |\.$)re"_s);
    // No line break at a blank inside a name (a no-break space for it) or
    // after a hyphen (a word joiner after it), and one allowed after each
    // separator (a zero-width space).
    auto unbroken = [](const QString& p) {
        QString out;
        for (qsizetype i = 0; i < p.size(); ++i) {
            out += p[i] == u' ' ? QChar(0x00A0) : p[i];
            if (p[i] == u'/' && i + 1 < p.size())
                out += QChar(0x200B);
            else if (p[i] == u'-' && i + 1 < p.size())
                out += QChar(0x2060);
        }
        return out;
    };
    QString out;
    qsizetype done = 0;
    for (auto it = path.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const int group = m.hasCaptured(1) ? 1 : 2;
        QString found = m.captured(group);
        if (group == 2) {
            const qsizetype last = found.lastIndexOf(u'/');
            if (const qsizetype end = found.indexOf(pathEnd, last); end >= 0)
                found.truncate(end);
        }
        out += QStringView(text).sliced(done, m.capturedStart(group) - done);
        out += unbroken(found);
        done = m.capturedStart(group) + found.size();
    }
    out += QStringView(text).sliced(done);
    return out;
}

void QtPrompts::MsgBox(const QString& text) {
    ArrowCursor arrow;
    MessageBox box(u"MsgBox"_s, text);
    box.setStandardButtons(QMessageBox::Ok);
    box.button(QMessageBox::Ok)->setText(u"&OK"_s);
    box.exec();
}

bool QtPrompts::Question(const QString& text, const QString& accept, const QString& reject,
                         Default byDefault) {
    ArrowCursor arrow;
    MessageBox box(u"Question"_s, text);
    const QStringList captions = WithAccessKeys({accept, reject});
    QPushButton* yes = box.addButton(captions[0], QMessageBox::AcceptRole);
    QPushButton* no = box.addButton(captions[1], QMessageBox::RejectRole);
    box.setDefaultButton(byDefault == Default::Accept ? yes : no);
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes;
}

int QtPrompts::Choice(const QString& text, const QStringList& choices, int fallback) {
    ArrowCursor arrow;
    MessageBox box(u"Choice"_s, text);
    const QList<QPushButton*> buttons = box.addButtons(choices, QMessageBox::ActionRole);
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
    // The prompt names the box it stands by, with an access key as the
    // buttons have theirs.
    box.setOkButtonText(u"&OK"_s);
    box.setCancelButtonText(u"&Cancel"_s);
    box.setLabelText(WithAccessKeys({prompt}, u"OC"_s).constFirst());
    box.setTextValue(defaultAnswer);
    QLineEdit* edit = box.findChild<QLineEdit*>();
    for (QLabel* label : box.findChildren<QLabel*>()) {
        label->setTextFormat(Qt::PlainText);
        label->setBuddy(edit);
    }
    if (edit)
        fitText(box, edit, defaultAnswer);
    KeepArrowsOffButtons(&box);
    return box.exec() == QDialog::Accepted ? box.textValue() : QString();
}

} // namespace plinkard
