#include "qtprompts.h"

#include <QApplication>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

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

} // namespace

void QtPrompts::MsgBox(const QString& text) {
    ArrowCursor arrow;
    QMessageBox box(QMessageBox::NoIcon, u"Plinkard"_s, text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.setObjectName(u"MsgBox"_s);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

bool QtPrompts::Question(const QString& text, const QString& accept, const QString& reject) {
    ArrowCursor arrow;
    QMessageBox box(QMessageBox::NoIcon, u"Plinkard"_s, text, QMessageBox::NoButton,
                    QApplication::activeWindow());
    box.setObjectName(u"Question"_s);
    box.setTextFormat(Qt::PlainText);
    QPushButton* yes = box.addButton(accept, QMessageBox::AcceptRole);
    QPushButton* no = box.addButton(reject, QMessageBox::RejectRole);
    box.setDefaultButton(yes);
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes;
}

QString QtPrompts::InputBox(const QString& prompt, const QString& title,
                            const QString& defaultAnswer) {
    ArrowCursor arrow;
    QInputDialog box(QApplication::activeWindow());
    box.setObjectName(u"InputBox"_s);
    box.setWindowTitle(title);
    box.setInputMode(QInputDialog::TextInput);
    box.setLabelText(prompt);
    box.setTextValue(defaultAnswer);
    for (QLabel* label : box.findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);
    return box.exec() == QDialog::Accepted ? box.textValue() : QString();
}

} // namespace plinkard
