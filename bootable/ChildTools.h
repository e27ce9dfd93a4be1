#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

// Runs the tools of a build or a burn as this object's own child processes, one at a time, and
// lets another thread end them. Only children that this object started and that still run can
// be ended: each is held by a process descriptor, so an id that has ended and been reused by
// another process is never signalled.
//
// Tools are named by Mac path or bare name (platform::resolveTool). The stand-ins get Mac paths
// and log their own calls; a real POSIX tool (cp, mkdir, mv, chmod) gets the host paths of its
// path arguments and is logged to the machine's call log here, so that the log holds every
// command of a run in order.
class ChildTools
{
public:
    struct Outcome
    {
        bool started = false;
        int exitCode = -1;      // -1: did not end normally (killed, or not started)
        QByteArray output;      // standard output, when captured
    };

    ChildTools() = default;
    ChildTools(const ChildTools &) = delete;
    ChildTools &operator=(const ChildTools &) = delete;

    // Runs a tool to its end. Its standard output is returned when `capture` is set; otherwise
    // both streams go to this program's own.
    Outcome run(const QStringList &command, bool capture = false);

    // The ids of the running children whose command line ("cp -R /bin ...") contains the phrase.
    QList<quint32> runningIds(const QString &phrase) const;
    // Sends a signal to a running child of this object; false for any other id.
    bool signal(quint32 id, int signalNumber) const;

private:
    struct Child { quint32 id; int pidfd; QString commandLine; };
    mutable QMutex lock;
    QList<Child> children;
};

// Appends one command line to the machine's call log (.macsim/calls.log).
void LogToolCall(const QStringList &command);
