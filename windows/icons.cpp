#include "icons.h"

#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QPolygon>

#include <algorithm>

namespace plinkard {

namespace {

// The standard 16-colour palette; the icons use nothing else.
const QColor Black(0x00, 0x00, 0x00);
const QColor Navy(0x00, 0x00, 0x80);
const QColor Olive(0x80, 0x80, 0x00);
const QColor Gray(0x80, 0x80, 0x80);
const QColor Silver(0xc0, 0xc0, 0xc0);
const QColor Aqua(0x00, 0xff, 0xff);
const QColor Fuchsia(0xff, 0x00, 0xff);
const QColor Yellow(0xff, 0xff, 0x00);
const QColor White(0xff, 0xff, 0xff);

using Drawing = void (*)(QPainter&, double);

// Paints on a transparent square; u is one unit of a 32-unit grid, so every
// size comes from one drawing. The window's sizes keep hard pixel edges.
QImage paint(int size, Drawing draw) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, size > 32);
    draw(p, size / 32.0);
    return image;
}

QIcon icon(Drawing draw) {
    QIcon result;
    result.addPixmap(QPixmap::fromImage(paint(32, draw)));
    result.addPixmap(QPixmap::fromImage(paint(16, draw)));
    return result;
}

// An outline one pixel wide at the window's sizes, growing with the unit.
QPen line(const QColor& colour, double u) {
    return QPen(colour, std::max(1.0, u));
}

QRect r(double u, int x, int y, int w, int h) {
    return QRect(int(x * u), int(y * u), std::max(1, int(w * u)), std::max(1, int(h * u)));
}

void drawDisc(QPainter& p, double u) {
    p.setPen(line(Gray, u));
    p.setBrush(Silver);
    p.drawEllipse(r(u, 1, 1, 28, 28));
    // The sheen of the data side.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Aqua, std::max(1.0, 2 * u)));
    p.drawArc(r(u, 5, 5, 20, 20), 45 * 16, 60 * 16);
    p.setPen(QPen(Fuchsia, std::max(1.0, 2 * u)));
    p.drawArc(r(u, 5, 5, 20, 20), 225 * 16, 60 * 16);
    p.setBrush(White);
    p.setPen(line(Gray, u));
    p.drawEllipse(r(u, 10, 10, 10, 10));
    p.setBrush(Black);
    p.setPen(Qt::NoPen);
    p.drawEllipse(r(u, 13, 13, 4, 4));
    // A note in front of the disc.
    p.setPen(line(Black, u));
    p.setBrush(Navy);
    p.drawEllipse(r(u, 17, 23, 7, 5));
    p.fillRect(r(u, 23, 8, 2, 18), Navy);
    const QPolygon flag({QPoint(int(25 * u), int(8 * u)), QPoint(int(30 * u), int(13 * u)),
                         QPoint(int(30 * u), int(16 * u)), QPoint(int(25 * u), int(12 * u))});
    p.drawPolygon(flag);
}

void drawCabinet(QPainter& p, double u) {
    // The body, seen from the front.
    p.setPen(line(Black, u));
    p.setBrush(Silver);
    p.drawRect(r(u, 7, 1, 18, 24));
    // Two closed drawers: front, label slot and handle.
    for (int top : {3, 11}) {
        p.setPen(line(Gray, u));
        p.setBrush(Silver);
        p.drawRect(r(u, 9, top, 14, 6));
        p.fillRect(r(u, 13, top + 1, 6, 2), White);
        p.fillRect(r(u, 14, top + 4, 4, 1), Black);
    }
    // The lower drawer's opening in the body.
    p.fillRect(r(u, 9, 19, 15, 5), Black);
    // The pulled-out drawer: its inside with the files, its sides, its front.
    const QPolygon inside({QPoint(int(9 * u), int(19 * u)), QPoint(int(23 * u), int(19 * u)),
                           QPoint(int(27 * u), int(24 * u)), QPoint(int(5 * u), int(24 * u))});
    p.setPen(line(Black, u));
    p.setBrush(Gray);
    p.drawPolygon(inside);
    p.fillRect(r(u, 10, 20, 3, 4), Yellow);
    p.fillRect(r(u, 14, 21, 3, 3), White);
    p.fillRect(r(u, 18, 20, 3, 4), Olive);
    p.setPen(line(Black, u));
    p.setBrush(Silver);
    p.drawRect(r(u, 5, 24, 22, 7));
    p.fillRect(r(u, 12, 25, 8, 2), White);
    p.fillRect(r(u, 13, 28, 6, 1), Black);
}

} // namespace

QIcon MainIcon() {
    return icon(drawDisc);
}

void DrawMainIcon(QPainter& painter, double unit) {
    drawDisc(painter, unit);
}

QImage MainIconImage(int size) {
    return paint(size, drawDisc);
}

QIcon CabinetIcon() {
    return icon(drawCabinet);
}

QIcon BlankIcon() {
    return icon([](QPainter&, double) {});
}

} // namespace plinkard
