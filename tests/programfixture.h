// The program started on a new catalogue in a temporary working folder, the
// way main() starts it, for the tests that drive the windows.
#pragma once

#include "form1.h"
#include "form3.h"
#include "mdiparent.h"
#include "scanner.h"

#include "testsupport.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPair>
#include <QStringList>
#include <QTest>

#include <memory>

namespace plinkard::test {

class Program {
public:
    // files: empty files (and their folders) made below the working folder,
    // such as "folder/[Artist] Title.mp3"; imports: (folder, CD name) pairs
    // imported through the scanner and committed before the start.
    explicit Program(const QStringList& files = {},
                     const QList<QPair<QString, QString>>& imports = {})
        : m_previousFolder(QDir::currentPath()) {
        QDir::setCurrent(catalog.dir.path());
        makeFiles(files);
        for (const auto& [folder, cd] : imports)
            importFolder(folder, cd);
        CatalogDb.Commit();
        main = StartUp();
    }
    ~Program() {
        main.reset();
        QDir::setCurrent(m_previousFolder);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    QString folder() const { return catalog.dir.path(); }
    void makeFiles(const QStringList& relativePaths) const {
        for (const QString& p : relativePaths) {
            const QString full = QDir(folder()).filePath(p);
            QDir().mkpath(QFileInfo(full).absolutePath());
            QFile f(full);
            QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(full));
        }
    }
    // Imports a folder below the working folder straight through the
    // scanner, the CD's details recorded as the import dialog records them.
    void importFolder(const QString& relative, const QString& cdName) const {
        CurrentAlbum = QString();
        ImportFolder(cdName, QDir(folder()).filePath(relative));
    }
    QAction* action(const QString& name) const { return main->findChild<QAction*>(name); }
    void trigger(const QString& name) const {
        QAction* a = action(name);
        QVERIFY2(a, qPrintable(name));
        a->trigger();
    }
    Form1* form1() const { return main->importDialog(); }
    // The dialog a test row names: the search dialog for "Form3", opened from
    // its menu, else the import dialog.
    QMdiSubWindow* dialog(const QString& form) const {
        if (form != u"Form3")
            return form1();
        trigger(QStringLiteral("search_mnu"));
        return shown<Form3>().value(0);
    }
    // The windows of class T on screen, oldest first.
    template <class T> QList<T*> shown() const {
        QList<T*> result;
        for (QMdiSubWindow* w : main->mdiArea()->subWindowList(QMdiArea::CreationOrder))
            if (auto* t = qobject_cast<T*>(w); t && t->isVisible())
                result << t;
        return result;
    }

    TempCatalog catalog;
    std::unique_ptr<MDIParent> main;

private:
    QString m_previousFolder;
};

} // namespace plinkard::test
