/*
 * Walks a build's step list in order and turns each row into a progress report, an image attach or
 * a tool call. The attach has to come before the rows that write into the image, because it
 * supplies the volume name their templates expand to. A stop request ends the walk at the next
 * tested row, and a failed attach or a full destination raises that request itself. A separate
 * scan of the same lists collects the bundle files they copy from.
 */
#include "bootable/StepInterpreter.h"

#include <QRegularExpression>

#include <cstdio>

StepInterpreter::StepInterpreter(BuildTerms terms, Hooks hooks)
    : m_terms(std::move(terms)), m_hooks(std::move(hooks))
{
}

bool StepInterpreter::runs(const BuildStep &step) const
{
    switch (step.host) {
    case BuildStep::Host::PowerPC:
        return m_hooks.hostIsPowerPC;
    case BuildStep::Host::Intel:
        return !m_hooks.hostIsPowerPC;
    case BuildStep::Host::Any:
        break;
    }
    return true;
}

void StepInterpreter::run(const StepList &steps)
{
    for (const BuildStep &step : steps) {
        // A skipped row skips its stop test too, so a pending stop waits for the next tested row
        // that runs.
        if (!runs(step))
            continue;
        switch (step.kind) {
        case BuildStep::Progress:
            m_hooks.progress(step.text, step.translated);
            break;
        case BuildStep::Attach:
            if (!attachImage(step))
                return;
            continue; // the attach's stop test is joined with the name test
        case BuildStep::Command: {
            // Expanded row by row, not up front, since the attach may change the volume name
            // behind the mount point.
            const QStringList command = m_terms.expand(step.command);
            if (step.echo) {
                const QByteArray text = command.join(QLatin1Char(' ')).toUtf8();
                std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
                std::fflush(stdout);
            }
            const ToolOutcome outcome = m_hooks.runTool(command, false);
            // A nonzero exit code alone does not end the list, so a source missing on this system
            // costs just its own row.
            if (outcome.exitCode != 0 && m_hooks.fatalFailure && m_hooks.fatalFailure(command)) {
                m_failure = QStringLiteral("The destination has no space left.");
                m_hooks.requestStop();
                return;
            }
            break;
        }
        }
        if (step.stopTest && m_hooks.stopRequested())
            return;
    }
}

bool StepInterpreter::attachImage(const BuildStep &step)
{
    const QStringList command = m_terms.expand(step.command);
    if (step.echo) {
        const QByteArray text = command.join(QLatin1Char(' ')).toUtf8();
        std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
        std::fflush(stdout);
    }
    const ToolOutcome outcome = m_hooks.runTool(command, true);
    QByteArray mountLines;
    for (const QByteArray &line : outcome.output.split('\n')) {
        if (line.contains("/Volumes"))
            mountLines += line + '\n';
        // The whole disk the attach made, so that an image attached without a readable mount
        // point is still detached at the end.
        static const QRegularExpression disk(QStringLiteral("^/dev/(disk\\d+)\\b"));
        // The word boundary keeps slices out: /dev/disk2 gives disk2, while /dev/disk2s3 does not
        // match. The first match is kept.
        const QRegularExpressionMatch match = disk.match(QString::fromUtf8(line));
        if (m_device.isEmpty() && match.hasMatch())
            m_device = match.captured(1);
    }
    QString name = m_hooks.readMountedName(mountLines);
    // A name that climbs out of /Volumes would make every later command work on the host's
    // folders instead of the image's volume.
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        name.clear();
    if (!name.isEmpty()) {
        m_terms.volumeName = name;
        m_mountPoint = m_terms.mountPoint();
    }
    // The name is stored before this test, so a stop during the attach still leaves the caller a
    // mount point to detach.
    if (m_hooks.stopRequested() || name.isEmpty()) {
        if (name.isEmpty())
            m_failure = QStringLiteral("The image could not be attached.");
        m_hooks.requestStop();
        return false;
    }
    return true;
}

QStringList ReservedSources(const StepList &steps)
{
    QStringList sources;
    for (const BuildStep &step : steps) {
        if (step.kind != BuildStep::Command)
            continue;
        const QString tool = step.command.value(0).section(QLatin1Char('/'), -1);
        if (tool != QLatin1String("ditto") && tool != QLatin1String("cp"))
            continue;
        // Every argument but the destination that lies in the program's bundle.
        for (int i = 1; i + 1 < step.command.size(); ++i) {
            // For cp -R -p source destination the size is 5, so i runs from 1 to 3; the options
            // fail the prefix test and the source is kept.
            const QString &a = step.command.at(i);
            if ((a.startsWith(QLatin1String("<reserved>")) || a.startsWith(QLatin1String("<proddb>")))
                && !sources.contains(a))
                sources << a;
        }
    }
    return sources;
}
