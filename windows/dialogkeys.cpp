/*
 * Gives dialogs their keyboard behaviour through two event filters and a pair of caption
 * functions. One filter turns Enter and Escape that reach the dialog's client into button clicks,
 * the other swallows arrow keys on push buttons. Each filter is a child of the widget it was made
 * for and dies with it. The caption functions share one reading of "&", in which a doubled one is
 * plain text.
 */
#include "dialogkeys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>

#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace plinkard {

namespace {

// Watches the dialog's client: a key press reaches it only when the
// control with the focus left it unused. Keys sent to the child window
// itself (moving or sizing it from the keyboard) are not seen here.
class DialogKeys : public QObject {
public:
    DialogKeys(QWidget* client, QPushButton* accept, QPushButton* cancel)
        : QObject(client), m_client(client), m_accept(accept), m_cancel(cancel) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != m_client || event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        // Enter on the number pad carries KeypadModifier, so that flag is dropped before the test.
        // With Ctrl, Shift or Alt held the key is left alone.
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        if (mods != Qt::NoModifier)
            return false;
        QPushButton* button = nullptr;
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            auto* focused = qobject_cast<QPushButton*>(QApplication::focusWidget());
            // A focused button counts only inside this dialog; with the focus on a button
            // elsewhere, Enter presses accept.
            button = focused && m_client->isAncestorOf(focused) ? focused : m_accept.data();
        } else if (key->key() == Qt::Key_Escape) {
            button = m_cancel;
        }
        // Other keys leave button null, as does a button deleted meanwhile. A key that presses
        // nothing is passed on, not eaten.
        if (!button || !button->isEnabled() || !button->isVisible())
            return false;
        button->click();
        return true;
    }

private:
    QWidget* m_client;
    // QPointer turns null when its button is destroyed, so a later key press cannot reach a dead
    // button.
    QPointer<QPushButton> m_accept;
    QPointer<QPushButton> m_cancel;
};

// Eats the arrow keys a push button would move the focus with.
class NoArrows : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        switch (key->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Left:
        case Qt::Key_Right:
            return true;
        default:
            return false;
        }
    }
};

// Where caption marks its access key: the index of the "&" before it.
std::optional<qsizetype> markAt(const QString& caption) {
    // Stops one short of the end, so that a character follows each "&" looked at; a lone "&" at
    // the very end marks nothing. In "R&&D &x" the pair at 1 is skipped and the result is 5.
    for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != u'&')
            continue;
        if (caption[i + 1] != u'&')
            return i;
        ++i; // "&&" is a literal "&"
    }
    return std::nullopt;
}

} // namespace

QChar AccessKey(const QString& caption) {
    const std::optional<qsizetype> at = markAt(caption);
    return at ? caption[*at + 1].toUpper() : QChar();
}

QStringList WithAccessKeys(const QStringList& captions, const QString& taken) {
    QString used = taken.toUpper();
    // The keys already marked are gathered from the whole list first, so an unmarked caption
    // cannot take the key of a marked one further down.
    for (const QString& caption : captions)
        if (const QChar key = AccessKey(caption); !key.isNull())
            used += key;
    QStringList marked;
    for (const QString& caption : captions) {
        if (markAt(caption)) {
            marked << caption;
            continue;
        }
        QString text = caption;
        text.replace(u'&', u"&&"_s);
        auto free = [&](qsizetype i) {
            // Runs after each "&" was doubled. A letter directly behind one is passed over, so
            // that three never stand in a row.
            return text[i].isLetterOrNumber() && !used.contains(text[i].toUpper()) &&
                   (i == 0 || text[i - 1] != u'&');
        };
        std::optional<qsizetype> pick;
        // Word starts are tried first, then any free character. With nothing taken, "Show" and
        // "Save" become "&Show" and "S&ave", since S is used by then.
        for (qsizetype i = 0; i < text.size() && !pick; ++i)
            if ((i == 0 || !text[i - 1].isLetterOrNumber()) && free(i))
                pick = i;
        for (qsizetype i = 0; i < text.size() && !pick; ++i)
            if (free(i))
                pick = i;
        // With no free character left, the caption stays without a key.
        if (pick) {
            used += text[*pick].toUpper();
            text.insert(*pick, u'&');
        }
        marked << text;
    }
    return marked;
}

void KeepArrowsOffButtons(QWidget* root) {
    auto* filter = new NoArrows(root);
    // Only buttons that exist now get the filter; ones added below root later need another call.
    for (QPushButton* button : root->findChildren<QPushButton*>())
        button->installEventFilter(filter);
}

void SetDialogKeys(QMdiSubWindow* dialog, QPushButton* accept, QPushButton* cancel) {
    QWidget* client = dialog->widget();
    client->installEventFilter(new DialogKeys(client, accept, cancel));
}

} // namespace plinkard
