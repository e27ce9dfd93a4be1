/*
 * Turns the argument templates of a build step into real command arguments and finds the
 * executable folder from which the bundle paths are derived. Nothing is cached: each expansion
 * reads the fields as they are then, so a volumeName changed after the attach changes the <mp> of
 * later steps.
 */
#include "bootable/BuildTerms.h"
#include "platform/SystemRoot.h"

#include <QCoreApplication>
#include <QDir>

namespace {
// An absolute, clean path of a folder of the program's bundle, as the Mac tools are given it.
QString bundlePath(const QString &hostPath)
{
    return platform::macPath(QDir::cleanPath(QDir(hostPath).absolutePath()));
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

QString BuildTerms::outerBundle() const
{
    // Five levels up: from /A/Outer.app/Contents/Resources/Inner.app/Contents/MacOS the path
    // climbs over Contents, Inner.app, Resources and Contents to /A/Outer.app. cleanPath then
    // removes the dots, which outerBundleName needs to get a real last component.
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
