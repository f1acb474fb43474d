// The update of a CD from its folder as the windows make it: the folder
// walked, what would change shown in a window of its own (the counts, and
// the songs added, gone and changed, each list sortable), and applied on
// Apply exactly as shown, without walking again.
#pragma once

#include "cdupdate.h"
#include "scanner.h"

#include <QDialog>

class QPushButton;
class QTabWidget;
class QTreeWidget;

namespace plinkard {

class MDIParent;

// The import's options as Utilities > Record File Sizes and Other Audio
// Files are set: the fix-up prompt for names that do not fit, as always.
ScanOptions WindowImportOptions();

class UpdatePreview : public QDialog {
    Q_OBJECT
public:
    // A window showing update, owned by parent; Cancel is the default.
    UpdatePreview(const CdUpdate& update, QWidget* parent);

    // Applies the update (ApplyCdUpdate, which asks first when more than
    // half of the CD's songs would go) and closes the window; a failure,
    // such as a CD changed since the preview, is shown and the window
    // stays, with nothing changed.
    void Apply_Click();
    // Whether Apply applied the update.
    bool applied() const { return m_applied; }

    QTabWidget* lists() const { return m_tabs; }

private:
    const CdUpdate& m_update;
    QTabWidget* m_tabs;
    QPushButton* m_apply;
    bool m_applied = false;
};

// Walks folder for an update of the CD cdName (the main window's progress
// line, the import's options and prompts), shows the preview and, on
// Apply, applies it; then the windows that show the catalogue follow and
// the folders the walk skipped are said. A folder without songs is refused
// with a message. Returns whether the CD was updated.
bool UpdateCdFromFolder(MDIParent* main, const QString& cdName, const QString& folder);

} // namespace plinkard
