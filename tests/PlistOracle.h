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

// A script that prints each top-level entry of a plist file as plistlib reads it, one line
// "key-hex<TAB>value" per key in key order, every value with its exact type: integers in full,
// reals as their bits, dates as microseconds since 2001, strings as the hex of their UTF-8. With
// "uid-as-dict", a UID is shown as the dictionary {"CF$UID": n} that stands for it in XML.
inline const char *canonicalScript()
{
    return "import datetime, plistlib, struct, sys\n"
           "EPOCH = datetime.datetime(2001, 1, 1)\n"
           "UID_AS_DICT = 'uid-as-dict' in sys.argv[2:]\n"
           "def text(s):\n"
           "    return s.encode('utf-8', 'surrogatepass').hex()\n"
           "def canon(o):\n"
           "    if isinstance(o, bool): return 'bool:%s' % o\n"
           "    if isinstance(o, int): return 'int:%d' % o\n"
           "    if isinstance(o, float): return 'real:' + struct.pack('>d', o).hex()\n"
           "    if isinstance(o, str): return 'string:' + text(o)\n"
           "    if isinstance(o, bytes): return 'data:' + o.hex()\n"
           "    if isinstance(o, datetime.datetime):\n"
           "        d = o - EPOCH\n"
           "        return 'date:%d' % ((d.days * 86400 + d.seconds) * 1000000 + d.microseconds)\n"
           "    if isinstance(o, plistlib.UID):\n"
           "        return canon({'CF$UID': o.data}) if UID_AS_DICT else 'uid:%d' % o.data\n"
           "    if isinstance(o, list): return '[' + ','.join(canon(i) for i in o) + ']'\n"
           "    if isinstance(o, dict):\n"
           "        return '{' + ','.join(text(k) + '=' + canon(v) for k, v in sorted(o.items())) + '}'\n"
           "    raise TypeError(type(o))\n"
           "with open(sys.argv[1], 'rb') as f:\n"
           "    d = plistlib.load(f)\n"
           "for k in sorted(d):\n"
           "    print(text(k) + '\\t' + canon(d[k]))\n";
}

// The entries of a plist file as plistlib reads them, in the form canonicalScript() prints.
inline QByteArrayList readCanonical(const QString &path, QString *error, bool uidAsDictionary = false)
{
    QStringList arguments{path};
    if (uidAsDictionary)
        arguments << QStringLiteral("uid-as-dict");
    const QByteArray out = runPython(canonicalScript(), arguments, error);
    if (!error->isEmpty())
        return {};
    QByteArrayList lines = out.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace PlistOracle
