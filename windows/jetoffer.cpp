#include "jetoffer.h"

#include "error.h"
#include "guard.h"
#include "jetfile.h"
#include "prompts.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QProcess>

using namespace Qt::Literals::StringLiterals;

namespace plinkard {

namespace {

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// The tool's message: its lines from the first one it wrote itself (the Jet
// reader's own warnings come before).
QString toolMessage(const QString& err) {
    const QString prefix = u"plinkard-catalog: "_s;
    const qsizetype at = err.startsWith(prefix) ? 0 : err.indexOf(u'\n' + prefix);
    if (at < 0)
        return err.trimmed();
    return err.mid(at < 0 ? 0 : at + (at > 0 ? 1 : 0) + prefix.size()).trimmed();
}

// Runs plinkard-catalog convert with args; returns what it wrote.
QString runConvert(const QStringList& args, const QString& jetFile) {
    const QString tool = QCoreApplication::applicationDirPath() + u"/plinkard-catalog"_s;
    if (!QFileInfo(tool).isExecutable())
        throw Error(u"Cannot convert \"%1\": the program that converts it, \"%2\", is not "
                    u"there. It comes with Plinkard; reinstall Plinkard, or run "
                    u"\"plinkard-catalog convert\" on the file yourself."_s.arg(native(jetFile),
                                                                                native(tool)));
    QProcess process;
    process.setProgram(tool);
    process.setArguments(QStringList{u"convert"_s} + args);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    {
        // The windows paint while it runs; nothing the user does is taken.
        WaitCursor wait;
        process.start();
        if (process.waitForStarted())
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        process.waitForFinished();
    }
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    const QString err = QString::fromUtf8(process.readAllStandardError());
    if (process.exitStatus() != QProcess::NormalExit || process.error() == QProcess::FailedToStart)
        throw Error(u"Cannot convert \"%1\": the conversion stopped without finishing (%2), "
                    u"most likely on damage in the file. Nothing was changed."_s.arg(
                        native(jetFile), process.errorString()));
    if (process.exitCode() != 0)
        throw Error(toolMessage(err));
    return out.trimmed();
}

} // namespace

JetOfferResult OfferJetConversion(QWidget* parent, const QString& fileName,
                                  const QString& rejectLabel) {
    const JetKind kind = JetFileKind(fileName);
    if (kind != JetKind::Jet3 && kind != JetKind::Jet4)
        return {}; // an ACE file is refused by the open, saying what it is
    const QFileInfo info(fileName);
    const QString kept = KeptJetFileName(info.absoluteFilePath());
    const bool keptTaken = QFileInfo::exists(kept) || QFileInfo(kept).isSymLink();
    const bool writable = QFileInfo(info.absolutePath()).isWritable();
    QString text =
        u"\"%1\" is a catalogue of the first version of Plinkard (a Jet %2 "
        u"database), which this version cannot open as it is."_s.arg(
            native(info.absoluteFilePath()), QString::number(kind == JetKind::Jet3 ? 3 : 4));
    const bool inPlace = writable && !keptTaken && !info.isSymLink();
    if (inPlace) {
        text += u"\n\nConvert copies every song, album and album link into a catalogue of this "
                u"version under the same name, and keeps the old file beside it as \"%1\"."_s.arg(
                    QFileInfo(kept).fileName());
    } else {
        text +=
            !writable ? u"\n\nIts folder cannot be written, so it cannot be converted where "
                        u"it is."_s
            : keptTaken
                ? u"\n\nThe name the old file would be kept under, \"%1\", is "
                  u"taken, so it cannot be converted where it is."_s.arg(QFileInfo(kept).fileName())
                : u"\n\nIt is a symbolic link, so it is not converted where it is."_s;
        text += u" Convert To… writes a catalogue of this version to a new file you choose, "
                u"and leaves the old file as it is."_s;
    }
    const QString accept = inPlace ? u"Convert"_s : u"Convert To…"_s;
    if (!Question(text, accept, rejectLabel))
        return {JetOfferResult::Declined, {}};
    QString target;
    if (!inPlace) {
        // Beside the old file where that folder can be written, else in the
        // home folder; a name that is free there.
        const QString start = writable ? info.absolutePath() : QDir::homePath();
        QString suggested = start + u"/mpeg3.mdb"_s;
        for (int i = 2; QFileInfo::exists(suggested) || QFileInfo(suggested).isSymLink(); ++i)
            suggested = start + u"/mpeg3-%1.mdb"_s.arg(i);
        QFileDialog dialog(parent, u"Convert To"_s, suggested,
                           u"Catalogues (*.mdb);;All files (*)"_s);
        dialog.setObjectName(u"ConvertToDialog"_s);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(u"mdb"_s);
        // An existing file is refused by the conversion with its own message.
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return {JetOfferResult::Declined, {}};
        target = dialog.selectedFiles().first();
    }
    const QString summary =
        runConvert(target.isEmpty() ? QStringList{info.absoluteFilePath()}
                                    : QStringList{info.absoluteFilePath(), target},
                   info.absoluteFilePath());
    MsgBox(summary);
    return {JetOfferResult::Converted, target.isEmpty() ? info.absoluteFilePath() : target};
}

} // namespace plinkard
