// Shared test fixtures: scripted prompts, a fresh catalogue in a temporary
// folder, and looks at a catalogue file from outside the program.
#pragma once

#include "catalog.h"
#include "memoryresultlist.h"
#include "prompts.h"
#include "schema.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <functional>
#include <vector>

namespace plinkard::test {

// Whether this process may mount file systems (root with the capability);
// a throw-away mount in a temporary folder is tried once.
inline bool canMount() {
    static const bool can = [] {
        if (geteuid() != 0)
            return false;
        QTemporaryDir dir;
        const QByteArray path = QFile::encodeName(dir.path());
        if (mount("tmpfs", path.constData(), "tmpfs", 0, "size=64k") != 0)
            return false;
        umount(path.constData());
        return true;
    }();
    return can;
}

// Records every box shown and answers input boxes and questions from queues
// (an empty queue answers Cancel, i.e. empty text, and the reject choice).
class ScriptedPrompts : public Prompts {
public:
    struct Input {
        QString prompt, title, defaultAnswer;
    };
    struct Asked {
        QString text, accept, reject;
        Default byDefault;
    };

    void MsgBox(const QString& text) override { messages << text; }
    QString InputBox(const QString& prompt, const QString& title,
                     const QString& defaultAnswer) override {
        inputs.push_back({prompt, title, defaultAnswer});
        if (answers.empty())
            return {};
        QString a = answers.front();
        answers.pop_front();
        return a;
    }

    bool Question(const QString& text, const QString& accept, const QString& reject,
                  Default byDefault) override {
        questions.push_back({text, accept, reject, byDefault});
        if (choices.empty())
            return false;
        const bool c = choices.front();
        choices.pop_front();
        return c;
    }

    int Choice(const QString& text, const QStringList& offered, int fallback) override {
        chosen.push_back({text, offered, fallback});
        if (picks.empty())
            return fallback;
        const int c = picks.front();
        picks.pop_front();
        return c;
    }

    QStringList messages;
    std::vector<Input> inputs;
    std::deque<QString> answers;
    std::vector<Asked> questions;
    std::deque<bool> choices; // true: accept
    struct Offered {
        QString text;
        QStringList choices;
        int fallback; // the answer of Escape, the default button
    };
    std::vector<Offered> chosen;
    std::deque<int> picks; // the index answered; none left: the fallback

private:
    ScopedPrompts m_installed{this};
};

// Runs an action before answering the fix-up prompt, to change the tree or
// the catalogue in the middle of a scan.
class ActingPrompts : public ScriptedPrompts {
public:
    QString InputBox(const QString& prompt, const QString& title,
                     const QString& defaultAnswer) override {
        if (action)
            action();
        return ScriptedPrompts::InputBox(prompt, title, defaultAnswer);
    }
    std::function<void()> action;
};

// A new empty catalogue in a temporary folder, opened into CatalogDb.
// The previous CatalogDb is closed. Throws when the folder or the catalogue
// cannot be made, so no test goes on without its catalogue (Qt Test reports
// the exception as the test's failure).
class TempCatalog {
public:
    explicit TempCatalog(bool uniqueAlbums = false) {
        if (!dir.isValid())
            throw Error(QStringLiteral("TempCatalog: no temporary folder: ") + dir.errorString());
        path = dir.filePath(QStringLiteral("mpeg3.mdb"));
        CatalogDb.Close();
        CreateCatalogFile(path, uniqueAlbums);
        OpenCatalogFile(path);
    }
    ~TempCatalog() { CatalogDb.Close(); }
    QTemporaryDir dir;
    QString path;
};

// The user's configuration folder (XDG_CONFIG_HOME) in a temporary folder for
// a scope, so that a test never reads or writes the user's own settings.
class ScopedConfigHome {
public:
    ScopedConfigHome() : m_previous(qgetenv("XDG_CONFIG_HOME")) {
        if (!dir.isValid())
            throw Error(QStringLiteral("ScopedConfigHome: no temporary folder: ") +
                        dir.errorString());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path()));
    }
    ~ScopedConfigHome() {
        if (m_previous.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", m_previous);
    }
    ScopedConfigHome(const ScopedConfigHome&) = delete;
    ScopedConfigHome& operator=(const ScopedConfigHome&) = delete;
    QTemporaryDir dir;

private:
    QByteArray m_previous;
};

// The engine's busy timeout set for a scope, for the catalogues opened in
// it, so a test of a lock held past the timeout waits about a second.
class ScopedBusyTimeout {
public:
    explicit ScopedBusyTimeout(std::chrono::milliseconds timeout)
        : m_previous(DBEngine::BusyTimeout()) {
        DBEngine::SetBusyTimeout(timeout);
    }
    ~ScopedBusyTimeout() { DBEngine::SetBusyTimeout(m_previous); }
    ScopedBusyTimeout(const ScopedBusyTimeout&) = delete;
    ScopedBusyTimeout& operator=(const ScopedBusyTimeout&) = delete;

private:
    std::chrono::milliseconds m_previous;
};

} // namespace plinkard::test

namespace plinkard::test {

// Every row of a query on CatalogDb, each value as text ("<null>" for NULL).
inline std::vector<QStringList> Rows(const QString& sql, const QVariantList& params = {}) {
    std::vector<QStringList> rows;
    Recordset rs = CatalogDb.OpenRecordset(sql, params);
    while (!rs.EOF_()) {
        QStringList row;
        for (int i = 0; i < rs.FieldCount(); ++i) {
            const QVariant v = rs.Fields(i);
            row << (v.isNull() ? QStringLiteral("<null>") : v.toString());
        }
        rows.push_back(row);
        rs.MoveNext();
    }
    return rows;
}

// Everything the three tables and their row id sequences hold, row by row,
// ids included: two catalogues with equal contents hold the same songs.
inline std::vector<QStringList> CatalogContents() {
    std::vector<QStringList> all;
    for (const char* sql : {"SELECT 'song', * FROM Song ORDER BY Song_ID",
                            "SELECT 'album', * FROM Album ORDER BY Album_ID",
                            "SELECT 'link', rowid, * FROM Song_With_Album ORDER BY rowid",
                            "SELECT 'sequence', * FROM sqlite_sequence ORDER BY name"}) {
        const std::vector<QStringList> rows = Rows(QString::fromLatin1(sql));
        all.insert(all.end(), rows.begin(), rows.end());
    }
    return all;
}

inline int Count(const QString& table) {
    Recordset rs = CatalogDb.OpenRecordset(QStringLiteral("SELECT COUNT(*) FROM ") + table);
    return rs.Fields(0).toInt();
}

// The bytes of a file, empty when it cannot be read.
inline QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Another program's statements on the file, with no checks of ours in the way.
inline bool outsideExec(const QString& path, const QByteArray& sql) {
    sqlite3* db = nullptr;
    const bool ok = sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK &&
                    sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

} // namespace plinkard::test
