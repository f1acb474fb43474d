// The program's own icons, drawn at start in the 16-colour palette, each at
// 32 x 32 and 16 x 16 pixels.
#pragma once

#include <QIcon>

namespace plinkard {

// The main window's icon: a compact disc with a note in front of it.
QIcon MainIcon();
// The result window's icon: a grey filing cabinet with its lower drawer
// pulled open.
QIcon CabinetIcon();

// A transparent icon, for a title bar that shows none.
QIcon BlankIcon();

} // namespace plinkard
