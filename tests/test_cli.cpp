// The command-line tool end to end: each run is the built executable in a
// child process, checked by its exit status, its output and the catalogue it
// leaves.

#include "catalog.h"
#include "cdcommands.h"
#include "clirun.h"
#include "dbengine.h"
#include "testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <csignal>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace plinkard;
using namespace Qt::Literals::StringLiterals;

using namespace plinkard::test;

class TestCli : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_catalog; // holds the import of the tree "top"

    QString path(const QString& name) const { return m_dir.filePath(name); }

    // Below the folder "legacy"; removed by their bytes, which the temporary
    // folder's removal would not find.
    const QByteArrayList m_legacyFiles{"/[Beyonc\xe9] D\xe9j\xe0 Vu.mp3", "/Caf\xe9/[A] a.mp3",
                                       "/.hidden/[H] h.mp3"};

    // A fresh empty catalogue, created by the tool.
    QString newCatalog(const QString& name) { return createCatalog(path(name), m_dir.path()); }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        // A bad name below the top gives up its folder, Blues, with Live
        // below it; the other folders go on.
        for (const char* f :
             {"top/[A] One.mp3", "top/Blues/Bad Name.mp3", "top/Blues/Live/[C] Three.mp3",
              "top/Rock/[D] Four, \"x\".mp3", "top/Rock/[E] Line\nBreak.mp3", "top/Zed/[F] Été.mp3",
              // a bad name in the top folder ends the import
              "flat/[A] a.mp3", "flat/[Z] z.mp3", "flat/_bad.mp3",
              // names that fail without asking, below the top
              "quiet/[A] a.mp3", "quiet/X/]A[ B.mp3", "quiet/Y/[B].mp3", "quiet/Z/[C] c.mp3",
              // two names that ask, in two folders
              "two/A/bad one.mp3", "two/B/bad two.mp3", "two/C/[C] c.mp3"})
            touch(path(QString::fromUtf8(f)));
        // Names in Windows-1252, and a hidden folder: made by their bytes.
        const QByteArray legacy = QFile::encodeName(path(u"legacy"_s));
        for (const QByteArray& folder : {legacy, legacy + "/Caf\xe9", legacy + "/.hidden"})
            QVERIFY(mkdir(folder.constData(), 0755) == 0);
        for (const QByteArray& file : m_legacyFiles) {
            const int fd = open((legacy + file).constData(), O_CREAT | O_WRONLY, 0644);
            QVERIFY(fd >= 0);
            close(fd);
        }
        QFile junk(path(u"junk.mdb"_s));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("not a catalogue\n");
        junk.close();
        newCatalog(u"empty.mdb"_s);

        m_catalog = newCatalog(u"cat.mdb"_s);
        const Run r =
            runTool({u"import"_s, u"--catalog"_s, m_catalog, u"--cd"_s, u"Disc 1"_s, u"top"_s},
                    m_dir.path());
        // The bad name skips Blues: not everything was recorded.
        QVERIFY2(r.status == 1, qPrintable(r.err));
    }

    void cleanupTestCase() {
        const QByteArray legacy = QFile::encodeName(path(u"legacy"_s));
        for (const QByteArray& file : m_legacyFiles)
            unlink((legacy + file).constData());
        rmdir((legacy + "/Caf\xe9").constData());
    }

    void create_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("uniqueAlbums");
        QTest::newRow("default name") << QStringList{} << u"mpeg3.mdb"_s << false;
        QTest::newRow("named") << QStringList{u"x.mdb"_s} << u"x.mdb"_s << false;
        QTest::newRow("--catalog")
            << QStringList{u"--catalog"_s, u"c.mdb"_s} << u"c.mdb"_s << false;
        QTest::newRow("unique albums")
            << QStringList{u"u.mdb"_s, u"--unique-albums"_s} << u"u.mdb"_s << true;
    }
    // A new file opens as a catalogue with the three tables; a second create
    // leaves it untouched.
    void create() {
        QFETCH(QStringList, args);
        QFETCH(QString, file);
        QFETCH(bool, uniqueAlbums);
        QTemporaryDir work;
        const Run r = runTool(QStringList{u"create"_s} + args, work.path());
        QVERIFY2(r.status == 0, qPrintable(r.err));
        const QString created = work.filePath(file);

        OpenCatalogFile(created);
        QStringList tables;
        for (
            Recordset rs = CatalogDb.OpenRecordset(
                u"SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                u"'sqlite*' AND name NOT LIKE 'Search*' AND name NOT LIKE 'Loose*' ORDER BY name"_s);
            !rs.EOF_(); rs.MoveNext())
            tables << rs.Fields(0).toString();
        QCOMPARE(tables,
                 (QStringList{u"Album"_s, u"CD_Details"_s, u"Song"_s, u"Song_With_Album"_s}));
        CatalogDb.Execute(u"INSERT INTO Album (Album_Name) VALUES ('Same')"_s);
        bool secondRefused = false;
        try {
            CatalogDb.Execute(u"INSERT INTO Album (Album_Name) VALUES ('Same')"_s);
        } catch (const DbError&) {
            secondRefused = true;
        }
        QCOMPARE(secondRefused, uniqueAlbums);
        CatalogDb.Close();

        QFile f(created);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray before = f.readAll();
        f.close();
        const Run again = runTool(QStringList{u"create"_s} + args, work.path());
        QCOMPARE(again.status, 1);
        QVERIFY2(again.err.contains(file), qPrintable(again.err));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
    }

    void import_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QStringList>("reported");
        const auto skipped = [this](const char* folder, const char* file) {
            return u"plinkard-catalog: skipped the rest of the folder \"%1\" and the folders "
                   u"below it: "_s.arg(QDir::toNativeSeparators(path(QString::fromUtf8(folder)))) +
                   QString::fromUtf8(file);
        };
        QTest::newRow("bad name below the top")
            << u"top"_s << 1 << u"4 songs and 3 albums written, 1 name given up, 1 folder skipped"_s
            << QStringList{skipped("top/Blues", "Invalid file name \"Bad Name.mp3\": it has no "
                                                "\"[\" before the artist. It was not recorded.\n")};
        QTest::newRow("bad name in the top folder")
            << u"flat"_s << 1
            << u"2 songs and 0 albums written, 1 name given up, 0 folders skipped"_s
            << QStringList{u"\"_bad.mp3\""_s, QDir::toNativeSeparators(path(u"flat"_s)),
                           u"the import ended at this file"_s};
        QTest::newRow("names that fail without asking")
            << u"quiet"_s << 1
            << u"2 songs and 3 albums written, 2 names given up, 2 folders skipped"_s
            << QStringList{skipped("quiet/X", "Invalid file name \"]A[ B.mp3\""),
                           skipped("quiet/Y", "Invalid file name \"[B].mp3\"")};
        // A hidden folder is reported and counted, but it is no failure.
        QTest::newRow("names not in UTF-8, a hidden folder")
            << u"legacy"_s << 0
            << u"2 songs and 1 album written, 0 names given up, 1 folder skipped, 2 names read "
               u"as Windows-1252, "_s
            << QStringList{u"plinkard-catalog: skipped the folder \"%1\" and the folders below "
                           u"it: it is hidden (its name starts with \".\").\n"_s.arg(
                               QDir::toNativeSeparators(path(u"legacy/.hidden"_s)))};
        // The folder named as the listing shows it leads to its entry.
        QTest::newRow("a folder named in its Windows-1252 reading")
            << u"legacy/Caf\u00e9"_s << 0
            << u"1 song and 0 albums written, 0 names given up, 0 folders skipped, "_s
            << QStringList{};
    }
    // Standard input is not a terminal: a name that does not fit is given up
    // without asking. Every name given up is reported and counted, every skipped folder has
    // its line, and the status is 1 when anything was not recorded.
    void import() {
        QFETCH(QString, folder);
        QFETCH(int, status);
        QFETCH(QString, summary);
        QFETCH(QStringList, reported);
        const QString catalog =
            newCatalog(u"import-%1.mdb"_s.arg(QString(folder).replace(u'/', u'-')));
        const Run r = runTool(
            {u"import"_s, u"--cd"_s, u"Disc 1"_s, u"--catalog"_s, catalog, folder}, m_dir.path());
        QCOMPARE(r.status, status);
        QVERIFY2(r.out.startsWith(summary), qPrintable(r.out));
        QCOMPARE(r.out.count(u'\n'), 1);
        for (const QString& text : reported)
            QVERIFY2(r.err.contains(text), qPrintable(r.err));
    }

    // A folder argument in the bytes it has on disk, not UTF-8 (as a shell
    // completes it), keeps every byte and is imported.
    void folderArgumentNotInUtf8() {
        const QString catalog = newCatalog(u"raw-argument.mdb"_s);
        const Run r = runProgram(
            u"/bin/sh"_s,
            {u"-c"_s,
             u"exec \"$0\" import --cd Raw --catalog \"$1\" \"$(printf 'legacy/Caf\\351')\""_s,
             QStringLiteral(PLINKARD_CATALOG_EXE), catalog},
            m_dir.path());
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QVERIFY2(r.out.startsWith(u"1 song and 0 albums written"_s), qPrintable(r.out));
    }

    // The summary counts this import's rows only, though another program
    // writes to the catalogue while the import waits at its prompt.
    void importCountsItsOwnRows() {
        const QString script = QStandardPaths::findExecutable(u"script"_s);
        if (script.isEmpty())
            QSKIP("script(1) is not installed");
        const QString catalog = newCatalog(u"concurrent.mdb"_s);
        QProcess p;
        p.setWorkingDirectory(m_dir.path());
        p.start(script, {u"-qec"_s,
                         u"'%1' import --cd X --catalog '%2' top"_s.arg(
                             QStringLiteral(PLINKARD_CATALOG_EXE), catalog),
                         u"/dev/null"_s});
        QByteArray out;
        while (!out.contains("[Bad Name.mp3]: ") && p.waitForReadyRead(20000))
            out += p.readAll();
        QVERIFY2(out.contains("[Bad Name.mp3]: "), out.constData());
        OpenCatalogFile(catalog);
        for (int i = 0; i < 5; ++i)
            CatalogDb.Execute(u"INSERT INTO Song (Song_Name) VALUES ('other')"_s);
        CatalogDb.Execute(u"INSERT INTO Album (Album_Name) VALUES ('other')"_s);
        CatalogDb.Close();
        p.write("\n");
        p.closeWriteChannel();
        QVERIFY(p.waitForFinished(60000));
        out += p.readAll();
        QVERIFY2(out.contains("4 songs and 3 albums written, 1 name given up, 1 folder skipped"),
                 out.constData());
        OpenCatalogFile(catalog);
        QCOMPARE(CatalogDb.OpenRecordset(u"SELECT COUNT(*) FROM Song"_s).Fields(0).toInt(), 9);
        CatalogDb.Close();
    }

    // SIGINT and SIGTERM stop the import at the next file: what was recorded
    // is committed and counted, and the summary says it was interrupted.
    void importInterrupted_data() {
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("status");
        QTest::newRow("SIGINT") << int(SIGINT) << 130;
        QTest::newRow("SIGTERM") << int(SIGTERM) << 143;
    }
    void importInterrupted() {
        QFETCH(int, signal);
        QFETCH(int, status);
        const QString catalog = newCatalog(u"stopped-%1.mdb"_s.arg(signal));
        // Another program holds the write lock, so the import waits at its
        // first row until the signal has come.
        OpenCatalogFile(catalog);
        CatalogDb.Execute(u"INSERT INTO Album (Album_Name) VALUES ('held')"_s);
        QProcess p;
        p.setWorkingDirectory(m_dir.path());
        p.start(QStringLiteral(PLINKARD_CATALOG_EXE),
                {u"import"_s, u"--cd"_s, u"X"_s, u"--catalog"_s, catalog, u"top"_s});
        QVERIFY(p.waitForStarted());
        QTest::qWait(1500);
        QCOMPARE(p.state(), QProcess::Running);
        ::kill(pid_t(p.processId()), signal);
        QTest::qWait(200);
        CatalogDb.Close(); // commits the held row and frees the lock
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), status);
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        QVERIFY2(out.contains(u"interrupted after"_s), qPrintable(out));
        OpenCatalogFile(catalog);
        const int songs = CatalogDb.OpenRecordset(u"SELECT COUNT(*) FROM Song"_s).Fields(0).toInt();
        CatalogDb.Close();
        QVERIFY2(out.startsWith(u"%1 song"_s.arg(songs)), qPrintable(out));
        QVERIFY(songs < 4);
    }

    // An import that runs out of disk fails, and its summary counts exactly
    // the songs and albums the file holds after the last commit that
    // succeeded: none of a commit that failed.
    void importOntoFullDisk() {
        if (!canMount())
            QSKIP("a small file system needs root with the capability to mount");
        QTemporaryDir small;
        const QByteArray mountPoint = QFile::encodeName(small.path());
        QVERIFY(mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=640k") == 0);
        const auto unmount = qScopeGuard([&] { umount(mountPoint.constData()); });
        const QString catalog = createCatalog(small.filePath(u"full.mdb"_s), m_dir.path());
        for (int folder = 0; folder < 16; ++folder)
            for (int song = 0; song < 500; ++song)
                touch(path(u"many/Folder %1/[Artist %2 of a long list] Title %2 that fills the "
                           u"disk.mp3"_s.arg(folder)
                               .arg(song)));
        const Run r = runTool({u"import"_s, u"--catalog"_s, catalog, u"--cd"_s, u"X"_s, u"many"_s},
                              m_dir.path());
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains(u"is full"_s), qPrintable(r.err));
        OpenCatalogFile(catalog);
        const auto count = [](const QString& table) {
            return CatalogDb.OpenRecordset(u"SELECT COUNT(*) FROM "_s + table).Fields(0).toInt();
        };
        const int songs = count(u"Song"_s), albums = count(u"Album"_s);
        CatalogDb.Close();
        QVERIFY(songs < 16 * 500);
        QVERIFY2(
            r.out.startsWith(u"%1 and %2 written"_s.arg(Counted(songs, u"song"_s, u"songs"_s),
                                                        Counted(albums, u"album"_s, u"albums"_s))),
            qPrintable(r.out + r.err));
    }

    // A listing whose spool outgrows a full temporary folder fails, says
    // why and where, and writes no row: never a listing cut short that
    // exits as if it were whole.
    void listOntoFullTemporaryFolder() {
        if (!canMount())
            QSKIP("a small file system needs root with the capability to mount");
        QTemporaryDir small;
        const QByteArray mountPoint = QFile::encodeName(small.path());
        QVERIFY(mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=640k") == 0);
        const auto unmount = qScopeGuard([&] { umount(mountPoint.constData()); });
        const QString catalog = createCatalog(path(u"spooled.mdb"_s), m_dir.path());
        OpenCatalogFile(catalog);
        // More than the spool keeps in memory, and more than the folder holds.
        CatalogDb.Execute(u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE "
                          u"i < 60000) INSERT INTO Song (Artist, Song_Name, CD_Location) SELECT "
                          u"'Artist ' || i, 'A title long enough to fill ' || i, 'CD' FROM n"_s);
        CatalogDb.Close();
        QProcess p;
        p.setWorkingDirectory(m_dir.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"TMPDIR"_s, small.path());
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(PLINKARD_CATALOG_EXE), {u"list"_s, u"--catalog"_s, catalog});
        QVERIFY(p.waitForFinished(60000));
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 1);
        QCOMPARE(p.readAllStandardOutput(), QByteArray());
        QVERIFY2(
            err.contains(u"temporary file in "_s + small.path() + u": No space left on device"_s),
            qPrintable(err));
        QCOMPARE(QDir(small.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 QStringList());
    }

    // A named pipe named like a song is reported and counted, and is no
    // failure: the songs beside it are recorded and the import succeeds.
    void importSystemEntry() {
        touch(path(u"fifo/[A] a.mp3"_s));
        QVERIFY(mkfifo(QFile::encodeName(path(u"fifo/[P] Pipe.mp3"_s)).constData(), 0644) == 0);
        const QString catalog = newCatalog(u"fifo.mdb"_s);
        const Run r = runTool({u"import"_s, u"--catalog"_s, catalog, u"--cd"_s, u"X"_s, u"fifo"_s},
                              m_dir.path());
        QCOMPARE(r.status, 0);
        QVERIFY2(r.out.startsWith(u"1 song and 0 albums written, 0 names given up, 0 folders "
                                  u"skipped, 1 system entry skipped, "_s),
                 qPrintable(r.out));
        QCOMPARE(r.err, u"plinkard-catalog: skipped the file \"[P] Pipe.mp3\" in the folder "
                        u"\"%1\": it is a named pipe (FIFO), not a file.\n"_s.arg(
                            QDir::toNativeSeparators(path(u"fifo"_s))));
    }

    void interactivePrompt_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("listed");
        QTest::addColumn<QString>("folder");
        QTest::newRow("answer fixes the name")
            << QByteArray("[G] Fixed.mp3\n")
            << u"6 songs and 4 albums written, 0 names given up, 0 folders skipped"_s
            << u"G\tFixed\tBlues\t"_s << u"top"_s;
        QTest::newRow("empty line keeps the name")
            << QByteArray("\n")
            << u"4 songs and 3 albums written, 1 name given up, 1 folder skipped"_s << u"A\tOne\t"_s
            << u"top"_s;
        // Ctrl-D gives up the first name; the second prompt is still asked.
        QTest::newRow("Ctrl-D, then an answer")
            << QByteArray("\x04[G] Fixed.mp3\n")
            << u"2 songs and 3 albums written, 1 name given up, 1 folder skipped"_s
            << u"G\tFixed\tB\t"_s << u"two"_s;
    }
    // Standard input is a terminal (through script(1)): the prompt is asked
    // there, with the file name as the default answer.
    void interactivePrompt() {
        QFETCH(QByteArray, input);
        QFETCH(QString, summary);
        QFETCH(QString, listed);
        QFETCH(QString, folder);
        const QString script = QStandardPaths::findExecutable(u"script"_s);
        if (script.isEmpty())
            QSKIP("script(1) is not installed");
        static int runs = 0;
        const QString catalog = newCatalog(u"tty-%1.mdb"_s.arg(++runs));
        const QString command = u"'%1' import --cd X --catalog '%2' %3"_s.arg(
            QStringLiteral(PLINKARD_CATALOG_EXE), catalog, folder);
        const Run r = runProgram(script, {u"-qec"_s, command, u"/dev/null"_s}, m_dir.path(), input);
        QVERIFY2(r.status == (summary.contains(u"0 folders"_s) ? 0 : 1), qPrintable(r.out + r.err));
        QVERIFY2(r.out.contains(u"ERROR in Filename!: Missing \"]\" in filename. Please fix!"_s),
                 qPrintable(r.out));
        QVERIFY2(r.out.contains(folder == u"top"_s ? u"[Bad Name.mp3]: "_s : u"[bad two.mp3]: "_s),
                 qPrintable(r.out));
        QVERIFY2(r.out.contains(summary), qPrintable(r.out));
        const Run list = runTool({u"list"_s, u"--catalog"_s, catalog}, m_dir.path());
        QVERIFY2(list.out.contains(listed), qPrintable(list.out));
    }

    void terminalEscapes_data() {
        QTest::addColumn<bool>("terminal");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("shown");
        const QString hostile = u"\x1b]0;OWNED\x07\x7f\u009b2J\tX\\"_s;
        const QStringList list{u"list"_s, u"--catalog"_s, u"hostile.mdb"_s};
        // A pipe gets the documented escapes only, every other character
        // as it is.
        QTest::newRow("list to a pipe")
            << false << list << u"\x1b]0;OWNED\x07\x7f\u009b2J\\tX\\\\\tT\t"_s;
        QTest::newRow("list to a terminal")
            << true << list << u"\\x1B]0;OWNED\\x07\\x7F\\u009B2J\\tX\\\\\tT\t"_s;
        QTest::newRow("csv to a terminal")
            << true << QStringList{u"list"_s, u"--csv"_s, u"--catalog"_s, u"hostile.mdb"_s}
            << u"\\x1B]0;OWNED\\x07\\x7F\\u009B2J\\x09X\\,T,"_s;
        QTest::newRow("message to a terminal")
            << true << QStringList{u"import"_s, u"--cd"_s, u"X"_s, hostile}
            << u"Cannot import \"\\x1B]0;OWNED\\x07\\x7F\\u009B2J\tX\\\": it is not a folder."_s;
    }
    // Control characters in values and messages reach a terminal escaped, so
    // a file name cannot retitle or clear it.
    void terminalEscapes() {
        QFETCH(bool, terminal);
        QFETCH(QStringList, args);
        QFETCH(QString, shown);
        if (!QFile::exists(path(u"hostile.mdb"_s))) {
            OpenCatalogFile(newCatalog(u"hostile.mdb"_s));
            CatalogDb.Execute(u"INSERT INTO Song (Artist, Song_Name) VALUES (?, 'T')"_s,
                              {u"\x1b]0;OWNED\x07\x7f\u009b2J\tX\\"_s});
            CatalogDb.Close();
        }
        Run r;
        if (terminal) {
            const QString script = QStandardPaths::findExecutable(u"script"_s);
            if (script.isEmpty())
                QSKIP("script(1) is not installed");
            QString command = u"'%1'"_s.arg(QStringLiteral(PLINKARD_CATALOG_EXE));
            for (const QString& a : args)
                command += u" '"_s + a + u'\'';
            r = runProgram(script, {u"-qec"_s, command, u"/dev/null"_s}, m_dir.path());
            QVERIFY2(!r.out.contains(u'\x1b') && !r.out.contains(u'\u009b') &&
                         !r.out.contains(u'\x07'),
                     qPrintable(r.out));
        } else {
            r = runTool(args, m_dir.path());
        }
        QVERIFY2((r.out + r.err).contains(shown), qPrintable(r.out + r.err));
    }

    void listAndSearch_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("expected");
        const QString one = u"A\tOne\t \tDisc 1\t\n"_s;
        const QString four = u"D\tFour, \"x\"\tRock\tDisc 1\t\n"_s;
        const QString lineBreak = u"E\tLine\\nBreak\tRock\tDisc 1\t\n"_s;
        const QString ete = u"F\tÉté\tZed\tDisc 1\t\n"_s;
        const QString header = u"Artist,Song,Album,CD,File Size\r\n"_s;
        QTest::newRow("list") << QStringList{u"list"_s} << one + four + lineBreak + ete;
        QTest::newRow("list csv")
            << QStringList{u"list"_s, u"--csv"_s}
            << header + u"A,One, ,Disc 1,\r\nD,\"Four, \"\"x\"\"\",Rock,Disc 1,\r\n"
                        u"E,\"Line\nBreak\",Rock,Disc 1,\r\nF,Été,Zed,Disc 1,\r\n"_s;
        QTest::newRow("artist") << QStringList{u"search"_s, u"--artist"_s, u"a"_s} << one;
        QTest::newRow("song, other letter case")
            << QStringList{u"search"_s, u"--song"_s, u"ÉTÉ"_s} << ete;
        QTest::newRow("album") << QStringList{u"search"_s, u"--album"_s, u"ock"_s}
                               << four + lineBreak;
        QTest::newRow("cd") << QStringList{u"search"_s, u"--cd"_s, u"disc"_s}
                            << one + four + lineBreak + ete;
        QTest::newRow("song with a quote, csv")
            << QStringList{u"search"_s, u"--song"_s, u"\"x\""_s, u"--csv"_s}
            << header + u"D,\"Four, \"\"x\"\"\",Rock,Disc 1,\r\n"_s;
    }
    void listAndSearch() {
        QFETCH(QStringList, args);
        QFETCH(QString, expected);
        const Run r = runTool(args + QStringList{u"--catalog"_s, m_catalog}, m_dir.path());
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QCOMPARE(r.out, expected);
        QCOMPARE(r.err, QString());
    }

    void fields_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("expected"); // DIR: the test's folder
        QTest::newRow("tsv: path and folder")
            << QStringList{u"list"_s, u"--fields"_s, u"artist,path,folder"_s}
            << u"A\t[A] One.mp3\t\nD\tRock/[D] Four, \"x\".mp3\tRock\n"
               u"E\tRock/[E] Line\\nBreak.mp3\tRock\nF\tZed/[F] Été.mp3\tZed\n"_s;
        QTest::newRow("csv: the order given, the file now")
            << QStringList{u"search"_s, u"--artist"_s, u"f"_s,
                           u"--csv"_s,  u"--fields"_s, u"file,size,song,cd,album"_s}
            << u"File,File Size,Song,CD,Album\r\nDIR/top/Zed/[F] Été.mp3,,Été,Disc 1,Zed\r\n"_s;
        QTest::newRow("csv: every header")
            << QStringList{u"search"_s,   u"--artist"_s,
                           u"f"_s,        u"--csv"_s,
                           u"--fields"_s, u"artist,song,album,cd,size,path,folder,file"_s}
            << u"Artist,Song,Album,CD,File Size,Path,Folder,File\r\n"
               u"F,Été,Zed,Disc 1,,Zed/[F] Été.mp3,Zed,DIR/top/Zed/[F] Été.mp3\r\n"_s;
        QTest::newRow("cds: details")
            << QStringList{u"cds"_s, u"--fields"_s, u"songs,cd,folder,notes"_s}
            << u"4\tDisc 1\tDIR/top\t\n"_s;
        QTest::newRow("cds: csv headers")
            << QStringList{u"cds"_s, u"--csv"_s, u"--fields"_s,
                           u"cd,songs,albums,size,imported,folder,label,uuid,capacity,free,notes,"
                           u"location"_s}
            << u"CD,Songs,Albums,File Size,Imported,Folder,Label,UUID,Capacity,Free,Notes,"
               u"Location\r\n"_s;
    }
    // --fields chooses the columns and their order; the song's folder is its
    // Path without the file name, its File the folder imported joined with
    // the Path.
    void fields() {
        QFETCH(QStringList, args);
        QFETCH(QString, expected);
        const Run r = runTool(args + QStringList{u"--catalog"_s, m_catalog}, m_dir.path());
        QVERIFY2(r.status == 0, qPrintable(r.err));
        const QString out = QString(r.out).replace(m_dir.path(), u"DIR"_s);
        if (expected.endsWith(u"Location\r\n"_s)) // the header, then machine-made values
            QVERIFY2(out.startsWith(expected) && out.count(u"\r\n"_s) == 2, qPrintable(out));
        else
            QCOMPARE(out, expected);
    }

    // Notes and Location take any text, and every format gives it back.
    void editCdRoundTrip() {
        const QString catalog = path(u"edit.mdb"_s);
        QFile::remove(catalog);
        QVERIFY(QFile::copy(m_catalog, catalog));
        const QString notes = u"Box \"B\", row 2\nnext\ttab \\ '; DROP TABLE Song; --"_s;
        const QString location = u"Cellar\r\n\u00e9t\u00e9 \U0001F4BF"_s;
        Run r = runTool({u"edit-cd"_s, u"Disc 1"_s, u"--notes"_s, notes, u"--location"_s, location,
                         u"--catalog"_s, catalog},
                        m_dir.path());
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QCOMPARE(r.out, u"The CD \"Disc 1\": set its notes and set its location.\n"_s);

        r = runTool({u"cds"_s, u"--json"_s, u"--catalog"_s, catalog}, m_dir.path());
        const QJsonObject object = QJsonDocument::fromJson(r.out.toUtf8()).object();
        QCOMPARE(object[u"Notes"_s].toString(), notes);
        QCOMPARE(object[u"Location"_s].toString(), location);
        r = runTool(
            {u"cds"_s, u"--csv"_s, u"--fields"_s, u"notes,location"_s, u"--catalog"_s, catalog},
            m_dir.path());
        const auto quoted = [](QString t) { return u'"' + t.replace(u'"', u"\"\""_s) + u'"'; };
        QCOMPARE(r.out,
                 u"Notes,Location\r\n"_s + quoted(notes) + u',' + quoted(location) + u"\r\n"_s);
        r = runTool({u"cds"_s, u"--fields"_s, u"location,notes"_s, u"--catalog"_s, catalog},
                    m_dir.path());
        QCOMPARE(r.out, u"Cellar\\r\\n\u00e9t\u00e9 \U0001F4BF\t"
                        u"Box \"B\", row 2\\nnext\\ttab \\\\ '; DROP TABLE Song; --\n"_s);

        // An empty text clears it; the other stays.
        r = runTool({u"edit-cd"_s, u"Disc 1"_s, u"--notes"_s, QString(), u"--catalog"_s, catalog},
                    m_dir.path());
        QCOMPARE(r.out, u"The CD \"Disc 1\": cleared its notes.\n"_s);
        r = runTool({u"cds"_s, u"--json"_s, u"--catalog"_s, catalog}, m_dir.path());
        const QJsonObject cleared = QJsonDocument::fromJson(r.out.toUtf8()).object();
        QVERIFY(cleared[u"Notes"_s].isNull());
        QCOMPARE(cleared[u"Location"_s].toString(), location);
    }

    // locate: the folder where it is; a CD recorded before details were
    // kept, and one whose folder has gone, are not reachable.
    void locate() {
        Run r =
            runTool({u"locate"_s, u"--cd"_s, u"Disc 1"_s, u"--catalog"_s, m_catalog}, m_dir.path());
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out, path(u"top"_s) + u'\n');

        const QString catalog = path(u"locate.mdb"_s);
        QFile::remove(catalog);
        QVERIFY(QFile::copy(m_catalog, catalog));
        QVERIFY(outsideExec(catalog, "INSERT INTO Song (Song_Name, Artist, CD_Location) VALUES "
                                     "('Old', 'A', 'Old CD');"
                                     "UPDATE CD_Details SET Folder = Folder || '-moved';"));
        r = runTool({u"locate"_s, u"--cd"_s, u"Old CD"_s, u"--catalog"_s, catalog}, m_dir.path());
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains(u"recorded before"_s), qPrintable(r.err));
        r = runTool({u"locate"_s, u"--cd"_s, u"Disc 1"_s, u"--catalog"_s, catalog}, m_dir.path());
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains(u"not reachable now"_s) && r.err.contains(u"top-moved"_s),
                 qPrintable(r.err));
        // Its songs get no File, and keep their Path.
        r = runTool({u"list"_s, u"--json"_s, u"--catalog"_s, catalog}, m_dir.path());
        const QJsonObject first =
            QJsonDocument::fromJson(r.out.section(u'\n', 0, 0).toUtf8()).object();
        QCOMPARE(first[u"Path"_s].toString(), u"[A] One.mp3"_s);
        QVERIFY(first[u"File"_s].isNull());
        const QJsonObject old =
            QJsonDocument::fromJson(r.out.section(u'\n', -2, -2).toUtf8()).object();
        QVERIFY(old[u"Path"_s].isNull());
    }

    // For real: a labelled ext4 image, loop-mounted, imported, unmounted and
    // mounted somewhere else; locate and each File follow it there.
    void loopMountedVolume() {
        if (geteuid() != 0)
            QSKIP("loop-mounting a file-system image needs root");
        const QString mkfs =
            QStandardPaths::findExecutable(u"mkfs.ext4"_s, {u"/usr/sbin"_s, u"/sbin"_s});
        if (mkfs.isEmpty())
            QSKIP("mkfs.ext4 (e2fsprogs) is not installed");
        const auto run = [](const QString& program, const QStringList& args) {
            QProcess p;
            p.start(program, args);
            p.waitForFinished(60000);
            return std::pair{p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0,
                             QString::fromLocal8Bit(p.readAllStandardError())};
        };
        QTemporaryDir work;
        const QString image = work.filePath(u"stick.img"_s);
        const QString first = work.filePath(u"first"_s), second = work.filePath(u"second"_s);
        QVERIFY(QDir().mkpath(first) && QDir().mkpath(second));
        {
            QFile f(image);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.resize(8 << 20));
        }
        const auto made = run(mkfs, {u"-q"_s, u"-F"_s, u"-L"_s, u"PLK-LOOP"_s, image});
        QVERIFY2(made.first, qPrintable(made.second));
        const auto unmount = qScopeGuard([&] {
            run(u"umount"_s, {first});
            run(u"umount"_s, {second});
        });
        const auto mounted = run(u"mount"_s, {u"-o"_s, u"loop"_s, image, first});
        if (!mounted.first)
            QSKIP(qPrintable(u"this machine cannot loop-mount the image: "_s + mounted.second));
        touch(first + u"/Music/Sub/[A] B.mp3"_s);
        const QString catalog = createCatalog(work.filePath(u"stick.mdb"_s), work.path());
        Run r = runTool(
            {u"import"_s, u"--cd"_s, u"Stick"_s, first + u"/Music"_s, u"--catalog"_s, catalog},
            work.path());
        QVERIFY2(r.status == 0, qPrintable(r.err));
        r = runTool({u"cds"_s, u"--json"_s, u"--catalog"_s, catalog}, work.path());
        const QJsonObject cd = QJsonDocument::fromJson(r.out.toUtf8()).object();
        QCOMPARE(cd[u"Label"_s].toString(), u"PLK-LOOP"_s);
        QVERIFY2(!cd[u"UUID"_s].toString().isEmpty(), qPrintable(r.out));
        QCOMPARE(cd[u"Folder"_s].toString(), first + u"/Music"_s);

        QVERIFY(run(u"umount"_s, {first}).first);
        r = runTool({u"locate"_s, u"--cd"_s, u"Stick"_s, u"--catalog"_s, catalog}, work.path());
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains(u"\"PLK-LOOP\""_s), qPrintable(r.err));

        const auto again = run(u"mount"_s, {u"-o"_s, u"loop"_s, image, second});
        QVERIFY2(again.first, qPrintable(again.second));
        r = runTool({u"locate"_s, u"--cd"_s, u"Stick"_s, u"--catalog"_s, catalog}, work.path());
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out, second + u"/Music\n"_s);
        r = runTool({u"list"_s, u"--json"_s, u"--catalog"_s, catalog}, work.path());
        QCOMPARE(QJsonDocument::fromJson(r.out.toUtf8())[u"File"_s].toString(),
                 second + u"/Music/Sub/[A] B.mp3"_s);
    }

    // TSV to a pipe, written from the stored UTF-8: the escapes, a text that
    // is not valid UTF-8, and each File Size shown as the text of its value.
    void listOddValuesToAPipe() {
        OpenCatalogFile(newCatalog(u"odd.mdb"_s));
        const QString insert =
            u"INSERT INTO Song (Artist, Song_Name, CD_Location, File_size) VALUES "_s;
        for (const char* values :
             {"('a\\b' || char(9) || 'c', 'x' || char(13) || 'y', 'é' || char(10) || 'z', "
              "x'3037')",
              "(CAST(x'61FF' AS TEXT), 'B', 'C', x'393939393939393939393939393939393939')",
              "('A', 'B', 'C', x'39393939393939393939393939393939393939')",
              "('A', 'B', 'C', 'abc')", "('A', 'B', 'C', 1.5)", "('A', 'B', 'C', -3)",
              "('A', 'B', 'C', x'2B35')", "('A', 'B', 'C', NULL)"})
            CatalogDb.Execute(insert + QString::fromUtf8(values));
        CatalogDb.Close();
        const Run r = runTool({u"list"_s, u"--catalog"_s, u"odd.mdb"_s}, m_dir.path());
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QCOMPARE(r.out, u"a\\\\b\\tc\tx\\ry\t \té\\nz\t7\n"
                        u"a\uFFFD\tB\t \tC\t999999999999999999\n"
                        u"A\tB\t \tC\t9999999999999999999\n"
                        u"A\tB\t \tC\tabc\n"
                        u"A\tB\t \tC\t1.5\n"
                        u"A\tB\t \tC\t-3\n"
                        u"A\tB\t \tC\t5\n"
                        u"A\tB\t \tC\t\n"_s);
    }

    void statusCodes_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("shown"); // in the output or the error output
        const auto row = [](const char* tag, QStringList args, int status, QString shown) {
            QTest::newRow(tag) << args << status << shown;
        };
        row("help", {u"--help"_s}, 0, u"Usage:"_s);
        row("command help", {u"search"_s, u"--help"_s}, 0, u"--artist TEXT"_s);
        row("no command", {}, 2, u"Usage:"_s);
        row("unknown command", {u"frobnicate"_s}, 2, u"frobnicate"_s);
        row("unknown option", {u"list"_s, u"--bogus"_s}, 2, u"bogus"_s);
        row("create: two files", {u"create"_s, u"a.mdb"_s, u"b.mdb"_s}, 2, u"Usage:"_s);
        row("import: no --cd", {u"import"_s, u"top"_s}, 2, u"--cd"_s);
        row("import: no folder", {u"import"_s, u"--cd"_s, u"X"_s}, 2, u"FOLDER"_s);
        row("search: no field", {u"search"_s, u"x"_s}, 2, u"--artist"_s);
        row("search: two fields", {u"search"_s, u"--artist"_s, u"a"_s, u"--song"_s, u"b"_s}, 2,
            u"--artist"_s);
        row("list: extra argument", {u"list"_s, u"x"_s}, 2, u"Usage:"_s);
        // A malformed pattern is bad input, shown as typed, whether or not
        // any row is there to match it against.
        row("search: malformed pattern",
            {u"search"_s, u"--artist"_s, u"[x"_s, u"--catalog"_s, u"cat.mdb"_s}, 2,
            u"Malformed pattern \"[x\": \"[\" without a closing \"]\"."_s);
        row("search: malformed pattern, empty catalogue",
            {u"search"_s, u"--album"_s, u"[z-a]"_s, u"--catalog"_s, u"empty.mdb"_s}, 2,
            u"Malformed pattern \"[z-a]\": the range \"z-a\" runs backwards."_s);
        row("default catalogue missing", {u"list"_s}, 1, u"mpeg3.mdb"_s);
        row("catalogue missing", {u"list"_s, u"--catalog"_s, u"missing.mdb"_s}, 1,
            u"missing.mdb"_s);
        row("catalogue not a database", {u"list"_s, u"--catalog"_s, u"junk.mdb"_s}, 1,
            u"junk.mdb"_s);
        row("catalogue is a folder", {u"search"_s, u"--cd"_s, u"x"_s, u"--catalog"_s, u"top"_s}, 1,
            u"top"_s);
        row("import: catalogue missing",
            {u"import"_s, u"--cd"_s, u"X"_s, u"--catalog"_s, u"missing.mdb"_s, u"top"_s}, 1,
            u"missing.mdb"_s);
        row("import: folder missing",
            {u"import"_s, u"--cd"_s, u"X"_s, u"--catalog"_s, u"empty.mdb"_s, u"nowhere"_s}, 1,
            u"nowhere"_s);
        row("no match", {u"search"_s, u"--song"_s, u"Three"_s, u"--catalog"_s, u"cat.mdb"_s}, 1,
            u"Not Matches Found!"_s);
        row("empty catalogue", {u"list"_s, u"--catalog"_s, u"empty.mdb"_s}, 1,
            u"Not Matches Found!"_s);
        row("fields: unknown", {u"list"_s, u"--fields"_s, u"artist,nope"_s}, 2, u"\"nope\""_s);
        row("fields: repeated", {u"list"_s, u"--fields"_s, u"path,cd,path"_s}, 2, u"twice"_s);
        row("fields: empty", {u"list"_s, u"--fields"_s, QString()}, 2, u"empty name"_s);
        row("fields: an empty name", {u"search"_s, u"--cd"_s, u"d"_s, u"--fields"_s, u"cd,,song"_s},
            2, u"empty name"_s);
        row("fields: with --json", {u"list"_s, u"--json"_s, u"--fields"_s, u"artist"_s}, 2,
            u"--json"_s);
        row("fields: twice", {u"list"_s, u"--fields"_s, u"cd"_s, u"--fields"_s, u"song"_s}, 2,
            u"once"_s);
        row("fields: a song's name for cds", {u"cds"_s, u"--fields"_s, u"path"_s}, 2,
            u"\"path\""_s);
        row("edit-cd: nothing to set", {u"edit-cd"_s, u"Disc 1"_s, u"--catalog"_s, u"cat.mdb"_s}, 2,
            u"--notes"_s);
        row("edit-cd: no name", {u"edit-cd"_s, u"--notes"_s, u"x"_s}, 2, u"NAME"_s);
        row("edit-cd: unknown CD",
            {u"edit-cd"_s, u"Nope"_s, u"--notes"_s, u"x"_s, u"--catalog"_s, u"cat.mdb"_s}, 1,
            u"No CD named \"Nope\""_s);
        row("locate: no --cd", {u"locate"_s}, 2, u"--cd"_s);
        row("locate: unknown CD", {u"locate"_s, u"--cd"_s, u"Nope"_s, u"--catalog"_s, u"cat.mdb"_s},
            1, u"No CD named \"Nope\""_s);
    }
    void statusCodes() {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, shown);
        const Run r = runTool(args, m_dir.path());
        QCOMPARE(r.status, status);
        QVERIFY2((r.out + r.err).contains(shown), qPrintable(r.out + r.err));
        if (status != 0)
            QCOMPARE(r.out, QString()); // nothing half-listed
    }

    // Output that cannot be written is a failure of the command, whatever it
    // prints: a script piping to a full disc learns of the loss.
    void unwritableOutput_data() {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("help") << QStringList{u"--help"_s};
        QTest::newRow("version") << QStringList{u"--version"_s};
        QTest::newRow("command help") << QStringList{u"list"_s, u"--help"_s};
        QTest::newRow("list") << QStringList{u"list"_s, u"--catalog"_s, u"cat.mdb"_s};
        QTest::newRow("cds") << QStringList{u"cds"_s, u"--csv"_s, u"--catalog"_s, u"cat.mdb"_s};
    }
    void unwritableOutput() {
        if (!QFileInfo::exists(u"/dev/full"_s))
            QSKIP("no /dev/full here");
        QFETCH(QStringList, args);
        QProcess p;
        p.setWorkingDirectory(m_dir.path());
        p.setStandardOutputFile(u"/dev/full"_s);
        p.start(QStringLiteral(PLINKARD_CATALOG_EXE), args);
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 1);
        QVERIFY2(p.readAllStandardError().contains("Cannot write the output."),
                 qPrintable(args.join(u' ')));
    }

    void check_data() {
        QTest::addColumn<QByteArray>("damage"); // SQL run on a copy of the imported catalogue
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("shown"); // on standard output
        // The file that passes the check once the commands shown have run.
        QTest::addColumn<QString>("mended");
        QTest::newRow("sound") << QByteArray() << 0
                               << QStringList{u"ok: "_s,
                                              u"4 songs, 3 albums, 3 links; the search index "
                                              u"matches them"_s}
                               << u"checked.mdb"_s;
        // The index holds Song_ID values while its definition now says
        // Album_ID: the quick check at open passes, lookups find wrong links.
        QTest::newRow("index disagrees with its table")
            << QByteArray("PRAGMA writable_schema=ON; UPDATE sqlite_master SET sql = 'CREATE "
                          "INDEX Song_With_Album_Song_Index ON Song_With_Album(Album_ID)' WHERE "
                          "name = 'Song_With_Album_Song_Index';")
            << 1 << QStringList{u"missing from index Song_With_Album_Song_Index"_s, u"REINDEX"_s}
            << u"checked.mdb"_s;
        QTest::newRow("link to a missing song")
            << QByteArray("INSERT INTO Song_With_Album VALUES (999, 1), (NULL, 1);") << 1
            << QStringList{u"2 links that name no existing song (Song_ID 999, NULL)"_s,
                           u"DELETE FROM Song_With_Album"_s}
            << u"checked.mdb"_s;
        QTest::newRow("link to a missing album")
            << QByteArray("DELETE FROM Album WHERE Album_Name = 'Rock';") << 1
            << QStringList{u"2 links that name no existing album"_s} << u"checked.mdb"_s;
        QTest::newRow("page of a table overwritten")
            << QByteArray("garbage") << 1 << QStringList{u"is damaged: "_s, u".dump"_s}
            << u"checked.mdb-recovered.mdb"_s;
        // Derived from the tables, the search index is made anew, and that
        // is a finding all the same.
        QTest::newRow("search index damaged")
            << QByteArray("DELETE FROM Search_Text_Song;") << 1
            << QStringList{u"holds 4 rows otherwise than the table Song"_s,
                           u"The search index was made anew."_s}
            << u"checked.mdb"_s;
        // Another program emptied an index table: found by FTS5's check
        // against its content, on the file the check opens only to read.
        QTest::newRow("index emptied")
            << QByteArray("INSERT INTO Search_Index_Song(Search_Index_Song) VALUES "
                          "('delete-all');")
            << 1
            << QStringList{u"Search_Index_Song does not match"_s,
                           u"The search index was made anew."_s}
            << u"checked.mdb"_s;
        // Both found, the link reported, the index mended.
        QTest::newRow("dangling link beside a stale index")
            << QByteArray("INSERT INTO Song_With_Album VALUES (999, 1); DROP TRIGGER "
                          "Search_Index_Song_Update; UPDATE Song SET Artist = 'Zzqq'; CREATE "
                          "TRIGGER Search_Index_Song_Update AFTER UPDATE OF Song_ID, Song_Name, "
                          "Artist, CD_Location ON Song WHEN NOT EXISTS (SELECT 1 FROM "
                          "Search_Triggers_Off) BEGIN INSERT INTO Search_Pending_Song(Song_ID) "
                          "SELECT OLD.Song_ID WHERE NOT EXISTS (SELECT 1 FROM Search_Pending_Song "
                          "WHERE Song_ID = OLD.Song_ID); INSERT INTO Search_Pending_Song(Song_ID) "
                          "SELECT NEW.Song_ID WHERE NOT EXISTS (SELECT 1 FROM Search_Pending_Song "
                          "WHERE Song_ID = NEW.Song_ID); END;")
            << 1
            << QStringList{u"1 link that names no existing song"_s,
                           u"the search index holds 4 rows otherwise than the table Song"_s,
                           u"The search index was made anew."_s}
            << u"checked.mdb"_s;
        QTest::newRow("bulk-write row committed")
            << QByteArray("INSERT INTO Search_Triggers_Off VALUES (1000, 1000);") << 1
            << QStringList{u"Search_Triggers_Off holds a row"_s,
                           u"The search index and the loose search index were made anew."_s}
            << u"checked.mdb"_s;
    }
    // Every finding on standard output with what to do, naming the file as
    // it is named; the file is only read, and the commands shown mend it.
    void check() {
        QFETCH(QByteArray, damage);
        QFETCH(int, status);
        QFETCH(QStringList, shown);
        QFETCH(QString, mended);
        QTemporaryDir work;
        // In a folder whose name holds a placeholder of a message's text.
        const QString folder = work.filePath(u"pct%2dir"_s);
        QVERIFY(QDir().mkpath(folder));
        const QString file = folder + u"/checked.mdb"_s;
        QVERIFY(QFile::copy(m_catalog, file));
        if (damage == "garbage") {
            // Enough songs for a table page of their own, then that page overwritten.
            QVERIFY(outsideExec(file, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                                      "FROM n WHERE i < 2000) INSERT INTO Song (Song_Name) "
                                      "SELECT 'Song ' || i FROM n"));
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadWrite) && f.size() > 8 * 4096);
            QVERIFY(f.seek(f.size() - 2 * 4096));
            QVERIFY(f.write(QByteArray(4096, '\x5a')) == 4096);
        } else if (!damage.isEmpty()) {
            QVERIFY(outsideExec(file, damage));
        }
        const QByteArray before = readAll(file);
        const Run r = runTool({u"check"_s, file}, work.path());
        QCOMPARE(r.status, status);
        for (const QString& text : shown)
            QVERIFY2(r.out.contains(text), qPrintable(r.out + r.err));
        // The file is named as it is named, wherever a line names it.
        QVERIFY2(r.out.contains(u"atalogue \""_s + QDir::toNativeSeparators(file) + u'"'),
                 qPrintable(r.out));
        for (const QString& line : r.out.split(u'\n', Qt::SkipEmptyParts))
            if (line.contains(u"atalogue \""_s))
                QVERIFY2(line.contains(u'"' + QDir::toNativeSeparators(file) + u'"'),
                         qPrintable(line));
        QCOMPARE(r.err, QString());
        const bool madeAnew = r.out.contains(u"made anew."_s);
        if (!madeAnew)
            QCOMPARE(readAll(file), before);

        for (const QString& line : r.out.split(u'\n'))
            if (line.startsWith(u"    "))
                QCOMPARE(runProgram(u"sh"_s, {u"-c"_s, line}, work.path()).status, 0);
        const Run again = runTool({u"check"_s, folder + u'/' + mended}, work.path());
        QVERIFY2(again.status == 0, qPrintable(again.out + again.err));
        if (madeAnew)
            QVERIFY2(again.out.contains(u"ok: "_s), qPrintable(again.out));
    }

    void backup_data() {
        QTest::addColumn<QString>("dest");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("shown");
        QTest::newRow("new file") << u"copy.mdb"_s << 0 << u"Copied the catalogue"_s;
        QTest::newRow("existing file") << u"taken.mdb"_s << 1 << u"already exists"_s;
        QTest::newRow("existing link") << u"link.mdb"_s << 1 << u"already exists"_s;
        QTest::newRow("missing folder") << u"nowhere/copy.mdb"_s << 1 << u"does not exist"_s;
    }
    // The copy is a catalogue of its own, in the rollback journal mode, that
    // lists as the original does; nothing at DEST is ever replaced, and a
    // failed copy leaves nothing behind.
    void backup() {
        QFETCH(QString, dest);
        QFETCH(int, status);
        QFETCH(QString, shown);
        QTemporaryDir work;
        QFile taken(work.filePath(u"taken.mdb"_s));
        QVERIFY(taken.open(QIODevice::WriteOnly) && taken.write("mine\n") == 5);
        taken.close();
        QVERIFY(QFile::link(u"taken.mdb"_s, work.filePath(u"link.mdb"_s)));
        const QStringList before = QDir(work.path()).entryList(QDir::Files | QDir::System);

        const Run r = runTool({u"backup"_s, dest, u"--catalog"_s, m_catalog}, work.path());
        QCOMPARE(r.status, status);
        QVERIFY2((r.out + r.err).contains(shown), qPrintable(r.out + r.err));
        QCOMPARE(readAll(work.filePath(u"taken.mdb"_s)), QByteArray("mine\n"));
        QStringList after = QDir(work.path()).entryList(QDir::Files | QDir::System);
        if (status != 0) {
            QCOMPARE(after, before);
            return;
        }
        after.removeOne(dest);
        QCOMPARE(after, before);
        const QString copy = work.filePath(dest);
        QCOMPARE(readAll(copy).mid(18, 2), QByteArray("\x01\x01")); // no write-ahead log
        const Run checked = runTool({u"check"_s, copy}, work.path());
        QVERIFY2(checked.status == 0, qPrintable(checked.out + checked.err));
        QCOMPARE(runTool({u"list"_s, u"--catalog"_s, copy}, work.path()).out,
                 runTool({u"list"_s, u"--catalog"_s, m_catalog}, work.path()).out);
    }

    // Copies taken again and again while another process imports: the
    // import runs through, waiting for each copy, and every copy is sound
    // and holds one state of the catalogue.
    void backupDuringImport() {
        QTemporaryDir work;
        constexpr int albums = 100, perAlbum = 100;
        for (int a = 0; a < albums; ++a)
            for (int s = 0; s < perAlbum; ++s)
                touch(work.filePath(u"tree/Album %1/[Artist] Song %2.mp3"_s.arg(a).arg(s)));
        const QString catalog = work.filePath(u"mpeg3.mdb"_s);
        QCOMPARE(runTool({u"create"_s, catalog}, work.path()).status, 0);

        QProcess import;
        import.setWorkingDirectory(work.path());
        import.start(QStringLiteral(PLINKARD_CATALOG_EXE),
                     {u"import"_s, u"--cd"_s, u"X"_s, u"--catalog"_s, catalog, u"tree"_s});
        QVERIFY(import.waitForStarted());
        int copies = 0, during = 0;
        while (import.state() != QProcess::NotRunning || copies == 0) {
            const bool running = import.state() != QProcess::NotRunning;
            const QString copy = work.filePath(u"copy-%1.mdb"_s.arg(++copies));
            const Run r = runTool({u"backup"_s, copy, u"--catalog"_s, catalog}, work.path());
            QVERIFY2(r.status == 0, qPrintable(r.err));
            if (running && import.state() != QProcess::NotRunning)
                ++during;
            const Run checked = runTool({u"check"_s, copy}, work.path());
            QVERIFY2(checked.status == 0, qPrintable(checked.out + checked.err));
            // One state: each song recorded so far has its link.
            sqlite3* db = nullptr;
            QCOMPARE(sqlite3_open_v2(QFile::encodeName(copy).constData(), &db, SQLITE_OPEN_READONLY,
                                     nullptr),
                     SQLITE_OK);
            sqlite3_stmt* stmt = nullptr;
            QCOMPARE(sqlite3_prepare_v2(db,
                                        "SELECT (SELECT COUNT(*) FROM Song), (SELECT COUNT(*) "
                                        "FROM Song_With_Album)",
                                        -1, &stmt, nullptr),
                     SQLITE_OK);
            QCOMPARE(sqlite3_step(stmt), SQLITE_ROW);
            const int songs = sqlite3_column_int(stmt, 0), links = sqlite3_column_int(stmt, 1);
            sqlite3_finalize(stmt);
            sqlite3_close(db);
            QVERIFY2(links == songs || links == songs - 1,
                     qPrintable(u"%1 songs, %2 links"_s.arg(songs).arg(links)));
            import.waitForFinished(0);
        }
        QCOMPARE(import.exitStatus(), QProcess::NormalExit);
        QVERIFY2(import.exitCode() == 0, import.readAllStandardError().constData());
        QVERIFY2(import.readAllStandardOutput().startsWith("10000 songs and 100 albums written"),
                 "the import did not record every song");
        QVERIFY2(during > 0, "no copy was taken while the import ran");
        qInfo("%d copies, %d of them while the import ran", copies, during);
    }

    // A listing whose output is not read (a pager waiting for a key) holds
    // no lock on the catalogue: an import runs through meanwhile, and so it
    // does while other processes list and search in a loop.
    void importWhileReading() {
        const QString file = newCatalog(u"busy.mdb"_s);
        {
            sqlite3* db = nullptr;
            QCOMPARE(sqlite3_open(QFile::encodeName(file).constData(), &db), SQLITE_OK);
            // Rows enough to fill a pipe many times over; the rollback
            // journal, in which a reader's lock holds off a writer's commit.
            const int rc = sqlite3_exec(
                db,
                "PRAGMA journal_mode=DELETE; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT "
                "i + 1 FROM n WHERE i < 20000) INSERT INTO Song(Song_Name, Artist, CD_Location) "
                "SELECT 'Title ' || i, 'Artist ' || i, 'Disc' FROM n;",
                nullptr, nullptr, nullptr);
            sqlite3_close(db);
            QCOMPARE(rc, SQLITE_OK);
        }
        for (int i = 0; i < 300; ++i)
            touch(path(u"busy/Album %1/[Busy] Song %2.mp3"_s.arg(i / 12).arg(i)));

        const QString tool = QStringLiteral(PLINKARD_CATALOG_EXE);
        // The listing's reader waits longer than the busy timeout before it
        // reads a byte.
        QProcess blocked;
        blocked.start(u"sh"_s,
                      {u"-c"_s, u"\"$0\" list --catalog \"$1\" | (sleep 7; wc -l)"_s, tool, file});
        // Readers one after another until the import has ended (the file
        // "done" says so), so that some always overlap it.
        const QString done = path(u"done"_s);
        QProcess loop;
        loop.start(u"sh"_s, {u"-c"_s,
                             u"while [ ! -e \"$2\" ]; do \"$0\" list --catalog \"$1\" "
                             u">/dev/null; \"$0\" search --artist 'Artist 1' --catalog \"$1\" "
                             u">/dev/null || exit 1; done"_s,
                             tool, file, done});
        QVERIFY(blocked.waitForStarted() && loop.waitForStarted());
        const auto stop = qScopeGuard([&] {
            // Only on a failure are they still running.
            for (QProcess* p : {&blocked, &loop}) {
                p->kill();
                p->waitForFinished();
            }
        });
        QTest::qWait(500); // the listing has filled its pipe by now

        QElapsedTimer clock;
        clock.start();
        const Run import = runTool(
            {u"import"_s, u"--cd"_s, u"Busy"_s, u"--catalog"_s, file, u"busy"_s}, m_dir.path());
        QVERIFY2(import.status == 0, qPrintable(import.err));
        QVERIFY2(clock.elapsed() < 4000, qPrintable(QString::number(clock.elapsed())));
        touch(done);

        QVERIFY(loop.state() == QProcess::NotRunning || loop.waitForFinished(60000));
        QVERIFY2(loop.exitCode() == 0, loop.readAllStandardError().constData());
        QVERIFY(blocked.state() == QProcess::NotRunning || blocked.waitForFinished(60000));
        QVERIFY2(blocked.exitCode() == 0, blocked.readAllStandardError().constData());
        // Rows imported between two of its chunks may show: never fewer
        // than were there, never a row twice.
        const int lines = QString::fromUtf8(blocked.readAllStandardOutput()).trimmed().toInt();
        QVERIFY2(lines >= 20000 && lines <= 20300, qPrintable(QString::number(lines)));
    }
};

QTEST_GUILESS_MAIN(TestCli)
#include "test_cli.moc"
