#pragma once

// Preference files that a traces run for the console user (alice) must never change: another
// user's (bob's, with his own owner and mode) and a system file (root's), each holding the key
// the run deletes, written by python3's plistlib. Also the text a hostile value in alice's own
// preferences holds, which quotes those files the way `defaults find` names a domain, and the
// state of a file (bytes, owner, group, mode) to compare before and after a run.

#include "PlistOracle.h"
#include "TestRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QString>
#include <QStringList>

#include <sys/stat.h>
#include <unistd.h>

namespace otherspreferences {

inline const QString PlantedValue = QStringLiteral(
    "~/Downloads/x '/Users/bob/Library/Preferences/com.apple.Preview': y '/Library/Preferences/com.example.system': z");

struct FileState
{
    QByteArray bytes;
    uint uid = 0;
    uint gid = 0;
    uint mode = 0;
    bool operator==(const FileState &) const = default;
};

inline FileState fileState(const QString &hostPath)
{
    FileState state;
    struct stat st;
    if (::lstat(QFile::encodeName(hostPath).constData(), &st) != 0)
        return state;
    state.uid = st.st_uid;
    state.gid = st.st_gid;
    state.mode = st.st_mode & 07777;
    QFile file(hostPath);
    if (file.open(QIODevice::ReadOnly))
        state.bytes = file.readAll();
    return state;
}

// Sets a key of a property-list file to a string with plistlib, keeping the file's format; a file
// that is not there is made (XML) with a "Keep" key beside it. Then gives the file that owner,
// group and mode. False, with *error, when any step fails.
inline bool setKey(const QString &hostPath, const QString &key, const QString &value, uint uid, uint gid, uint mode,
                   QString *error)
{
    QDir().mkpath(QFileInfo(hostPath).path());
    const QByteArray script = "import os, plistlib, sys\n"
                              "p, key, value = sys.argv[1:4]\n"
                              "d, fmt = {'Keep': 'stays'}, plistlib.FMT_XML\n"
                              "if os.path.exists(p):\n"
                              "    data = open(p, 'rb').read()\n"
                              "    fmt = plistlib.FMT_BINARY if data.startswith(b'bplist') else plistlib.FMT_XML\n"
                              "    d = plistlib.loads(data)\n"
                              "d[key] = value\n"
                              "with open(p, 'wb') as f:\n"
                              "    plistlib.dump(d, f, fmt=fmt)\n";
    PlistOracle::runPython(script, {hostPath, key, value}, error);
    if (!error->isEmpty())
        return false;
    const QByteArray path = QFile::encodeName(hostPath);
    if (::chown(path.constData(), uid, gid) != 0 || ::chmod(path.constData(), mode) != 0) {
        *error = QStringLiteral("cannot give %1 its owner and mode (the test needs root)").arg(hostPath);
        return false;
    }
    return true;
}

// Bob's Preview file and a system file, both holding the key; their state as they were made.
struct OthersFiles
{
    OthersFiles(const TestRoot &root, const QString &key)
    {
        const QString bob = root.host(QStringLiteral("/Users/bob/Library/Preferences/com.apple.Preview.plist"));
        const QString system = root.host(QStringLiteral("/Library/Preferences/com.example.system.plist"));
        ok = setKey(bob, key, QStringLiteral("~/bob"), 502, 20, 0644, &error)
            && setKey(system, key, QStringLiteral("/system"), 0, 0, 0644, &error);
        paths = {bob, system};
        for (const QString &path : std::as_const(paths))
            before << fileState(path);
    }

    bool unchanged() const
    {
        for (qsizetype i = 0; i < paths.size(); ++i) {
            if (!(fileState(paths.at(i)) == before.at(i)))
                return false;
        }
        return true;
    }

    bool ok = false;
    QString error;
    QStringList paths;
    QList<FileState> before;
};

} // namespace otherspreferences
