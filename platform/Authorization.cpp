/*
 * Answers the authorization steps from the machine description and keeps the results in the
 * caller's Authorization. The order is create, copy rights, execute: the later two return false
 * until the flags set before them are true.
 */
#include "platform/Authorization.h"

#include "platform/Machine.h"
#include "platform/SystemRoot.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>

namespace platform {

namespace {

bool answer(const char *key)
{
    const QJsonObject authorization = Machine::load().value(QLatin1String("authorization")).toObject();
    // Only a JSON false refuses; a value of another type counts as true, like an absent key.
    return authorization.value(QLatin1String(key)).toBool(true);
}

void record(const QString &line)
{
    const QString dir = hostPath(QStringLiteral("/.macsim"));
    QDir().mkpath(dir);
    QFile log(dir + QStringLiteral("/calls.log"));
    if (log.open(QIODevice::WriteOnly | QIODevice::Append))
        log.write(line.toUtf8() + '\n');
}

} // namespace

bool authorizationCreate(Authorization *reference)
{
    *reference = Authorization{};
    reference->created = answer("create");
    return reference->created;
}

bool authorizationCopyRights(Authorization *reference, const QString &right)
{
    // A refusal here leaves granted as it was and does not consult the machine description.
    if (!reference->created || right.isEmpty())
        return false;
    reference->granted = answer("granted");
    return reference->granted;
}

bool authorizationExecuteWithPrivileges(const Authorization &reference, const QString &tool,
                                        const QStringList &arguments)
{
    if (!reference.created || !reference.granted)
        return false;
    // Joined with single spaces, so an argument that contains a space is not told apart from two.
    record((QStringList{QStringLiteral("AuthorizationExecuteWithPrivileges"), tool} + arguments)
               .join(QLatin1Char(' ')));
    return true;
}

} // namespace platform
