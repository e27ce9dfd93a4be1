#include "app/ConsoleUser.h"

#include "platform/Machine.h"
#include "platform/UserHome.h"

QString ConsoleUserName;
QString HomeBase;

void ConsoleUserHome()
{
    // The system configuration store's console user; nobody there leaves the values alone.
    const QString name = platform::Machine::consoleUser();
    if (name.isEmpty())
        return;
    ConsoleUserName = name;
    HomeBase = platform::homeBase(name);
}

QString HomePrefix()
{
    if (ConsoleUserName.isEmpty() || HomeBase.isEmpty())
        return QString();
    return HomeBase + ConsoleUserName;
}
