#include "engine/MediumLock.h"

#include "platform/Machine.h"
#include "platform/RawDevice.h"
#include "platform/SystemRoot.h"
#include "platform/ToolRunner.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char LockFolder[] = "/private/var/run";

QString tr(const char *text)
{
    return QCoreApplication::translate("MediumLock", text);
}

QByteArray readAll(int fd)
{
    QByteArray data;
    char buffer[4096];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || data.size() + n > 65536)
            break;
        data.append(buffer, n);
        at += n;
    }
    return data;
}

} // namespace

MediumLock::MediumLock(int descriptor)
    : fd(descriptor)
{
    for (const QByteArray &line : readAll(fd).split('\n')) {
        if (!line.isEmpty())
            unmounted.append(QString::fromUtf8(line));
    }
}

MediumLock::~MediumLock()
{
    // Closing the only descriptor of the open file releases the flock.
    if (fd >= 0)
        ::close(fd);
}

std::unique_ptr<MediumLock> MediumLock::take(const QString &name, QString *why)
{
    const QString folder = platform::hostPath(QString::fromLatin1(LockFolder));
    QDir().mkpath(folder);
    const QByteArray file = (folder + QStringLiteral("/com.norquil.wipe.") + name + QStringLiteral(".lock")).toLocal8Bit();
    // Never through a link, and never into the programs that the wipe starts.
    const int descriptor = ::open(file.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    struct stat st;
    if (descriptor < 0 || ::fstat(descriptor, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (descriptor >= 0)
            ::close(descriptor);
        if (why)
            *why = tr("The lock file %1 cannot be opened; nothing was started.").arg(platform::macPath(QString::fromLocal8Bit(file)));
        return nullptr;
    }
    int locked;
    do
        locked = ::flock(descriptor, LOCK_EX | LOCK_NB);
    while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        ::close(descriptor);
        if (why)
            *why = QString();
        return nullptr;
    }
    return std::unique_ptr<MediumLock>(new MediumLock(descriptor));
}

std::unique_ptr<MediumLock> MediumLock::takeDisk(const QString &diskOrDevice, QString *why)
{
    QString bsd = diskOrDevice.startsWith(QLatin1String("/dev/")) ? platform::deviceBsdName(diskOrDevice.toUtf8())
                                                                  : diskOrDevice;
    // A volume's lock is its whole disk's: "disk2s3" locks "disk2".
    static const QRegularExpression diskName(QStringLiteral("^(disk[0-9]+)(s[0-9]+)?$"));
    const QRegularExpressionMatch match = diskName.match(bsd);
    if (!match.hasMatch()) {
        if (why)
            *why = tr("The disk has no BSD name: it cannot be locked for the wipe, and is not wiped.");
        return nullptr;
    }
    std::unique_ptr<MediumLock> lock = take(match.captured(1), why);
    if (!lock && why && why->isEmpty())
        *why = tr("Another wipe of this disk is running; this wipe is not started.");
    if (lock)
        lock->mountNoted(match.captured(1));
    return lock;
}

std::unique_ptr<MediumLock> MediumLock::takeTask(const QString &taskName, QString *why)
{
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z0-9]+$"));
    if (!plainName.match(taskName).hasMatch()) {
        if (why)
            *why = tr("Unknown scheduled task: %1").arg(taskName);
        return nullptr;
    }
    std::unique_ptr<MediumLock> lock = take(QStringLiteral("task.") + taskName, why);
    if (!lock && why && why->isEmpty())
        *why = tr("Another run of this task is going on; this run is not started.");
    return lock;
}

bool MediumLock::rewrite()
{
    const QByteArray data = unmounted.isEmpty() ? QByteArray() : unmounted.join(QLatin1Char('\n')).toUtf8() + '\n';
    if (::ftruncate(fd, 0) != 0)
        return false;
    for (qsizetype done = 0; done < data.size();) {
        const ssize_t n = ::pwrite(fd, data.constData() + done, size_t(data.size() - done), off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    // The note must outlive a crash of the machine as well as of the holder.
    return ::fdatasync(fd) == 0;
}

bool MediumLock::noteUnmounted(const QString &volume)
{
    if (unmounted.contains(volume))
        return true;
    unmounted.append(volume);
    return rewrite();
}

bool MediumLock::noteMounted(const QString &volume)
{
    if (!unmounted.removeAll(volume))
        return true;
    return rewrite();
}

bool MediumLock::mountAgain(const QString &volume)
{
    // Off the note before diskutil is asked: its mount goes on in its own process even if this
    // wipe is killed now, and a note that outlived the mount would remount the volume at the
    // next wipe after the user unmounted it.
    noteMounted(volume);
    if (platform::runTool(QStringLiteral("/usr/sbin/diskutil"), {QStringLiteral("mount"), volume}).ok())
        return true;
    noteUnmounted(volume);
    return false;
}

void MediumLock::mountNoted(const QString &disk)
{
    // Only a volume of this disk is a name to hand to diskutil; anything else is dropped.
    const QRegularExpression ofThisDisk(QStringLiteral("^") + QRegularExpression::escape(disk) + QStringLiteral("s[0-9]+$"));
    const QStringList noted = unmounted;
    for (const QString &volume : noted) {
        const QJsonObject partition = ofThisDisk.match(volume).hasMatch() ? platform::Machine::partition(volume)
                                                                         : QJsonObject();
        // Gone with its partition, or mounted again meanwhile: nothing left to do.
        if (partition.isEmpty() || !partition.value(QLatin1String("mountPoint")).toString().isEmpty()) {
            noteMounted(volume);
            continue;
        }
        if (!mountAgain(volume))
            std::fprintf(stderr, "%s\n", qPrintable(tr("The volume %1, left unmounted by an earlier wipe of its disk, "
                                                        "could not be mounted again.").arg(volume)));
    }
}

bool MediumLock::leftUnmounted(const QString &volume) const
{
    return unmounted.contains(volume);
}
