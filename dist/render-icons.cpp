// Writes the main window's icon as the desktop's icon theme files, from the
// drawing the window itself uses:
//   render-icons FOLDER NAME
// makes FOLDER/SIZExSIZE/apps/NAME.png for each size of the hicolor theme
// that desktops look for, and FOLDER/scalable/apps/NAME.svg.

#include "icons.h"

#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QSvgGenerator>

#include <cstdio>

using namespace Qt::Literals::StringLiterals;

namespace {

bool fail(const QString& what) {
    std::fprintf(stderr, "render-icons: %s\n", qPrintable(what));
    return false;
}

QString themeFile(const QString& folder, const QString& size, const QString& fileName) {
    const QString dir = u"%1/%2/apps"_s.arg(folder, size);
    QDir().mkpath(dir);
    return dir + u'/' + fileName;
}

bool writePng(const QString& folder, const QString& name, int size) {
    const QString file = themeFile(folder, u"%1x%1"_s.arg(size), name + u".png"_s);
    return plinkard::MainIconImage(size).save(file, "PNG") || fail(u"cannot write "_s + file);
}

bool writeSvg(const QString& folder, const QString& name) {
    const QString file = themeFile(folder, u"scalable"_s, name + u".svg"_s);
    // Drawn at eight units a pixel on a 256-pixel square: the same shapes as
    // the 256-pixel image, as vectors.
    const int side = 256;
    QSvgGenerator svg;
    svg.setFileName(file);
    svg.setSize(QSize(side, side));
    svg.setViewBox(QRect(0, 0, side, side));
    svg.setTitle(u"Plinkard"_s);
    QPainter p;
    if (!p.begin(&svg))
        return fail(u"cannot write "_s + file);
    plinkard::DrawMainIcon(p, side / 32.0);
    return p.end() || fail(u"cannot write "_s + file);
}

} // namespace

int main(int argc, char* argv[]) {
    // No window is opened; the offscreen platform lets this run without a
    // display, at build time.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = QGuiApplication::arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "Usage: render-icons FOLDER NAME\n");
        return 2;
    }
    const QString& folder = args[1];
    const QString& name = args[2];
    bool ok = true;
    for (int size : {16, 32, 48, 64, 128, 256})
        ok = writePng(folder, name, size) && ok;
    ok = writeSvg(folder, name) && ok;
    return ok ? 0 : 1;
}
