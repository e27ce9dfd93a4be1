#include "bootable/ThreadBootableTool.h"
#include "bootable/BootableState.h"
#include "bootable/BuildTerms.h"
#include "bootable/StepInterpreter.h"
#include "disk/DiskRecords.h"
#include "engine/WipeFlags.h"
#include "platform/SystemRoot.h"
#include "platform/ToolRunner.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

const QString DeviceNameFile = QStringLiteral("/var/tmp/DeviceName");

// Less than this left on the volume's file system means a failed copy failed for want of room.
constexpr qulonglong FullBelowBytes = 1024 * 1024;

bool fileSystemFull(const QString &macPath)
{
    struct statvfs fs;
    const QByteArray host = QFile::encodeName(platform::hostPath(macPath));
    if (::statvfs(host.constData(), &fs) != 0)
        return false;
    return qulonglong(fs.f_bavail) * fs.f_frsize < FullBelowBytes;
}

} // namespace

ThreadBootableTool::ThreadBootableTool(QObject *parent)
    : QThread(parent)
{
}

ThreadBootableTool::~ThreadBootableTool()
{
    Release();
    WaitCondition.wakeAll();
    wait();
}

void ThreadBootableTool::StartFor104(const QString &imagePath, const QString &volumeName)
{
    Start(true, false, false, false, imagePath, volumeName);
}

void ThreadBootableTool::StartFor105(const QString &imagePath, const QString &volumeName)
{
    Start(false, true, false, false, imagePath, volumeName);
}

void ThreadBootableTool::StartFor106(const QString &imagePath, const QString &volumeName)
{
    Start(false, false, true, false, imagePath, volumeName);
}

void ThreadBootableTool::StartFor107(const QString &imagePath, const QString &volumeName)
{
    Start(false, false, false, true, imagePath, volumeName);
}

void ThreadBootableTool::Start(bool for104, bool for105, bool for106, bool for107, const QString &imagePath,
                               const QString &volumeName)
{
    QMutexLocker locker(&Mutex);
    BootVolumeName = volumeName;
    ImagePath = imagePath;
    For104 = for104;
    For105 = for105;
    For106 = for106;
    For107 = for107;
    StopRequested = false;
    if (!isRunning()) {
        start(QThread::LowPriority);
    } else {
        // The previous build has ended and its thread is finishing: nothing starts.
        StopRequested = true;
        WaitCondition.wakeAll();
    }
}

QString ThreadBootableTool::AbortReason() const
{
    QMutexLocker locker(&stateLock);
    return abortReason;
}

QString ThreadBootableTool::AttachedMountPoint() const
{
    QMutexLocker locker(&stateLock);
    return attachedMountPoint;
}

void ThreadBootableTool::Hold()
{
    QMutexLocker locker(&gateLock);
    held = true;
}

void ThreadBootableTool::Release()
{
    QMutexLocker locker(&gateLock);
    held = false;
    gateOpened.wakeAll();
}

void ThreadBootableTool::WaitWhileHeld()
{
    QMutexLocker locker(&gateLock);
    while (held)
        gateOpened.wait(&gateLock);
}

void ThreadBootableTool::run()
{
    QMutexLocker locker(&Mutex);
    const BusyWorker busy;
    {
        QMutexLocker state(&stateLock);
        abortReason.clear();
    }
    emit DataCopyStart();

    if (!StopRequested) {
        if (For105)
            BuildImage105();
        if (For104)
            BuildImage104();
        if (For106)
            BuildImage106();
        if (For107)
            BuildImage107();
    }
    Detach();

    if (StopRequested)
        emit DataCopyAbort();
    else
        emit DataCopyFinish();
    StopRequested = false;
    // ProcessBusy is released by `busy`, derived from the workers that still run.
}

void ThreadBootableTool::BuildImage104()
{
    RunSteps(StepsFor104(), QStringLiteral("10.4"));
}

void ThreadBootableTool::BuildImage105()
{
    RunSteps(StepsFor105(), QStringLiteral("10.5"));
}

void ThreadBootableTool::BuildImage106()
{
    RunSteps(StepsFor106(), QStringLiteral("10.6"));
}

void ThreadBootableTool::BuildImage107()
{
    RunSteps(StepsFor107(), QStringLiteral("10.7"));
}

void ThreadBootableTool::RunSteps(const StepList &steps, const QString &version)
{
    BuildTerms terms;
    terms.image = ImagePath;
    terms.volumeName = BootVolumeName;
    terms.version = version;
    terms.appDir = ProgramAppDir();

    // A disc without its boot files would not start: refuse before anything is made.
    for (const QString &source : ReservedSources(steps)) {
        const QString path = terms.expand(source);
        if (!QFileInfo::exists(platform::hostPath(path))) {
            QMutexLocker state(&stateLock);
            abortReason = QStringLiteral("A boot file of the program is missing: %1").arg(path);
            StopRequested = true;
            return;
        }
    }

    StepInterpreter::Hooks hooks;
    hooks.hostIsPowerPC = HostIsPowerPC != 0;
    hooks.runTool = [this](const QStringList &command, bool capture) {
        WaitWhileHeld();
        const ChildTools::Outcome outcome = tools.run(command, capture);
        return StepInterpreter::ToolOutcome{outcome.exitCode, outcome.output};
    };
    hooks.progress = [this](const QString &text, bool translated) {
        emit CopyInfo(translated ? tr(text.toUtf8().constData()) : text);
    };
    hooks.stopRequested = [] { return StopRequested.load(); };
    hooks.requestStop = [] { StopRequested = true; };
    hooks.readMountedName = [this](const QByteArray &mountLines) {
        platform::writeCaptureFile(DeviceNameFile, mountLines);
        return ReadMountedVolumeName();
    };
    hooks.fatalFailure = [&terms](const QStringList &) { return fileSystemFull(terms.mountPoint()); };

    StepInterpreter interpreter(terms, hooks);
    interpreter.run(steps);
    {
        QMutexLocker state(&stateLock);
        attachedMountPoint = interpreter.attachedMountPoint();
        attachedDevice = interpreter.attachedDevice();
        if (!interpreter.failure().isEmpty())
            abortReason = interpreter.failure();
    }
    if (!interpreter.attachedMountPoint().isEmpty())
        BootVolumeName = interpreter.terms().volumeName;
}

// Detaches what this run attached, by its mount point, or by its disk when no mount point was
// read back; an image this run did not attach, or another volume of the same name, is left alone.
void ThreadBootableTool::Detach()
{
    QString target;
    {
        QMutexLocker state(&stateLock);
        target = !attachedMountPoint.isEmpty() ? attachedMountPoint
               : !attachedDevice.isEmpty()     ? QStringLiteral("/dev/") + attachedDevice
                                               : QString();
    }
    if (target.isEmpty())
        return;
    WaitWhileHeld();
    const QStringList detach{QStringLiteral("/usr/bin/hdiutil"), QStringLiteral("detach"), QStringLiteral("-quiet"),
                             target, QStringLiteral("-force")};
    ChildTools::Outcome outcome = tools.run(detach);
    // The page's Stop ends the build's running disk-image tools, the detach among them when the
    // stop comes while it runs; the volume is still this run's to detach, so it runs once more.
    if (outcome.exitCode < 0)
        outcome = tools.run(detach);
    QMutexLocker state(&stateLock);
    if (outcome.exitCode == 0) {
        attachedMountPoint.clear();
        attachedDevice.clear();
        return;
    }
    // The volume's contents could not be written into the image: the image is not usable.
    if (!StopRequested && abortReason.isEmpty())
        abortReason = QStringLiteral("The image could not be written to its folder.");
    StopRequested = true;
}

QString ThreadBootableTool::ReadMountedVolumeName()
{
    // Only the file this run wrote counts; one that was planted in between gives no name.
    QString result;
    for (const QString &line : platform::readCaptureLines(DeviceNameFile)) {
        if (!line.contains(QLatin1String("/Volumes")))
            continue;
        const QStringList parts = line.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (!parts.isEmpty())
            result = parts.last().trimmed();
        break;
    }
    platform::removeCaptureFile(DeviceNameFile);
    return result;
}
