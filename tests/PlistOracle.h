#pragma once

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

// python3's plistlib as an independent reader of property-list files: loads the file and prints
// its dictionary as JSON, with <data> as {"data": base64} and <date> as {"date": ISO text, UTC}.
namespace PlistOracle {

inline QString python()
{
    const QString system = QStringLiteral("/usr/bin/python3");
    if (QFile::exists(system))
        return system;
    return QStandardPaths::findExecutable(QStringLiteral("python3"));
}

inline const char *dumpScript()
{
    return "import base64, datetime, json, plistlib, sys\n"
           "def enc(o):\n"
           "    if isinstance(o, bytes):\n"
           "        return {'data': base64.b64encode(o).decode()}\n"
           "    if isinstance(o, datetime.datetime):\n"
           "        return {'date': o.isoformat()}\n"
           "    raise TypeError(type(o))\n"
           "with open(sys.argv[1], 'rb') as f:\n"
           "    d = plistlib.load(f)\n"
           "print(json.dumps(d, default=enc))\n";
}

// Runs a python3 script with arguments; returns its standard output, or sets *error.
inline QByteArray runPython(const QByteArray &script, const QStringList &arguments, QString *error)
{
    const QString program = python();
    if (program.isEmpty()) {
        *error = QStringLiteral("python3 not found");
        return {};
    }
    QProcess process;
    process.setProgram(program);
    process.setArguments(QStringList{QStringLiteral("-c"), QString::fromUtf8(script)} + arguments);
    process.start();
    if (!process.waitForFinished(20000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        *error = QString::fromUtf8(process.readAllStandardError());
        if (error->isEmpty())
            *error = QStringLiteral("python3 did not finish");
        return {};
    }
    error->clear();
    return process.readAllStandardOutput();
}

// The dictionary of a plist file as plistlib reads it; sets *error when plistlib refuses it.
inline QJsonObject read(const QString &path, QString *error)
{
    const QByteArray json = runPython(dumpScript(), {path}, error);
    if (!error->isEmpty())
        return {};
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        *error = QStringLiteral("unexpected output: ") + QString::fromUtf8(json);
        return {};
    }
    return doc.object();
}

} // namespace PlistOracle
