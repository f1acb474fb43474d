#include "dialogkeys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>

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
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        if (mods != Qt::NoModifier)
            return false;
        QPushButton* button = nullptr;
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            auto* focused = qobject_cast<QPushButton*>(QApplication::focusWidget());
            button = focused && m_client->isAncestorOf(focused) ? focused : m_accept.data();
        } else if (key->key() == Qt::Key_Escape) {
            button = m_cancel;
        }
        if (!button || !button->isEnabled() || !button->isVisible())
            return false;
        button->click();
        return true;
    }

private:
    QWidget* m_client;
    QPointer<QPushButton> m_accept;
    QPointer<QPushButton> m_cancel;
};

} // namespace

void SetDialogKeys(QMdiSubWindow* dialog, QPushButton* accept, QPushButton* cancel) {
    QWidget* client = dialog->widget();
    client->installEventFilter(new DialogKeys(client, accept, cancel));
}

} // namespace plinkard
