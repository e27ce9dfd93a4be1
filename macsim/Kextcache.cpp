// kextcache: builds kernel extension caches. The stand-in writes a small cache file wherever one
// is asked for (-m, -mkext2, -prelinked-kernel): a header line and the names of the extension
// bundles found in the folders named on the command line, so that later steps find the file.

#include "macsim/Applet.h"
#include "platform/SystemRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

int kextcache(const QStringList &arguments)
{
    static const QStringList outputs = {QStringLiteral("-m"), QStringLiteral("-mkext"),
                                        QStringLiteral("-mkext2"), QStringLiteral("-prelinked-kernel")};
    static const QStringList withValue = {QStringLiteral("-a"), QStringLiteral("-arch"), QStringLiteral("-K"),
                                          QStringLiteral("-volume-root"), QStringLiteral("-kernel")};
    QStringList caches;
    QStringList folders;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &a = arguments.at(i);
        if (outputs.contains(a) && i + 1 < arguments.size())
            caches << arguments.at(++i);
        else if (withValue.contains(a) && i + 1 < arguments.size())
            ++i;
        else if (!a.startsWith(QLatin1Char('-')))
            folders << a;
    }
    QByteArray cache = "MKXT kernel extension cache\n";
    for (const QString &folder : folders) {
        const QStringList names = QDir(platform::hostPath(folder)).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString &name : names)
            cache += name.toUtf8() + '\n';
    }
    int status = 0;
    for (const QString &path : caches) {
        const QString host = platform::hostPath(path);
        QDir().mkpath(QFileInfo(host).absolutePath());
        QFile file(host);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(cache) != cache.size()) {
            macsim::err(QStringLiteral("kextcache: can't create %1\n").arg(path));
            status = 1;
        }
    }
    return status;
}

} // namespace

MACSIM_APPLET("kextcache", kextcache);
