// The keyboard in dialogs: Enter and Escape in a dialog that is a child
// window (what a dialog box's default and cancel buttons do), access keys,
// and arrow keys that stay off push buttons.
#pragma once

#include <QStringList>

class QMdiSubWindow;
class QPushButton;
class QWidget;

namespace plinkard {

// In dialog, Enter (either key) presses the focused button, or accept when
// no button has the focus, and Escape presses cancel. A key that the
// focused control uses itself (Enter opening a folder of a folder list, or
// choosing in an open drop-down list) stays with that control.
void SetDialogKeys(QMdiSubWindow* dialog, QPushButton* accept, QPushButton* cancel);

// The access keys the menu bar's menus take (File, Utilities, Window,
// Help): they stay live inside the child windows, so no control of a child
// window uses them.
inline constexpr char16_t MenuBarKeys[] = u"FUWH";

// The captions with an access key marked ("&") in each that has none: the
// first letter of one of its words that no other caption's key (nor one of
// taken) is, else any such letter of it; a caption that has one already
// keeps it. A "&" in a caption without a key is doubled, so it shows as
// typed.
QStringList WithAccessKeys(const QStringList& captions, const QString& taken = {});

// The access key marked in caption ("&x": x, in upper case), or none.
QChar AccessKey(const QString& caption);

// Arrow keys on the push buttons below root do nothing, as in any desktop
// dialog: Tab moves the focus, and option buttons keep their arrow keys.
void KeepArrowsOffButtons(QWidget* root);

} // namespace plinkard
