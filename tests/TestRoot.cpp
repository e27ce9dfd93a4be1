#include "TestRoot.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

TestRoot::TestRoot(const QJsonObject &machine)
{
    m_hadRoot = qEnvironmentVariableIsSet("NORQUIL_ROOT");
    m_previousRoot = qgetenv("NORQUIL_ROOT");
    if (!m_dir.isValid())
        return;
    for (const char *dir : {"/.macsim", "/var/tmp", "/tmp", "/private/var/root/Library/Preferences",
                            "/Users", "/Applications", "/Library/LaunchAgents", "/Library/Preferences",
                            "/Volumes", "/etc", "/dev"})
        QDir().mkpath(m_dir.path() + QLatin1String(dir));
    writeMachine(machine);
    qputenv("NORQUIL_ROOT", m_dir.path().toLocal8Bit());
}

TestRoot::~TestRoot()
{
    if (m_hadRoot)
        qputenv("NORQUIL_ROOT", m_previousRoot);
    else
        qunsetenv("NORQUIL_ROOT");
}

void TestRoot::writeMachine(const QJsonObject &machine) const
{
    QFile file(m_dir.path() + QStringLiteral("/.macsim/machine.json"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QJsonDocument(machine).toJson());
}

QStringList TestRoot::calls() const
{
    QFile file(m_dir.path() + QStringLiteral("/.macsim/calls.log"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

void TestRoot::clearCalls() const
{
    QFile::remove(m_dir.path() + QStringLiteral("/.macsim/calls.log"));
}

QJsonObject TestRoot::defaultMachine()
{
    return QJsonObject{
        {QStringLiteral("consoleUser"), QStringLiteral("alice")},
        {QStringLiteral("localHostName"), QStringLiteral("alices-mac")},
        {QStringLiteral("system"), QJsonObject{{QStringLiteral("productName"), QStringLiteral("Mac OS X")},
                                               {QStringLiteral("productVersion"), QStringLiteral("10.6.8")},
                                               {QStringLiteral("buildVersion"), QStringLiteral("10K549")}}},
        {QStringLiteral("gestalt"), QJsonObject{{QStringLiteral("sysa"), 10},
                                                {QStringLiteral("sysv"), 0x1068},
                                                {QStringLiteral("sys3"), 6},
                                                {QStringLiteral("cput"), 0}}},
        {QStringLiteral("media"), QJsonArray()},
    };
}
