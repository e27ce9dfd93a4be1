// launchctl: the jobs of the simulated launchd. `load PATH` reads the job file as launchd does and
// keeps the job in machine.json ("launchd"); `unload PATH` takes it out again; `list` prints the
// loaded jobs; `start LABEL` runs the job's ProgramArguments for real, as launchd would at the
// calendar time: a child process with the root's "/" as working folder and a clean environment
// (NORQUIL_ROOT and the tool stand-in kept, so the child sees the same Mac). The program path is a
// path of the simulated Mac, resolved under its root like every other ("/bin/sh" is the root's,
// never the host's). `start` returns when the job has ended, so that whoever started it sees the
// whole run; the exit status is kept as the job's last exit status, 128 + the signal's number
// for a job that a signal ended, as a shell reports it.

#include "macsim/Applet.h"
#include "platform/Machine.h"
#include "platform/PlistSettings.h"
#include "platform/SystemRoot.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int indexOfLabel(const QJsonArray &jobs, const QString &label)
{
    for (int i = 0; i < jobs.size(); ++i) {
        if (jobs.at(i).toObject().value(QLatin1String("label")).toString() == label)
            return i;
    }
    return -1;
}

bool isInteger(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

// Reads a job file as launchd does: owner and mode first, then a property list whose top level
// is a dictionary with a string Label and a program. Prints launchd's message and returns false
// when the job cannot be loaded.
bool readJob(const QString &path, QJsonObject *job)
{
    const QString host = platform::hostPath(path);
    const QByteArray hostBytes = host.toLocal8Bit();
    struct stat st;
    if (::stat(hostBytes.constData(), &st) != 0) {
        macsim::err(QStringLiteral("launchctl: Couldn't stat(\"%1\"): %2\nnothing found to load\n")
                        .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    if (st.st_uid != 0 && st.st_uid != ::geteuid()) {
        macsim::err(QStringLiteral("launchctl: Dubious ownership on file (skipping): %1\nnothing found to load\n").arg(path));
        return false;
    }
    if (st.st_mode & (S_IWGRP | S_IWOTH)) {
        macsim::err(QStringLiteral("launchctl: Dubious permissions on file (skipping): %1\nnothing found to load\n").arg(path));
        return false;
    }
    QVariantMap dictionary;
    if (!S_ISREG(st.st_mode) || !platform::readPlistFile(host, &dictionary)) {
        macsim::err(QStringLiteral("launchctl: no plist was returned for: %1\nnothing found to load\n").arg(path));
        return false;
    }
    const QVariant label = dictionary.value(QStringLiteral("Label"));
    const QVariant arguments = dictionary.value(QStringLiteral("ProgramArguments"));
    const QVariant program = dictionary.value(QStringLiteral("Program"));
    const QVariant calendar = dictionary.value(QStringLiteral("StartCalendarInterval"));
    bool valid = label.typeId() == QMetaType::QString && !label.toString().isEmpty();
    valid = valid && (arguments.typeId() == QMetaType::QStringList || program.typeId() == QMetaType::QString);
    for (const char *flag : {"OnDemand", "RunAtLoad"}) {
        const QVariant value = dictionary.value(QLatin1String(flag));
        valid = valid && (!value.isValid() || value.typeId() == QMetaType::Bool);
    }
    QJsonObject interval;
    if (calendar.isValid()) {
        valid = valid && calendar.typeId() == QMetaType::QVariantMap;
        const QVariantMap entries = calendar.toMap();
        for (auto it = entries.cbegin(); valid && it != entries.cend(); ++it) {
            static const QStringList keys = {QStringLiteral("Minute"), QStringLiteral("Hour"), QStringLiteral("Day"),
                                             QStringLiteral("Weekday"), QStringLiteral("Month")};
            valid = keys.contains(it.key()) && isInteger(it.value());
            interval.insert(it.key(), it.value().toLongLong());
        }
    }
    if (!valid) {
        macsim::err(QStringLiteral("launchctl: Invalid job definition in: %1\nnothing found to load\n").arg(path));
        return false;
    }
    QStringList programArguments = arguments.toStringList();
    if (program.typeId() == QMetaType::QString) {
        if (programArguments.isEmpty())
            programArguments.append(program.toString());
        else
            programArguments[0] = program.toString();
    }
    *job = QJsonObject{
        {QStringLiteral("label"), label.toString()},
        {QStringLiteral("path"), path},
        {QStringLiteral("programArguments"), QJsonArray::fromStringList(programArguments)},
        {QStringLiteral("onDemand"), dictionary.value(QStringLiteral("OnDemand"), true).toBool()},
        {QStringLiteral("runAtLoad"), dictionary.value(QStringLiteral("RunAtLoad"), false).toBool()},
    };
    if (calendar.isValid())
        job->insert(QStringLiteral("startCalendarInterval"), interval);
    return true;
}

int load(const QStringList &paths)
{
    QJsonArray jobs = platform::Machine::launchdJobs();
    int status = 0;
    for (const QString &path : paths) {
        QJsonObject job;
        if (!readJob(path, &job)) {
            status = 1;
            continue;
        }
        const QString label = job.value(QLatin1String("label")).toString();
        if (indexOfLabel(jobs, label) >= 0) {
            macsim::err(QStringLiteral("%1: Already loaded\n").arg(label));
            status = 1;
            continue;
        }
        jobs.append(job);
    }
    platform::Machine::saveLaunchdJobs(jobs);
    return status;
}

int unload(const QStringList &paths)
{
    QJsonArray jobs = platform::Machine::launchdJobs();
    int status = 0;
    for (const QString &path : paths) {
        QJsonObject job;
        if (!readJob(path, &job)) {
            status = 1;
            continue;
        }
        const int index = indexOfLabel(jobs, job.value(QLatin1String("label")).toString());
        if (index < 0) {
            macsim::err(QStringLiteral("launchctl: Error unloading: %1\n").arg(job.value(QLatin1String("label")).toString()));
            status = 1;
            continue;
        }
        jobs.removeAt(index);
    }
    platform::Machine::saveLaunchdJobs(jobs);
    return status;
}

int list()
{
    macsim::out(QStringLiteral("PID\tStatus\tLabel\n"));
    for (const QJsonValue &value : platform::Machine::launchdJobs()) {
        const QJsonObject job = value.toObject();
        macsim::out(QStringLiteral("-\t%1\t%2\n")
                        .arg(job.value(QLatin1String("lastExitStatus")).toInt())
                        .arg(job.value(QLatin1String("label")).toString()));
    }
    return 0;
}

QProcessEnvironment jobEnvironment()
{
    const QProcessEnvironment outer = QProcessEnvironment::systemEnvironment();
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin:/usr/sbin:/sbin"));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    environment.insert(QStringLiteral("HOME"), platform::hostPath(QStringLiteral("/private/var/root")));
    environment.insert(QStringLiteral("TMPDIR"), platform::hostPath(QStringLiteral("/private/var/tmp")));
    // The simulated Mac, its tools, its screen, and the build's sanitizer settings.
    for (const char *name : {"NORQUIL_ROOT", "NORQUIL_MACSIM", "QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY",
                             "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        const QString key = QLatin1String(name);
        if (outer.contains(key))
            environment.insert(key, outer.value(key));
    }
    return environment;
}

int start(const QString &label)
{
    QJsonArray jobs = platform::Machine::launchdJobs();
    const int index = indexOfLabel(jobs, label);
    if (index < 0) {
        macsim::err(QStringLiteral("launchctl start error: No such process\n"));
        return 1;
    }
    QJsonObject job = jobs.at(index).toObject();
    QStringList arguments;
    for (const QJsonValue &value : job.value(QLatin1String("programArguments")).toArray())
        arguments.append(value.toString());
    const QString macProgram = arguments.isEmpty() ? QString() : arguments.takeFirst();
    const QString program = platform::hostPath(macProgram);
    if (!macProgram.startsWith(QLatin1Char('/')) || !QFileInfo(program).isFile() || !QFileInfo(program).isExecutable()) {
        macsim::err(QStringLiteral("launchctl start error: %1: cannot run its program\n").arg(label));
        return 1;
    }
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessEnvironment(jobEnvironment());
    process.setWorkingDirectory(platform::systemRoot().isEmpty() ? QStringLiteral("/") : platform::systemRoot());
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start();
    if (!process.waitForStarted(-1) || !process.waitForFinished(-1)) {
        macsim::err(QStringLiteral("launchctl start error: %1: %2\n").arg(label, process.errorString()));
        return 1;
    }
    // After a crash exit the toolkit gives the signal's number as the exit code.
    const int status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : 128 + process.exitCode();
    // The description may have changed while the job ran: update only this job's status.
    jobs = platform::Machine::launchdJobs();
    const int now = indexOfLabel(jobs, label);
    if (now >= 0) {
        job = jobs.at(now).toObject();
        job.insert(QStringLiteral("lastExitStatus"), status);
        jobs.replace(now, job);
        platform::Machine::saveLaunchdJobs(jobs);
    }
    return 0;
}

int launchctlApplet(const QStringList &arguments)
{
    const QString command = arguments.value(0);
    const QStringList rest = arguments.mid(1);
    if ((command == QLatin1String("load") || command == QLatin1String("unload")) && !rest.isEmpty()) {
        QStringList paths;
        for (const QString &argument : rest) {
            if (!argument.startsWith(QLatin1Char('-'))) // -w and -F change nothing here
                paths.append(argument);
        }
        return command == QLatin1String("load") ? load(paths) : unload(paths);
    }
    if (command == QLatin1String("list") && rest.isEmpty())
        return list();
    if (command == QLatin1String("start") && rest.size() == 1)
        return start(rest.first());
    macsim::err(QStringLiteral("usage: launchctl load|unload PATH..., list, start LABEL\n"));
    return 1;
}

} // namespace

MACSIM_APPLET("launchctl", launchctlApplet);
