// Looking after the catalogue from the command line, end to end: listing its
// CDs, removing and renaming one, the guard against importing a CD twice,
// the duplicates listing and JSON Lines output, each run through the built
// executable and checked by its status, its output and the catalogue left.

#include "catalog.h"
#include "clirun.h"
#include "dbengine.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <csignal>

#include <signal.h>
#include <unistd.h>

using namespace plinkard;
using namespace plinkard::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// (CD name, folder) pairs to import.
using Imports = QList<std::pair<QString, QString>>;

QByteArray fileHash(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Runs the tool with standard input on a terminal (script(1)), feeding it
// input; the terminal's output (echo included) is in out.
Run runOnTerminal(const QString& command, const QString& workDir, const QByteArray& input) {
    const QString script = QStandardPaths::findExecutable(u"script"_s);
    if (script.isEmpty())
        return {};
    return runProgram(script,
                      {u"-qec"_s, u"'%1' %2"_s.arg(QStringLiteral(PLINKARD_CATALOG_EXE), command),
                       u"/dev/null"_s},
                      workDir, input);
}

} // namespace

class TestCare : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QString path(const QString& name) const { return m_dir.filePath(name); }

    // A new catalogue holding an import of each (CD name, folder) in turn.
    QString catalogWith(const QString& name, const Imports& imports) {
        const QString file = path(name);
        QFile::remove(file);
        createCatalog(file, m_dir.path());
        for (const auto& [cd, folder] : imports) {
            const Run r =
                runTool({u"import"_s, u"--add"_s, u"--cd"_s, cd, u"--catalog"_s, file, folder},
                        m_dir.path());
            if (r.status != 0)
                qWarning() << "import failed:" << r.err;
        }
        return file;
    }

    // A new catalogue with the CDs "One" (the tree top, 3 songs) and "one"
    // (more, 2 songs), whose names differ only in letter case.
    QString oneAndOne(const QString& name) {
        return catalogWith(name, {{u"One"_s, u"top"_s}, {u"one"_s, u"more"_s}});
    }

    // The tool run on the catalogue.
    Run runOn(const QStringList& args, const QString& catalog) {
        return runTool(args + QStringList{u"--catalog"_s, catalog}, m_dir.path());
    }

    QString run(const QStringList& args, const QString& catalog, int expectStatus = 0) {
        const Run r = runOn(args, catalog);
        if (r.status != expectStatus)
            qWarning() << args << "exited" << r.status << r.err;
        return r.out;
    }

    // Each CD with its songs and albums, a line each; these imports store no
    // sizes, so the empty File Size column is left out.
    QString cds(const QString& catalog) {
        QString out;
        for (const QString& line : run({u"cds"_s}, catalog).split(u'\n', Qt::SkipEmptyParts))
            out += line.chopped(line.endsWith(u'\t') ? 1 : 0) + u'\n';
        return out;
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        for (const char* f : {"top/[A] One.mp3", "top/Rock/[B] Two.mp3", "top/Rock/[C] Three.mp3",
                              "more/[ a ] one .mp3", "more/Jazz/[D] Four.mp3",
                              // a bad name in the top folder ends an import
                              "bad/[N] New.mp3", "bad/_bad.mp3", "bad/Sub/[N] Sub.mp3",
                              // one song; no song at all
                              "few/[F] Few.mp3", "nosongs/cover.jpg", "nosongs/Sub/notes.txt"})
            touch(path(QString::fromUtf8(f)));
        QVERIFY(QDir().mkpath(path(u"top/Empty"_s)));
    }

    void listings_data() {
        QTest::addColumn<Imports>("imports");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("expected");
        // Names equal in upper case sit together, ordered by code point;
        // "Disc 1 " (a trailing blank) is a CD of its own and comes after.
        const Imports cds = {{u"disc 1"_s, u"top"_s},
                             {u"Ärger"_s, u"top"_s},
                             {u"Disc 1"_s, u"top"_s},
                             {u"Disc 1 "_s, u"more"_s},
                             {u"b"_s, u"bad/Sub"_s}};
        // Without sizes stored, the File Size column is empty.
        QTest::newRow("cds tsv") << cds << QStringList{u"cds"_s}
                                 << u"b\t1\t0\t\nDisc 1\t3\t1\t\ndisc 1\t3\t1\t\nDisc 1 \t2\t1\t\n"
                                    u"Ärger\t3\t1\t\n"_s;
        QTest::newRow("cds csv") << cds << QStringList{u"cds"_s, u"--csv"_s}
                                 << u"CD,Songs,Albums,File Size\r\nb,1,0,\r\nDisc 1,3,1,\r\n"
                                    u"disc 1,3,1,\r\nDisc 1 ,2,1,\r\nÄrger,3,1,\r\n"_s;
        QTest::newRow("cds json")
            << cds << QStringList{u"cds"_s, u"--json"_s}
            << QStringList{u"{\"Albums\":0,\"CD\":\"b\",%1\"File Size\":null,%2bad/Sub%3"
                           u"\"Songs\":1,\"UUID\":\"\"}\n"_s,
                           u"{\"Albums\":1,\"CD\":\"Disc 1\",%1\"File Size\":null,%2top%3"
                           u"\"Songs\":3,\"UUID\":\"\"}\n"_s,
                           u"{\"Albums\":1,\"CD\":\"disc 1\",%1\"File Size\":null,%2top%3"
                           u"\"Songs\":3,\"UUID\":\"\"}\n"_s,
                           u"{\"Albums\":1,\"CD\":\"Disc 1 \",%1\"File Size\":null,%2more%3"
                           u"\"Songs\":2,\"UUID\":\"\"}\n"_s,
                           u"{\"Albums\":1,\"CD\":\"Ärger\",%1\"File Size\":null,%2top%3"
                           u"\"Songs\":3,\"UUID\":\"\"}\n"_s}
                   .join(QString())
                   .replace(u"%1"_s, u"\"Capacity\":N,"_s)
                   .replace(u"%2"_s, u"\"Folder\":\"DIR/"_s)
                   .replace(u"%3"_s, u"\",\"Free\":N,\"Imported\":\"T\",\"Label\":\"\","
                                     u"\"Location\":null,\"Notes\":null,"_s);
        // "[ a ] one .mp3" is a / "one " as stored, A / ONE in upper case with
        // blanks trimmed; "Disc" twice under one name is one CD; "disc" is
        // another CD name.
        const Imports dup = {{u"Disc"_s, u"top"_s},
                             {u"Disc"_s, u"top"_s},
                             {u"disc"_s, u"more"_s},
                             {u"disc"_s, u"top/Rock"_s},
                             {u"Solo"_s, u"bad/Sub"_s}};
        QTest::newRow("duplicates tsv")
            << dup << QStringList{u"duplicates"_s}
            << u"A\tOne\tDisc\na\tone \tdisc\nB\tTwo\tDisc\nB\tTwo\tdisc\n"
               u"C\tThree\tDisc\nC\tThree\tdisc\n"_s;
        QTest::newRow("duplicates json")
            << dup << QStringList{u"duplicates"_s, u"--json"_s}
            << u"{\"Artist\":\"A\",\"CD\":\"Disc\",\"Song\":\"One\"}\n"
               u"{\"Artist\":\"a\",\"CD\":\"disc\",\"Song\":\"one \"}\n"
               u"{\"Artist\":\"B\",\"CD\":\"Disc\",\"Song\":\"Two\"}\n"
               u"{\"Artist\":\"B\",\"CD\":\"disc\",\"Song\":\"Two\"}\n"
               u"{\"Artist\":\"C\",\"CD\":\"Disc\",\"Song\":\"Three\"}\n"
               u"{\"Artist\":\"C\",\"CD\":\"disc\",\"Song\":\"Three\"}\n"_s;
        // None found: nothing, and done.
        QTest::newRow("duplicates: none")
            << Imports{{u"Disc"_s, u"top"_s}} << QStringList{u"duplicates"_s} << QString();
    }
    // The listings of CDs and of duplicate songs, in each format.
    void listings() {
        QFETCH(Imports, imports);
        QFETCH(QStringList, args);
        QFETCH(QString, expected);
        const Run r = runOn(args, catalogWith(u"listing.mdb"_s, imports));
        QCOMPARE(r.status, 0);
        // The details that depend on the machine and the moment: the
        // volume's bytes, the time, the folder's place.
        static const QRegularExpression bytes(u"\"(Capacity|Free)\":\\d+"_s);
        static const QRegularExpression when(
            u"\"Imported\":\"\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ\""_s);
        QCOMPARE(QString(r.out)
                     .replace(bytes, u"\"\\1\":N"_s)
                     .replace(when, u"\"Imported\":\"T\""_s)
                     .replace(m_dir.path(), u"DIR"_s),
                 expected);
        QCOMPARE(r.err, QString());
    }

    void noRows_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::newRow("cds") << QStringList{u"cds"_s} << 0;
        QTest::newRow("cds json") << QStringList{u"cds"_s, u"--json"_s} << 0;
        QTest::newRow("cds csv") << QStringList{u"cds"_s, u"--csv"_s} << 0;
        QTest::newRow("duplicates json") << QStringList{u"duplicates"_s, u"--json"_s} << 0;
        QTest::newRow("list json") << QStringList{u"list"_s, u"--json"_s} << 1;
        QTest::newRow("search json")
            << QStringList{u"search"_s, u"--song"_s, u"x"_s, u"--json"_s} << 1;
    }
    // A command with no rows prints nothing, whatever the format, and ends as
    // it does in any format.
    void noRows() {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        static const QString empty = catalogWith(u"empty.mdb"_s, {});
        const Run r = runOn(args, empty);
        QCOMPARE(r.status, status);
        QCOMPARE(r.out, QString());
    }

    void jsonListing_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("expected");
        // TOP stands for the folder imported, reachable where it is.
        const QString one = u"{\"Album\":\" \",\"Artist\":\"A\",\"CD\":\"D\\u001b[2J\\u0085\","
                            u"\"File\":\"TOP/[A] One.mp3\",\"File Size\":4096,"
                            u"\"Path\":\"[A] One.mp3\",\"Song\":\"One\"}\n"_s;
        const auto rock = [](const QString& artist, const QString& song) {
            return u"{\"Album\":\"Rock\",\"Artist\":\"%1\",\"CD\":\"D\\u001b[2J\\u0085\","
                   u"\"File\":\"TOP/Rock/[%1] %2.mp3\",\"File Size\":null,"
                   u"\"Path\":\"Rock/[%1] %2.mp3\",\"Song\":\"%2\"}\n"_s.arg(artist, song);
        };
        QTest::newRow("list") << QStringList{u"list"_s, u"--json"_s}
                              << one + rock(u"B"_s, u"Two"_s) + rock(u"C"_s, u"Three"_s);
        QTest::newRow("search") << QStringList{u"search"_s, u"--artist"_s, u"a"_s, u"--json"_s}
                                << one;
    }
    // Numbers as numbers, no value as null, and control characters escaped,
    // C1 and DEL too, so a terminal shows them as text.
    void jsonListing() {
        QFETCH(QStringList, args);
        QFETCH(QString, expected);
        static const QString catalog = [this] {
            const QString file = catalogWith(u"json.mdb"_s, {{u"D\x1b[2J\u0085"_s, u"top"_s}});
            OpenCatalogFile(file);
            CatalogDb.Execute(u"UPDATE Song SET File_size = 4096 WHERE Artist = 'A'"_s);
            CatalogDb.Close();
            return file;
        }();
        const Run r = runOn(args, catalog);
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out, QString(expected).replace(u"TOP"_s, m_dir.filePath(u"top"_s)));
    }

    // remove --yes takes the CD's songs, links and its own albums out; other
    // CDs, also one whose name differs only in letter case, stay.
    void remove() {
        const QString catalog = catalogWith(
            u"remove.mdb"_s, {{u"One"_s, u"top"_s}, {u"one"_s, u"more"_s}, {u"Two"_s, u"more"_s}});
        const Run r = runOn({u"remove"_s, u"--cd"_s, u"one"_s, u"--yes"_s}, catalog);
        QCOMPARE(r.status, 0);
        // Jazz stays: the songs of "Two" link to the same album row.
        QCOMPARE(r.out, u"Removed the CD \"one\": 2 songs, 1 album link and 0 albums.\n"_s);
        QCOMPARE(cds(catalog), u"One\t3\t1\nTwo\t2\t1\n"_s);
        const Run again = runOn({u"remove"_s, u"--cd"_s, u"Two"_s, u"--yes"_s}, catalog);
        QCOMPARE(again.out, u"Removed the CD \"Two\": 2 songs, 1 album link and 1 album.\n"_s);
        QCOMPARE(cds(catalog), u"One\t3\t1\n"_s);
    }

    void renameCd_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("said");
        QTest::addColumn<QString>("cdsAfter");
        QTest::newRow("new name") << QStringList{u"One"_s, u"Uno"_s}
                                  << u"Renamed the CD \"One\" to \"Uno\": 3 songs moved.\n"_s
                                  << u"one\t2\t1\nUno\t3\t1\n"_s;
        QTest::newRow("letter case only")
            << QStringList{u"One"_s, u"ONE"_s}
            << u"Renamed the CD \"One\" to \"ONE\": 3 songs moved.\n"_s
            << u"ONE\t3\t1\none\t2\t1\n"_s;
        QTest::newRow("merge with --yes")
            << QStringList{u"one"_s, u"One"_s, u"--yes"_s}
            << u"Merged the CD \"one\" into \"One\": 2 songs moved, \"One\" now has 5 songs.\n"
               u"The CD \"One\" keeps its own details (notes, location, volume), but no single "
               u"folder any more; those of \"one\" were dropped.\n"_s
            << u"One\t5\t2\n"_s;
        QTest::newRow("same name") << QStringList{u"One"_s, u"One"_s}
                                   << u"The CD \"One\" already has that name; nothing was "
                                      u"changed.\n"_s
                                   << u"One\t3\t1\none\t2\t1\n"_s;
    }
    void renameCd() {
        QFETCH(QStringList, args);
        QFETCH(QString, said);
        QFETCH(QString, cdsAfter);
        const QString catalog = oneAndOne(u"rename.mdb"_s);
        const Run r = runOn(QStringList{u"rename-cd"_s} + args, catalog);
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out, said);
        QCOMPARE(cds(catalog), cdsAfter);
    }

    void refusals_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("said"); // on standard error
        const auto row = [](const char* tag, QStringList args, int status, QString said) {
            QTest::newRow(tag) << args << status << said;
        };
        row("remove: no --yes, no terminal", {u"remove"_s, u"--cd"_s, u"One"_s}, 1,
            u"takes 3 songs, 2 album links and 1 album out of the catalogue"_s);
        row("remove: no such CD", {u"remove"_s, u"--cd"_s, u"ONE"_s, u"--yes"_s}, 1,
            u"No CD named \"ONE\" in the catalogue"_s);
        row("remove: no --cd", {u"remove"_s, u"--yes"_s}, 2, u"--cd NAME"_s);
        row("remove: two --cd", {u"remove"_s, u"--cd"_s, u"One"_s, u"--cd"_s, u"one"_s}, 2,
            u"one --cd NAME"_s);
        row("remove: extra argument", {u"remove"_s, u"--cd"_s, u"One"_s, u"x"_s}, 2, u"\"x\""_s);
        row("rename-cd: merge, no terminal", {u"rename-cd"_s, u"one"_s, u"One"_s}, 1,
            u"merges the two into one CD"_s);
        row("rename-cd: empty new name", {u"rename-cd"_s, u"One"_s, u""_s}, 2,
            u"the new CD name is empty"_s);
        row("rename-cd: no such CD", {u"rename-cd"_s, u"Three"_s, u"Four"_s}, 1,
            u"No CD named \"Three\""_s);
        row("rename-cd: one name", {u"rename-cd"_s, u"One"_s}, 2, u"OLD and NEW"_s);
        row("import: CD has songs, no terminal", {u"import"_s, u"--cd"_s, u"One"_s, u"top"_s}, 1,
            u"The CD \"One\" already has 3 songs in the catalogue"_s);
        row("import: --add and --replace",
            {u"import"_s, u"--cd"_s, u"One"_s, u"--add"_s, u"--replace"_s, u"top"_s}, 2,
            u"--add or --replace, not both"_s);
        row("cds: --csv and --json", {u"cds"_s, u"--csv"_s, u"--json"_s}, 2, u"not both"_s);
        row("list: --csv and --json", {u"list"_s, u"--csv"_s, u"--json"_s}, 2, u"not both"_s);
        row("duplicates: argument", {u"duplicates"_s, u"x"_s}, 2, u"unexpected argument \"x\""_s);
        row("cds: argument", {u"cds"_s, u"x"_s}, 2, u"unexpected argument \"x\""_s);
    }
    // Each refusal says why on standard error, prints nothing and leaves the
    // catalogue as it was.
    void refusals() {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, said);
        const QString catalog = oneAndOne(u"refuse.mdb"_s);
        const QByteArray before = fileHash(catalog);
        const Run r = runOn(args, catalog);
        QCOMPARE(r.status, status);
        QVERIFY2(r.err.contains(said), qPrintable(r.err));
        if (status == 1)
            QVERIFY2(r.err.contains(catalog), qPrintable(r.err));
        QCOMPARE(r.out, QString());
        QCOMPARE(fileHash(catalog), before);
    }

    // The commands that only read leave a catalogue that another program left
    // in the write-ahead-log format as it is, byte for byte (its -wal and
    // -shm aside), whether that program has closed it or still holds commits
    // in the log, which they read; a writing command makes it a single file
    // again and says so once.
    void readsLeaveWalFile_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("otherStillOpen");
        QTest::addColumn<QString>("shown"); // on standard output
        const QString listed = u"A\tOne\t \tOne\t\n"_s;
        const QString inLog = u"Logged\tSong\t \tLog\t\n"_s;
        for (const bool open : {false, true}) {
            const auto row = [&](const char* tag, QStringList args, QString shown) {
                QTest::newRow(qPrintable(QString::fromLatin1(tag) +
                                         (open ? u", other program still writing"_s : QString())))
                    << args << open << shown;
            };
            row("list", {u"list"_s}, open ? inLog : listed);
            row("search", {u"search"_s, u"--artist"_s, open ? u"Logged"_s : u"A"_s},
                open ? inLog : listed);
            row("cds", {u"cds"_s}, open ? u"Log\t1\t0\t\n"_s : u"One\t3\t1\t\n"_s);
            row("duplicates", {u"duplicates"_s}, QString());
            row("backup", {u"backup"_s, u"copy.mdb"_s}, u"Copied the catalogue"_s);
            row("check", {u"check"_s}, u"ok: "_s);
        }
    }
    void readsLeaveWalFile() {
        QFETCH(QStringList, args);
        QFETCH(bool, otherStillOpen);
        QFETCH(QString, shown);
        const QString catalog = catalogWith(u"wal.mdb"_s, {{u"One"_s, u"top"_s}});
        QFile::remove(path(u"copy.mdb"_s));
        sqlite3* other = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(catalog).constData(), &other), SQLITE_OK);
        const auto closeOther = qScopeGuard([&] { sqlite3_close(other); });
        QCOMPARE(sqlite3_exec(other, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr),
                 SQLITE_OK);
        if (otherStillOpen) {
            // A commit held in the log, which the file itself does not have.
            QCOMPARE(sqlite3_exec(other,
                                  "PRAGMA wal_autocheckpoint=0; INSERT INTO Song (Song_Name, "
                                  "Artist, CD_Location) VALUES ('Song', 'Logged', 'Log')",
                                  nullptr, nullptr, nullptr),
                     SQLITE_OK);
        } else {
            sqlite3_close(other);
            other = nullptr;
        }
        const QByteArray before = fileHash(catalog);

        const Run r = runOn(args, catalog);

        QCOMPARE(r.status, 0);
        QVERIFY2(r.out.contains(shown), qPrintable(r.out));
        // A check that mends (a search index the other program's rows left
        // behind) writes, and says so; every other read leaves the bytes.
        if (!r.out.contains(u"made anew"_s))
            QCOMPARE(fileHash(catalog), before);
        if (!otherStillOpen) {
            const Run written = runOn({u"rename-cd"_s, u"One"_s, u"Two"_s}, catalog);
            QCOMPARE(written.status, 0);
            QCOMPARE(written.err.count(u"write-ahead-log format"_s), 1);
            QVERIFY(fileHash(catalog) != before);
        }
    }

    void readOnly_data() {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("remove") << QStringList{u"remove"_s, u"--cd"_s, u"One"_s, u"--yes"_s};
        QTest::newRow("rename-cd") << QStringList{u"rename-cd"_s, u"One"_s, u"Two"_s, u"--yes"_s};
        QTest::newRow("import --add") << QStringList{u"import"_s, u"--cd"_s, u"One"_s, u"--add"_s};
        QTest::newRow("import --replace")
            << QStringList{u"import"_s, u"--cd"_s, u"One"_s, u"--replace"_s};
    }
    // A catalogue that can only be read refuses every writing command before
    // anything is written. Root may write anything, so as root the tool runs
    // as nobody.
    void readOnly() {
        QFETCH(QStringList, args);
        QTemporaryDir dir(u"/tmp/plinkard-care-ro-XXXXXX"_s);
        QVERIFY(dir.isValid());
        const QString catalog = dir.filePath(u"mpeg3.mdb"_s);
        QVERIFY(QFile::copy(catalogWith(u"ro-source.mdb"_s, {{u"One"_s, u"top"_s}}), catalog));
        QVERIFY(
            QFile::setPermissions(catalog, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner |
                                                      QFile::ReadGroup | QFile::ExeGroup |
                                                      QFile::ReadOther | QFile::ExeOther));
        const QByteArray before = fileHash(catalog);
        std::function<void()> asNobody;
        if (geteuid() == 0)
            asNobody = [] {
                if (setgid(65534) != 0 || setuid(65534) != 0)
                    _exit(99);
            };
        // The tree to import is read from a folder nobody may enter too.
        QStringList all = args + QStringList{u"--catalog"_s, catalog};
        if (args.first() == u"import"_s)
            all << dir.path();
        const Run r = runTool(all, u"/"_s, {}, asNobody);
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains(u"can only be read"_s), qPrintable(r.err));
        QCOMPARE(r.out, QString());
        QCOMPARE(fileHash(catalog), before);
    }

    // --add imports once more beside the songs the CD has; --replace imports
    // anew and then removes the songs written before.
    void reimport_data() {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QString>("said");
        QTest::addColumn<QString>("listed");
        QTest::newRow("add") << u"--add"_s << QString()
                             << u"A\tOne\nB\tTwo\nC\tThree\nA\tOne\nB\tTwo\nC\tThree\n"_s;
        QTest::newRow("replace")
            << u"--replace"_s
            << u"Replaced the CD \"One\": removed 3 songs, 2 album links and 1 album it had "
               u"before.\n"_s
            << u"A\tOne\nB\tTwo\nC\tThree\n"_s;
    }
    void reimport() {
        QFETCH(QString, choice);
        QFETCH(QString, said);
        QFETCH(QString, listed);
        const QString catalog = catalogWith(u"again.mdb"_s, {{u"One"_s, u"top"_s}});
        const Run r =
            runTool({u"import"_s, u"--cd"_s, u"One"_s, choice, u"--catalog"_s, catalog, u"top"_s},
                    m_dir.path());
        QCOMPARE(r.status, 0);
        QVERIFY2(r.out.startsWith(u"3 songs and 2 albums written"_s), qPrintable(r.out));
        QCOMPARE(r.out.section(u'\n', 1), said);
        QString artistsAndTitles;
        for (const QString& line : run({u"list"_s}, catalog).split(u'\n', Qt::SkipEmptyParts))
            artistsAndTitles += line.section(u'\t', 0, 1) + u'\n';
        QCOMPARE(artistsAndTitles, listed);
    }

    // A replace by a folder without songs is refused; one by far fewer songs
    // needs --yes without a terminal. Refused, the CD stays as it was.
    void replaceRefusals_data() {
        QTest::addColumn<QStringList>("args"); // after import --cd One --replace
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("said");
        QTest::addColumn<QString>("cdsAfter");
        const QString before = u"One\t3\t1\none\t2\t1\n"_s;
        QTest::newRow("no songs")
            << QStringList{u"nosongs"_s} << 1
            << QStringList{u"The folder \"%1\" holds no song that could be imported, so the CD "
                           u"\"One\" was not replaced: its 3 songs stay as they were."_s.arg(
                               QDir::toNativeSeparators(path(u"nosongs"_s))),
                           u"remove it instead"_s}
            << before;
        QTest::newRow("no songs, with --yes") << QStringList{u"--yes"_s, u"nosongs"_s} << 1
                                              << QStringList{u"remove it instead"_s} << before;
        QTest::newRow("far fewer songs, without --yes")
            << QStringList{u"few"_s} << 1
            << QStringList{u"holds 1 song, fewer than half of the 3 songs the CD \"One\" has now"_s,
                           u"give --yes"_s, u"Nothing was changed."_s}
            << before;
        QTest::newRow("far fewer songs, with --yes")
            << QStringList{u"--yes"_s, u"few"_s} << 0
            << QStringList{u"Replaced the CD \"One\": removed 3 songs"_s}
            << u"One\t1\t0\none\t2\t1\n"_s;
    }
    void replaceRefusals() {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QStringList, said);
        QFETCH(QString, cdsAfter);
        const QString catalog = oneAndOne(u"refusals.mdb"_s);
        const QByteArray hash = fileHash(catalog);
        const Run r =
            runOn(QStringList{u"import"_s, u"--cd"_s, u"One"_s, u"--replace"_s} + args, catalog);
        QCOMPARE(r.status, status);
        for (const QString& text : said)
            QVERIFY2((r.out + r.err).contains(text), qPrintable(r.out + r.err));
        QCOMPARE(cds(catalog), cdsAfter);
        if (status != 0)
            QCOMPARE(fileHash(catalog), hash);
    }

    // An import that was to replace a CD and ended early (here a bad name in
    // the top folder) writes nothing: the CD keeps its songs.
    void replaceEndedEarly() {
        const QString catalog = catalogWith(u"early.mdb"_s, {{u"One"_s, u"top"_s}});
        const QString listedBefore = run({u"list"_s}, catalog);
        const Run r = runTool(
            {u"import"_s, u"--cd"_s, u"One"_s, u"--replace"_s, u"--catalog"_s, catalog, u"bad"_s},
            m_dir.path());
        QCOMPARE(r.status, 1);
        QVERIFY2(r.out.startsWith(u"0 songs and 0 albums written"_s), qPrintable(r.out));
        QVERIFY2(r.err.contains(u"the import ended at this file"_s) &&
                     r.err.contains(u"The CD \"One\" was not replaced: its songs stay as they "
                                    u"were."_s),
                 qPrintable(r.err));
        QCOMPARE(run({u"list"_s}, catalog), listedBefore);
    }

    // Stopped by a signal, an import that was to replace a CD takes back what
    // it wrote too, and fails rather than exiting as an interrupted import.
    void replaceInterrupted() {
        const QString catalog = catalogWith(u"stopped.mdb"_s, {{u"One"_s, u"top"_s}});
        const QString listedBefore = run({u"list"_s}, catalog);
        // Another program holds the write lock, so the import waits at its
        // first row until the signal has come.
        OpenCatalogFile(catalog);
        CatalogDb.Execute(u"INSERT INTO Album (Album_Name) VALUES ('held')"_s);
        QProcess p;
        p.setWorkingDirectory(m_dir.path());
        p.start(
            QStringLiteral(PLINKARD_CATALOG_EXE),
            {u"import"_s, u"--cd"_s, u"One"_s, u"--replace"_s, u"--catalog"_s, catalog, u"more"_s});
        QVERIFY(p.waitForStarted());
        QTest::qWait(1500);
        QCOMPARE(p.state(), QProcess::Running);
        ::kill(pid_t(p.processId()), SIGINT);
        QTest::qWait(200);
        CatalogDb.Execute(u"DELETE FROM Album WHERE Album_Name = 'held'"_s);
        CatalogDb.Close(); // frees the lock
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 1);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(err.contains(u"The import was interrupted. The CD \"One\" was not replaced: its "
                              u"songs stay as they were."_s),
                 qPrintable(err));
        QCOMPARE(run({u"list"_s}, catalog), listedBefore);
    }

    void terminalQuestions_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("asked");
        QTest::addColumn<QString>("cdsAfter");
        const QString both = u"One\t3\t1\none\t2\t1\n"_s;
        const QString removeQuestion = u"Remove the CD \"One\"? [y/N]"_s;
        QTest::newRow("remove: yes")
            << u"remove --cd One"_s << QByteArray("y\n") << 0 << removeQuestion << u"one\t2\t1\n"_s;
        QTest::newRow("remove: empty line is no")
            << u"remove --cd One"_s << QByteArray("\n") << 1 << removeQuestion << both;
        QTest::newRow("remove: end of input is no")
            << u"remove --cd One"_s << QByteArray("\x04") << 1 << removeQuestion << both;
        QTest::newRow("remove: asked again")
            << u"remove --cd One"_s << QByteArray("maybe\nyes\n") << 0
            << u"Please answer yes or no."_s << u"one\t2\t1\n"_s;
        QTest::newRow("rename-cd: merge")
            << u"rename-cd one One"_s << QByteArray("y\n") << 0
            << u"Merge \"one\" into \"One\"? [y/N]"_s << u"One\t5\t2\n"_s;
        const QString importQuestion = u"Add to it, replace it, or cancel? [a/r/C]"_s;
        QTest::newRow("import: add") << u"import --cd one more"_s << QByteArray("a\n") << 0
                                     << importQuestion << u"One\t3\t1\none\t4\t1\n"_s;
        QTest::newRow("import: replace") << u"import --cd one top"_s << QByteArray("r\n") << 0
                                         << importQuestion << u"One\t3\t1\none\t3\t1\n"_s;
        QTest::newRow("import: cancel")
            << u"import --cd one more"_s << QByteArray("\n") << 1 << importQuestion << both;
        const QString fewerQuestion =
            u"Replace the songs of the CD \"One\" with the 1 song of the folder? [y/N]"_s;
        QTest::newRow("import: replace by far fewer, yes")
            << u"import --cd One few"_s << QByteArray("r\ny\n") << 0 << fewerQuestion
            << u"One\t1\t0\none\t2\t1\n"_s;
        QTest::newRow("import: replace by far fewer, no")
            << u"import --cd One few"_s << QByteArray("r\n\n") << 1 << fewerQuestion << both;
    }
    // Standard input on a terminal: the question is asked there.
    void terminalQuestions() {
        QFETCH(QString, command);
        QFETCH(QByteArray, input);
        QFETCH(int, status);
        QFETCH(QString, asked);
        QFETCH(QString, cdsAfter);
        if (QStandardPaths::findExecutable(u"script"_s).isEmpty())
            QSKIP("script(1) is not installed");
        const QString catalog = oneAndOne(u"tty.mdb"_s);
        const Run r =
            runOnTerminal(command + u" --catalog '%1'"_s.arg(catalog), m_dir.path(), input);
        QCOMPARE(r.status, status);
        QVERIFY2(r.out.contains(asked), qPrintable(r.out));
        QCOMPARE(cds(catalog), cdsAfter);
    }
};

QTEST_GUILESS_MAIN(TestCare)
#include "test_care.moc"
