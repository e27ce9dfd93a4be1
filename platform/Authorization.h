#pragma once

#include <QString>
#include <QStringList>

// Authorization Services: an administrator's consent to run a tool with root rights. The
// simulated Mac answers from machine.json, "authorization": { "create": true, "granted": true }
// (absent keys count as true): "create" false makes the reference fail, "granted" false stands
// for a refused or cancelled password prompt. A program here cannot give another one root rights
// (Qt refuses set-user-ID programs on Linux), so a tool run with the granted rights is recorded,
// "AuthorizationExecuteWithPrivileges TOOL ARGUMENT..." in .macsim/calls.log, and not run.
namespace platform {

struct Authorization
{
    bool created = false;
    bool granted = false;
};

// Creates a reference with no rights. False when it cannot be made.
bool authorizationCreate(Authorization *reference);

// Asks for a right ("system.privilege.admin") with interaction allowed. False when refused.
bool authorizationCopyRights(Authorization *reference, const QString &right);

// Runs a tool (Mac path) with the granted rights; false without them.
bool authorizationExecuteWithPrivileges(const Authorization &reference, const QString &tool,
                                        const QStringList &arguments);

} // namespace platform
