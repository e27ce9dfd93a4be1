#pragma once

#include "bootable/BuildStep.h"
#include "bootable/BuildTerms.h"

#include <QByteArray>

#include <functional>

// Runs one step list row by row: progress steps report their text, command steps run their tool
// with the templates expanded, and each stop test ends the list when a stop was asked. The world
// outside (tools, progress, the stop flag, the attach file) comes in through Hooks, so that the
// builder thread and the tests run the same interpreter.
class StepInterpreter
{
public:
    struct ToolOutcome
    {
        int exitCode = -1;
        QByteArray output; // the attach step's standard output
    };

    struct Hooks
    {
        std::function<ToolOutcome(const QStringList &command, bool capture)> runTool;
        std::function<void(const QString &text, bool translated)> progress;
        std::function<bool()> stopRequested;
        std::function<void()> requestStop;
        // Stores the lines of the attach output that name a mount point (/var/tmp/DeviceName) and
        // returns the mounted volume name read back from them.
        std::function<QString(const QByteArray &mountLines)> readMountedName;
        // A command failed; true when the build cannot go on (the destination is full).
        std::function<bool(const QStringList &command)> fatalFailure;
        bool hostIsPowerPC = false;
    };

    StepInterpreter(BuildTerms terms, Hooks hooks);

    // Runs the list until its end or until a stop test finds a stop.
    void run(const StepList &steps);

    const BuildTerms &terms() const { return m_terms; }
    // What this run attached: the mount point read back and the device the attach printed;
    // empty when nothing was attached.
    QString attachedMountPoint() const { return m_mountPoint; }
    QString attachedDevice() const { return m_device; }
    // Why the list ended without a stop of the user's (empty when it did not).
    QString failure() const { return m_failure; }

private:
    bool runs(const BuildStep &step) const;
    bool attachImage(const BuildStep &step);

    BuildTerms m_terms;
    Hooks m_hooks;
    QString m_mountPoint;
    QString m_device;
    QString m_failure;
};

// The argument templates of a list that name boot files of the program's bundle as sources.
QStringList ReservedSources(const StepList &steps);
