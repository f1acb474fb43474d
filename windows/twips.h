// Window and control geometry is designed in twips, 1/1440 inch; on screen
// it is converted with the screen's logical DPI (15 twips a pixel at 96 dpi).
#pragma once

#include <QRect>
#include <QSize>

namespace plinkard {

int Twips(int twips);
QSize TwipsSize(int width, int height);
QRect TwipsRect(int left, int top, int width, int height);

} // namespace plinkard
