#include "mdiparent.h"

#include "catalog.h"
#include "form1.h"
#include "form2.h"
#include "form3.h"
#include "guard.h"
#include "icons.h"
#include "jetoffer.h"
#include "listsongs.h"
#include "longwork.h"
#include "prompts.h"
#include "schema.h"
#include "settings.h"
#include "twips.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace Qt::Literals::StringLiterals;

namespace plinkard {

namespace {

// A menu of the menu bar, named for a screen reader as it is captioned,
// without the "&" that marks its access key.
QMenu* menu(QMenuBar* bar, const QString& name, const QString& caption) {
    QMenu* m = bar->addMenu(caption);
    m->setObjectName(name);
    m->setAccessibleName(QString(caption).remove(u'&'));
    return m;
}

QAction* menuItem(QMenu* menu, const QString& name, const QString& caption) {
    QAction* action = menu->addAction(caption);
    action->setObjectName(name);
    return action;
}

// Keeps a fixed dialog out of the maximised state, which the area would
// otherwise give it when it is activated after a maximised window (and
// draw it frameless over the others): put back to its own size at once.
class NeverMaximised : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* dialog = qobject_cast<QMdiSubWindow*>(watched); // none while it is destroyed
        if (dialog && event->type() == QEvent::WindowStateChange && dialog->isMaximized())
            QMetaObject::invokeMethod(
                dialog,
                [dialog] {
                    if (dialog->isMaximized())
                        dialog->showNormal();
                },
                Qt::QueuedConnection);
        return false;
    }
};

} // namespace

MDIParent::MDIParent(const QString& catalogFile)
    : m_startFile(catalogFile), m_area(new QMdiArea), m_progressLine(new QLabel(this)) {
    setObjectName(u"MDIParent"_s);
    setWindowTitle(u"Plinkard"_s);
    setWindowIcon(MainIcon());
    m_area->setObjectName(u"MDIClient"_s);
    setCentralWidget(m_area);

    // Each caption with its access key marked by "&", one key for each
    // entry of a menu.
    QMenu* file = menu(menuBar(), u"File_mnu"_s, u"&File"_s);
    QAction* exit = menuItem(file, u"exit_mnu"_s, u"E&xit"_s);
    QMenu* util = menu(menuBar(), u"util_mnu"_s, u"&Utilities"_s);
    QAction* listAll = menuItem(util, u"listall_mnu"_s, u"&List All"_s);
    QAction* search = menuItem(util, u"search_mnu"_s, u"&Search"_s);
    QAction* import = menuItem(util, u"import_mnu"_s, u"&Import Data"_s);
    connect(exit, &QAction::triggered, this, [this] { exit_mnu_Click(); });
    connect(listAll, &QAction::triggered, this, [this] { Guard([this] { listall_mnu_Click(); }); });
    connect(search, &QAction::triggered, this, [this] { Guard([this] { search_mnu_Click(); }); });
    connect(import, &QAction::triggered, this, [this] { Guard([this] { import_mnu_Click(); }); });
    // The conventional shortcuts, shown beside the captions, never in them.
    listAll->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    search->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    import->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
    addCatalogCareMenus(file, exit, util);
    // How an import reads a collection, remembered in the settings file.
    util->addSeparator();
    BindOption(menuItem(util, u"filesizes_mnu"_s, u"&Record File Sizes"_s),
               Option::RecordFileSizes);
    BindOption(menuItem(util, u"otheraudio_mnu"_s, u"&Other Audio Files"_s),
               Option::OtherAudioFiles);
    // How the search dialog and the duplicates match, remembered in the
    // settings file.
    util->addSeparator();
    BindOption(menuItem(util, u"loose_mnu"_s, u"&Match Accents Loosely"_s),
               Option::MatchAccentsLoosely);

    m_progressLine->setObjectName(u"ImportProgress"_s);
    m_progressLine->setAccessibleName(u"Import progress"_s);
    m_progressLine->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
    m_progressLine->setAutoFillBackground(true);
    m_progressLine->setTextFormat(Qt::PlainText);
    m_progressLine->hide();

    // The client area, below the menu bar, at its designed place and size,
    // unless that would put the window partly off the screen (a larger
    // font or scale factor makes the screen smaller in twips). The window
    // manager's frame is not known before the window is shown; a title bar
    // and a border as this style draws them stand in for it.
    const QRect client = TwipsRect(2805, 3690, 8790, 4440);
    const int menuHeight = menuBar()->sizeHint().height();
    const QRect designed = client.adjusted(0, -menuHeight, 0, 0);
    const QScreen* screen = QGuiApplication::screenAt(designed.topLeft());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const int border = style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth);
    const QMargins frame(border, style()->pixelMetric(QStyle::PM_TitleBarHeight), border, border);
    setGeometry(screen ? KeptInside(designed, frame, screen->availableGeometry()) : designed);
    // Where the last run left it, once there was a last run: size, place
    // and maximised state (Qt brings a place off every screen back onto
    // one).
    if (const QByteArray kept = Settings().mainWindowGeometry(); !kept.isEmpty())
        restoreGeometry(kept);

    MDIForm_Load();
}

void MDIParent::closeEvent(QCloseEvent* event) {
    keepGeometry();
    QMainWindow::closeEvent(event);
}

void MDIParent::keepGeometry() {
    Settings settings;
    settings.setMainWindowGeometry(saveGeometry());
    // Not worth a box as the program ends; said where a user can find it.
    if (QString reason; !settings.sync(&reason))
        std::fprintf(stderr, "plinkard: the window's size and place were not kept: %s\n",
                     qPrintable(reason));
}

void MDIParent::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    placeProgressLine();
}

void MDIParent::placeProgressLine() {
    // The central widget's geometry is not laid out yet while the window is
    // being built; the window's own is.
    const QRect area = centralWidget()->geometry().isValid()
                           ? centralWidget()->geometry()
                           : rect().adjusted(0, menuBar()->sizeHint().height(), 0, 0);
    const int height = m_progressLine->sizeHint().height();
    m_progressLine->setGeometry(area.left(), area.bottom() + 1 - height, area.width(), height);
}

void MDIParent::MDIForm_Load() {
    if (m_startFile.isEmpty())
        OpenCatalog();
    else
        OpenCatalogFile(m_startFile);
    catalogOpened();
}

void MDIParent::AddChild(QMdiSubWindow* child, Border border) {
    m_area->addSubWindow(child);
    if (border == Border::FixedDialog) {
        // Set once the window is in the area, where the flags are taken as
        // they are: a title and a close box, no minimise or maximise button.
        // The style draws the close box only with a system menu, whose icon
        // a fixed dialog does not show.
        child->setWindowFlags(Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
        child->setWindowIcon(BlankIcon());
        child->installEventFilter(new NeverMaximised(child));
    }
    child->ensurePolished();
    const QSize size = child->widget()->size().grownBy(child->contentsMargins());
    if (border == Border::FixedDialog)
        child->setFixedSize(size);
    else
        child->resize(size);

    // The system menu offers what the border allows: Qt hides restoring,
    // minimising and maximising where the flags forbid them, but offers
    // sizing a fixed dialog too; keeping a child above the others is no
    // part of any border.
    QMenu* system = child->systemMenu();
    system->setAccessibleName(u"System"_s);
    const QString sizeCaption = QCoreApplication::translate("QMdiSubWindow", "&Size");
    for (QAction* action : system->actions())
        if (action->isCheckable() ||
            (border == Border::FixedDialog && action->text() == sizeCaption))
            system->removeAction(action);
    // From the keyboard as from the icon: a child placed out of reach can
    // still be moved, sized or maximised.
    new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Minus), child, child,
                  &QMdiSubWindow::showSystemMenu, Qt::WidgetWithChildrenShortcut);
    placeChild(child);
}

void MDIParent::placeChild(QMdiSubWindow* child) {
    const QRect area = m_area->viewport()->rect();
    // One title bar, with the frame above it, between places: every title
    // of the cascade stays in view.
    const int step = std::max(child->contentsMargins().top(), 1);
    if (child->minimumSize() != child->maximumSize()) {
        // Too long or too wide for the area: as long or as wide as the area
        // less three places, so that four windows cascade before the first
        // place comes round again.
        constexpr int placesKept = 3;
        const QSize room = area.size() - QSize(step, step) * placesKept;
        QSize size = child->size();
        if (size.width() > area.width())
            size.setWidth(room.width());
        if (size.height() > area.height())
            size.setHeight(room.height());
        child->resize(size.expandedTo(child->minimumSizeHint()));
    }
    // With no other child on screen the cascade starts afresh.
    const QList<QMdiSubWindow*> children = m_area->subWindowList();
    const bool alone = std::none_of(children.begin(), children.end(), [child](QMdiSubWindow* w) {
        return w != child && w->isVisible();
    });
    // Where a run down the diagonal leaves the area, the next run starts
    // one place to the right of where the last one started, so that no
    // two windows of the cascade cover each other exactly; back at the
    // top-left when that leaves the area too.
    auto fits = [&](QPoint at) { return area.contains(QRect(at, child->size())); };
    QPoint at = m_nextPlace;
    if (alone) {
        at = m_runStart = area.topLeft();
    } else if (!fits(at)) {
        m_runStart += QPoint(step, 0);
        if (!fits(m_runStart))
            m_runStart = area.topLeft();
        at = m_runStart;
    }
    child->move(at);
    m_nextPlace = at + QPoint(step, step);
}

QRect KeptInside(QRect r, const QMargins& frame, const QRect& available) {
    const QRect room = available.marginsRemoved(frame);
    if (room.contains(r) || room.isEmpty())
        return r;
    r.setSize(r.size().boundedTo(room.size()));
    r.moveLeft(std::clamp(r.left(), room.left(), room.right() + 1 - r.width()));
    r.moveTop(std::clamp(r.top(), room.top(), room.bottom() + 1 - r.height()));
    return r;
}

QWidget* NewDialogClient(QMdiSubWindow* dialog, QSize clientSize) {
    auto* client = new QWidget;
    client->setFixedSize(clientSize);
    QFont font = client->font();
    font.setPointSize(8);
    client->setFont(font);
    dialog->setWidget(client);
    return client;
}

void MDIParent::showChild(QMdiSubWindow* child) {
    // The main window may have become smaller while the child was hidden.
    if (child->isHidden() && !m_area->viewport()->rect().contains(child->geometry()))
        placeChild(child);
    child->show();
    m_area->setActiveSubWindow(child);
}

Form2* MDIParent::NewResultWindow() {
    auto* window = new Form2;
    AddChild(window, Border::Sizable);
    showChild(window);
    return window;
}

Form2* MDIParent::ShowImportResultWindow() {
    if (!m_importResult)
        m_importResult = NewResultWindow();
    else
        showChild(m_importResult);
    return m_importResult;
}

void MDIParent::exit_mnu_Click() {
    // Long work reads the catalogue further up the stack: ended when it is.
    if (LongWork::Running()) {
        QTimer::singleShot(50, this, [this] { exit_mnu_Click(); });
        return;
    }
    keepGeometry();
    // A failure to commit the last writes is shown, but the program still
    // ends: the catalogue is closed either way.
    Guard([] { CatalogDb.Close(); });
    QApplication::exit(0);
}

void MDIParent::listall_mnu_Click() {
    Form2* window = NewResultWindow();
    WaitCursor wait;
    ListSongs(*window, u"MP3 List"_s, {}, {}, {});
}

void MDIParent::search_mnu_Click() {
    auto* dialog = new Form3(this);
    AddChild(dialog, Border::FixedDialog);
    showChild(dialog);
    dialog->option(1)->setChecked(true);
}

void MDIParent::import_mnu_Click() {
    if (!m_importDialog) {
        m_importDialog = new Form1(this);
        AddChild(m_importDialog, Border::FixedDialog);
    }
    showChild(m_importDialog);
}

QString StartUpFailureText(const QString& reason) {
    return reason + u"\n\nPlinkard needs its catalogue \"mpeg3.mdb\" in the folder it is started "
                    u"from. A new, empty catalogue is made with:\n    plinkard-catalog create "
                    u"mpeg3.mdb"_s;
}

QString NoCatalogQuestion(const QString& folder) {
    return u"There is no catalogue \"mpeg3.mdb\" in the folder \"%1\". Plinkard keeps its "
           u"catalogue in the folder it is started from.\n\nCreate a new, empty catalogue "
           u"there?"_s.arg(folder);
}

namespace {

void startUpFailure(const QString& text) {
    std::fprintf(stderr, "%s\n", qPrintable(text));
    ShowFailure(text);
}

// Offers to create the catalogue when the current folder has none (a file,
// a link or anything else of that name is left to the open to judge).
// False when the program is to end: the user chose Quit, or the catalogue
// could not be created.
bool OfferNewCatalog() {
    const QString file = QString::fromLatin1(CatalogFileName);
    const QFileInfo info(file);
    if (info.exists() || info.isSymLink())
        return true;
    const QString folder = QDir::toNativeSeparators(QDir::currentPath());
    if (!Question(NoCatalogQuestion(folder), u"Create"_s, u"Quit"_s)) {
        std::fprintf(stderr,
                     "plinkard: no catalogue \"%s\" in the folder \"%s\"; none was "
                     "created.\n",
                     CatalogFileName, qPrintable(folder));
        return false;
    }
    try {
        CreateCatalogFile(file, false);
    } catch (const Error& e) {
        startUpFailure(e.message() + u"\n\nPlinkard keeps its catalogue in the folder it is "
                                     u"started from: start it from a folder you may write to."_s);
        return false;
    }
    return true;
}

} // namespace

std::unique_ptr<MDIParent> StartUp() {
    if (!OfferNewCatalog())
        return nullptr;
    // A catalogue of the first version is converted first, or the program
    // ends.
    JetOfferResult jet;
    try {
        jet = OfferJetConversion(nullptr, QString::fromLatin1(CatalogFileName), u"Quit"_s);
    } catch (const Error& e) {
        startUpFailure(e.message());
        return nullptr;
    }
    if (jet.outcome == JetOfferResult::Declined) {
        std::fprintf(stderr,
                     "plinkard: \"%s\" in the folder \"%s\" is a catalogue of the first "
                     "version; it was not converted (plinkard-catalog convert converts it).\n",
                     CatalogFileName, qPrintable(QDir::toNativeSeparators(QDir::currentPath())));
        return nullptr;
    }
    std::unique_ptr<MDIParent> main;
    QString failure;
    try {
        // Converted to another file: that one is opened.
        main = std::make_unique<MDIParent>(
            jet.outcome == JetOfferResult::Converted &&
                    QFileInfo(jet.catalogue).absoluteFilePath() !=
                        QFileInfo(QString::fromLatin1(CatalogFileName)).absoluteFilePath()
                ? jet.catalogue
                : QString());
    } catch (...) {
        failure = FailureText(std::current_exception());
    }
    if (!main) {
        startUpFailure(StartUpFailureText(failure));
        return nullptr;
    }
    CommitWhenIdle(main.get());
    main->show();
    Guard([&] { main->import_mnu_Click(); });
    return main;
}

} // namespace plinkard
