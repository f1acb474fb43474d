// The main window: an MDI frame with the "File", "Utilities", "Window" and
// "Help" menus, holding every other window of the program.
#pragma once

#include "form1.h"
#include "form2.h"

#include <QMainWindow>
#include <QPointer>

#include <memory>
#include <optional>

class QAction;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;

namespace plinkard {

class CdsWindow;

class MDIParent : public QMainWindow {
    Q_OBJECT
public:
    // Creates the window and loads it, which opens the catalogue; not shown
    // yet. Fails, with the catalogue's failure, when it cannot be opened.
    // Opens catalogFile, or without one "mpeg3.mdb" in the current folder.
    explicit MDIParent(const QString& catalogFile = QString());

    QMdiArea* mdiArea() const { return m_area; }
    // The one import dialog, or nullptr while there is none.
    Form1* importDialog() const { return m_importDialog; }
    // The one import result window, or nullptr while there is none.
    Form2* importResultWindow() const { return m_importResult; }

    enum class Border { Sizable, FixedDialog };
    // Adds a child window, sized to hold its client area (its widget) at the
    // size the window gave it, at the next place of the cascade (see
    // placeChild), with a system menu that offers what its border allows
    // and opens with Alt+- as well as from its icon.
    void AddChild(QMdiSubWindow* child, Border border);
    // Opens and shows a new, empty result window.
    Form2* NewResultWindow();
    // Shows the import result window, opening it first when there is none.
    Form2* ShowImportResultWindow();
    // The line over the foot of the client area that shows a running
    // import's progress; hidden otherwise. Placed whenever the window
    // changes size.
    QLabel* progressLine() const { return m_progressLine; }

    // The menu commands.
    void exit_mnu_Click();
    void listall_mnu_Click();
    void search_mnu_Click();
    void import_mnu_Click();

    // The catalogue's care (catalogcare.cpp). The commands that ask for a
    // file ask with a file dialog, then do what the function after them
    // does with the file chosen.
    void newcatalog_mnu_Click();
    void opencatalog_mnu_Click();
    void check_mnu_Click();
    void backup_mnu_Click();
    void export_mnu_Click();
    void cds_mnu_Click();
    void duplicates_mnu_Click();
    void about_mnu_Click();

    // Makes the new, empty catalogue fileName and opens it.
    void NewCatalogAt(const QString& fileName);
    // Opens another catalogue, checked as at start-up: when it is one, the
    // windows showing the old one are closed, the caption names it and it
    // heads the recent catalogues; when not, the failure says why and the
    // open catalogue stays as it was.
    void OpenCatalogAt(const QString& fileName);
    // Checks the catalogue whole and shows the findings, with what to do,
    // in a window of their own; returns it.
    QMdiSubWindow* CheckCatalog();
    // Backs the catalogue up to the new file fileName, never over one.
    void BackUpCatalogTo(const QString& fileName);
    // Writes the rows of the result window, in the order on show, to
    // fileName as CSV with a header line or as JSON Lines, each value as
    // the command line writes it.
    void ExportResults(const Form2& window, const QString& fileName, bool json);
    // Opens a result window of the songs of one CD (none: those stored
    // without a CD name).
    Form2* ShowCdSongs(const std::optional<QString>& cdName);
    // The CDs window, or nullptr while there is none.
    CdsWindow* cdsWindow() const;
    // Tells the windows that keep a view of the catalogue that it changed.
    void NoteCatalogChanged() { Q_EMIT catalogChanged(); }
    // The text of Help > About Plinkard.
    QString AboutText() const;

Q_SIGNALS:
    // The catalogue's songs changed (an import, a CD removed or renamed).
    void catalogChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void MDIForm_Load();
    // Writes the window's size, place and maximised state to the settings,
    // for the next start.
    void keepGeometry();
    // Shows a child and makes it the active one; a hidden child that no
    // longer lies wholly inside the client area is placed again first.
    void showChild(QMdiSubWindow* child);
    void placeProgressLine();
    // The menus beside the first version's (catalogcare.cpp).
    void addCatalogCareMenus(QMenu* file, QAction* exit, QMenu* utilities);
    void fillRecentMenu();
    void fillWindowMenu();
    // The caption, and the catalogue at the head of the recent ones.
    void catalogOpened();
    // Puts a child at the next place of the cascade down and to the right
    // from the top-left corner, one title bar apart; where that would reach
    // past the client area, a new run starts one place to the right of the
    // last run's start (at the top-left when there is no room for that, or
    // when no other child is on screen). A sizable child too large for the area is first
    // made small enough to leave room for a few places of the cascade.
    void placeChild(QMdiSubWindow* child);

    QString m_startFile; // the catalogue to open at start; empty: mpeg3.mdb
    QMdiArea* m_area;
    QLabel* m_progressLine;
    QPoint m_nextPlace;
    QPoint m_runStart; // where the cascade's current run down the diagonal began
    QPointer<Form1> m_importDialog;
    QPointer<Form2> m_importResult;
    QPointer<CdsWindow> m_cds;
    QMenu* m_fileMenu = nullptr;
    QAction* m_recentEnd = nullptr; // the separator after the recent catalogues
    QList<QAction*> m_recentItems;
    QMenu* m_windowMenu = nullptr;
    QAction* m_export = nullptr;
};

// Starts the program: creates and loads the main window, shows it with the
// import dialog inside, and commits the catalogue's pending writes whenever
// the program waits for the user. When there is no catalogue in the current
// folder, first asks whether to create an empty one there (Create / Quit);
// Quit returns nullptr. When the catalogue cannot be created or opened, says
// why and what to do, in a message box and on standard error, and returns
// nullptr without showing a window.
std::unique_ptr<MDIParent> StartUp();

// Gives a fixed dialog its client area of the designed size, in the 8-point
// dialog font its controls' sizes are designed for, and returns it to hold
// the controls.
QWidget* NewDialogClient(QMdiSubWindow* dialog, QSize clientSize);

// The window rectangle r, moved (and, when larger, made smaller) so that it
// and a window frame of frame lie wholly inside available; r itself when
// they already do.
QRect KeptInside(QRect r, const QMargins& frame, const QRect& available);

// The text shown when the catalogue cannot be opened at start.
QString StartUpFailureText(const QString& reason);
// The question asked at start when the current folder, given in native
// form, holds no catalogue.
QString NoCatalogQuestion(const QString& folder);

} // namespace plinkard
