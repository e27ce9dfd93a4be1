#include "bootable/BuildTerms.h"
#include "platform/SystemRoot.h"

#include <QCoreApplication>
#include <QDir>

namespace {
// An absolute, clean host path of a folder of the program's bundle.
QString bundleHostPath(const QString &hostPath)
{
    return QDir::cleanPath(QDir(hostPath).absolutePath());
}

// The same folder as the Mac tools are given it.
QString bundlePath(const QString &hostPath)
{
    return platform::macPath(bundleHostPath(hostPath));
}
} // namespace

QString ProgramAppDir()
{
    const QString fromEnv = QString::fromLocal8Bit(qgetenv("NORQUIL_APP_DIR"));
    if (!fromEnv.isEmpty())
        return fromEnv;
    return QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
}

QString BuildTerms::proddbFolder() const
{
    return bundlePath(appDir + QStringLiteral("/../Resources/.proddb.bundle"));
}

QString BuildTerms::programFile(const QString &source) const
{
    // The program's files are where the program is, which need not be under the system root
    // (the demo runs an installed bundle beside its machine): they are not looked up through it.
    const QString proddb = bundleHostPath(appDir + QStringLiteral("/../Resources/.proddb.bundle"));
    QString out = source;
    out.replace(QLatin1String("<reserved>"), proddb + QLatin1Char('/') + version);
    out.replace(QLatin1String("<proddb>"), proddb);
    return out;
}

QString BuildTerms::outerBundle() const
{
    return bundlePath(appDir + QStringLiteral("/../../../../.."));
}

QString BuildTerms::outerBundleName() const
{
    return outerBundle().section(QLatin1Char('/'), -1);
}

QString BuildTerms::expand(const QString &argument) const
{
    if (!argument.contains(QLatin1Char('<')))
        return argument;
    QString out = argument;
    out.replace(QLatin1String("<image>"), image);
    out.replace(QLatin1String("<name>"), volumeName);
    out.replace(QLatin1String("<mp>"), mountPoint());
    out.replace(QLatin1String("<reserved>"), reservedFolder());
    out.replace(QLatin1String("<proddb>"), proddbFolder());
    out.replace(QLatin1String("<outerName>"), outerBundleName());
    out.replace(QLatin1String("<outer>"), outerBundle());
    return out;
}

QStringList BuildTerms::expand(const QStringList &arguments) const
{
    QStringList out;
    out.reserve(arguments.size());
    for (const QString &a : arguments)
        out << expand(a);
    return out;
}
