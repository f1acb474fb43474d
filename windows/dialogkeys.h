// Enter and Escape in a dialog that is a child window: what a dialog box's
// default and cancel buttons do.
#pragma once

class QMdiSubWindow;
class QPushButton;

namespace plinkard {

// In dialog, Enter (either key) presses the focused button, or accept when
// no button has the focus, and Escape presses cancel. A key that the
// focused control uses itself (Enter opening a folder of a folder list, or
// choosing in an open drop-down list) stays with that control.
void SetDialogKeys(QMdiSubWindow* dialog, QPushButton* accept, QPushButton* cancel);

} // namespace plinkard
