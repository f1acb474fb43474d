// Running plinkard-catalog in a child process for end-to-end tests.
#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>

#include <functional>

namespace plinkard::test {

struct Run {
    int status = -1; // -1: crashed or hung
    QString out, err;
};

// Runs program in workDir with input on its standard input; setUp, when
// given, runs in the child before the program starts (to change its user).
inline Run runProgram(const QString& program, const QStringList& args, const QString& workDir,
                      const QByteArray& input = {}, std::function<void()> setUp = {}) {
    QProcess p;
    p.setWorkingDirectory(workDir);
    if (setUp)
        p.setChildProcessModifier(setUp);
    p.start(program, args);
    Run r;
    if (!p.waitForStarted())
        return r;
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(120000))
        p.kill();
    p.waitForFinished();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    if (p.exitStatus() == QProcess::NormalExit)
        r.status = p.exitCode();
    return r;
}

inline Run runTool(const QStringList& args, const QString& workDir, const QByteArray& input = {},
                   std::function<void()> setUp = {}) {
    return runProgram(QStringLiteral(PLINKARD_CATALOG_EXE), args, workDir, input, std::move(setUp));
}

// Creates the catalogue file with the tool, as a user would, in workDir;
// returns file. A failure is said on the test's output, and the test then
// fails where it uses the file.
inline QString createCatalog(const QString& file, const QString& workDir) {
    const Run r = runTool({QStringLiteral("create"), file}, workDir);
    if (r.status != 0)
        qWarning() << "create failed:" << r.err;
    return file;
}

inline void touch(const QString& path) {
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
}

} // namespace plinkard::test
