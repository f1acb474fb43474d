#include "twips.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace plinkard {

int Twips(int twips) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInch() : 96.0;
    return int(std::lround(twips * dpi / 1440.0));
}

QSize TwipsSize(int width, int height) {
    return {Twips(width), Twips(height)};
}

QRect TwipsRect(int left, int top, int width, int height) {
    return {Twips(left), Twips(top), Twips(width), Twips(height)};
}

} // namespace plinkard
