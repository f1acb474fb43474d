// The main window: an MDI frame with the "File" and "Utilities" menus,
// holding every other window of the program.
#pragma once

#include "form1.h"
#include "form2.h"

#include <QMainWindow>
#include <QPointer>

#include <memory>

class QLabel;
class QMdiArea;
class QMdiSubWindow;

namespace plinkard {

class MDIParent : public QMainWindow {
    Q_OBJECT
public:
    // Creates the window and loads it, which opens the catalogue; not shown
    // yet. Fails, with the catalogue's failure, when it cannot be opened.
    MDIParent();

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
    // Puts a child at the next place of the cascade down and to the right
    // from the top-left corner, one title bar apart; where that would reach
    // past the client area, a new run starts one place to the right of the
    // last run's start (at the top-left when there is no room for that, or
    // when no other child is on screen). A sizable child too large for the area is first
    // made small enough to leave room for a few places of the cascade.
    void placeChild(QMdiSubWindow* child);

    QMdiArea* m_area;
    QLabel* m_progressLine;
    QPoint m_nextPlace;
    QPoint m_runStart; // where the cascade's current run down the diagonal began
    QPointer<Form1> m_importDialog;
    QPointer<Form2> m_importResult;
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
