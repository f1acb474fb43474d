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

inline void touch(const QString& path) {
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
}

} // namespace plinkard::test
