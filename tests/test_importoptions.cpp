// The import's options on the command line, end to end: --odd-names, --ext
// and --sizes, what they refuse, what the summary counts and what list and
// cds then show.

#include "clirun.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace plinkard::test;
using namespace Qt::Literals::StringLiterals;

class TestImportOptions : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QString path(const QString& name) const { return m_dir.filePath(name); }

    QString newCatalog(const QString& name) { return createCatalog(path(name), m_dir.path()); }

    static void write(const QString& file, qsizetype bytes) {
        touch(file);
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(QByteArray(bytes, 'x')), bytes);
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        write(path(u"tree/[A] Fits.mp3"_s), 1000);
        write(path(u"tree/Sub/01 Track.mp3"_s), 10);
        write(path(u"tree/Sub/Band - Song.flac"_s), 4'200'000);
        write(path(u"tree/Sub/[B] Two.OGG"_s), 0);
        write(path(u"tree/Sub/[C] Three.mp3"_s), 2048);
    }

    void refused_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("reason");
        QTest::newRow("unknown policy")
            << QStringList{u"--odd-names=maybe"_s}
            << u"--odd-names takes one of ask, skip-folder, skip-file, keep, dash, tags, not "
               u"\"maybe\"."_s;
        QTest::newRow("ask without a terminal")
            << QStringList{u"--odd-names=ask"_s} << u"standard input is not one"_s;
        QTest::newRow("two policies")
            << QStringList{u"--odd-names=keep"_s, u"--odd-names"_s, u"dash"_s}
            << u"import takes one --odd-names POLICY."_s;
        QTest::newRow("unknown extension")
            << QStringList{u"--ext"_s, u"mp3,wav"_s}
            << u"--ext takes extensions from mp3,ogg,flac,m4a,opus, separated by commas, not "
               u"\"wav\"."_s;
        QTest::newRow("empty extension") << QStringList{u"--ext=mp3,,ogg"_s} << u"not \"\"."_s;
    }
    // A usage error, before the catalogue is opened: nothing is written.
    void refused() {
        QFETCH(QStringList, options);
        QFETCH(QString, reason);
        const QString catalog = newCatalog(u"refused.mdb"_s);
        const QByteArray before = [&] {
            QFile f(catalog);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        const Run r = runTool(QStringList{u"import"_s, u"--cd"_s, u"D"_s, u"--catalog"_s, catalog} +
                                  options + QStringList{u"tree"_s},
                              m_dir.path());
        QCOMPARE(r.status, 2);
        QVERIFY2(r.err.contains(reason), qPrintable(r.err));
        QFile f(catalog);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
        QFile::remove(catalog);
    }

    void import_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("reported");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QString>("cds");
        QTest::newRow("no option: mp3 alone, the rest of the folder given up")
            << QStringList() << 1
            << u"1 song and 1 album written, 1 name given up, 1 folder skipped, "_s
            << u"--odd-names=skip-file skips such a file alone"_s
            << QStringList{u"A\tFits\t \tD\t"_s} << u"D\t1\t0\t\n"_s;
        QTest::newRow("skip-file")
            << QStringList{u"--odd-names=skip-file"_s} << 1
            << u"2 songs and 1 album written, 0 names given up, 0 folders "
               u"skipped, names that did not fit: 0 kept, 0 split at a "
               u"dash, 0 read from tags, 1 skipped, "_s
            << u"plinkard-catalog: skipped the file \"01 Track.mp3\" in the "
               u"folder \"%1\": Invalid file name \"01 Track.mp3\": it has "
               u"no \"[\" before the artist."_s.arg(QDir::toNativeSeparators(path(u"tree/Sub"_s)))
            << QStringList{u"A\tFits\t \tD\t"_s, u"C\tThree\tSub\tD\t"_s} << u"D\t2\t1\t\n"_s;
        QTest::newRow("dash, other extensions, sizes")
            << QStringList{u"--odd-names=dash"_s, u"--ext"_s, u"MP3,flac"_s, u"--ext=ogg"_s,
                           u"--sizes"_s}
            << 0
            << u"5 songs and 1 album written, 0 names given up, 0 folders skipped, names that "
               u"did not fit: 1 kept, 1 split at a dash, 0 read from tags, 0 skipped, "_s
            << QString()
            << QStringList{u"A\tFits\t \tD\t1000"_s, u"\t01 Track\tSub\tD\t10"_s,
                           u"Band\tSong\tSub\tD\t4200000"_s, u"B\tTwo\tSub\tD\t0"_s,
                           u"C\tThree\tSub\tD\t2048"_s}
            << u"D\t5\t1\t4203058\n"_s;
    }
    void import() {
        QFETCH(QStringList, options);
        QFETCH(int, status);
        QFETCH(QString, summary);
        QFETCH(QString, reported);
        QFETCH(QStringList, listed);
        QFETCH(QString, cds);
        static int runs = 0;
        const QString catalog = newCatalog(u"import-%1.mdb"_s.arg(++runs));
        const Run r = runTool(QStringList{u"import"_s, u"--cd"_s, u"D"_s, u"--catalog"_s, catalog} +
                                  options + QStringList{u"tree"_s},
                              m_dir.path());
        QCOMPARE(r.status, status);
        QVERIFY2(r.out.startsWith(summary), qPrintable(r.out));
        QVERIFY2(r.err.contains(reported), qPrintable(r.err));
        const Run list = runTool({u"list"_s, u"--catalog"_s, catalog}, m_dir.path());
        QCOMPARE(list.status, 0);
        QCOMPARE(list.out.split(u'\n', Qt::SkipEmptyParts), listed);
        const Run summed = runTool({u"cds"_s, u"--catalog"_s, catalog}, m_dir.path());
        QCOMPARE(summed.out, cds);
        // JSON gives a size as a number, and no size as null.
        const Run json = runTool({u"list"_s, u"--json"_s, u"--catalog"_s, catalog}, m_dir.path());
        const QStringList objects = json.out.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(objects.size(), listed.size());
        for (qsizetype i = 0; i < objects.size(); ++i) {
            const QJsonValue size =
                QJsonDocument::fromJson(objects[i].toUtf8()).object().value(u"File Size"_s);
            const QString bytes = listed[i].section(u'\t', 4);
            QVERIFY2(bytes.isEmpty() ? size.isNull()
                                     : size.isDouble() && size.toInteger() == bytes.toLongLong(),
                     qPrintable(objects[i]));
        }
    }
};

QTEST_GUILESS_MAIN(TestImportOptions)
#include "test_importoptions.moc"
