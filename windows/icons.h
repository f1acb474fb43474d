// The program's own icons, drawn at start in the 16-colour palette, each at
// 32 x 32 and 16 x 16 pixels. The main icon's files for the desktop (larger
// sizes and a scalable one) are made from the same drawing at build time.
#pragma once

#include <QIcon>
#include <QImage>

class QPainter;

namespace plinkard {

// The main window's icon: a compact disc with a note in front of it.
QIcon MainIcon();
// The result window's icon: a grey filing cabinet with its lower drawer
// pulled open.
QIcon CabinetIcon();

// A transparent icon, for a title bar that shows none.
QIcon BlankIcon();

// The main icon drawn on a square of 32 units of the given size, on any
// paint device. Up to a unit of one pixel its lines are one pixel wide;
// beyond, they grow with the unit.
void DrawMainIcon(QPainter& painter, double unit);
// The main icon as an image of size x size pixels: as the window shows it up
// to 32 pixels, smoothed beyond.
QImage MainIconImage(int size);

} // namespace plinkard
