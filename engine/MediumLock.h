#pragma once

#include <QString>
#include <QStringList>

#include <memory>

// One wipe per medium, across processes: a drive wipe and a free-space wipe (of the main program
// or of the agent) hold the lock of their whole disk from before they unmount anything until
// after they have mounted it again, and a second wipe of the same disk is refused at once
// instead of running beside the first. The lock is an exclusive flock on a file in the machine's
// /private/var/run, named after the disk's BSD name ("disk2"); a scheduled task that must not
// run twice at once holds a lock named after the task the same way. The kernel drops the lock
// when its holder ends, however it ends.
//
// The file also keeps the volumes that a wipe unmounted and has not mounted again yet, so that
// the next wipe of the disk, finding such a volume unmounted after a holder that was killed,
// mounts it again at its end (a volume that the user unmounted stays as it is).
class MediumLock
{
public:
    ~MediumLock();
    MediumLock(const MediumLock &) = delete;
    MediumLock &operator=(const MediumLock &) = delete;

    // The lock of a whole disk ("disk2", or a raw device path "/dev/rdisk2"), taken at once or
    // not at all: null when another wipe holds it or it cannot be had, with the reason in *why.
    static std::unique_ptr<MediumLock> takeDisk(const QString &diskOrDevice, QString *why);
    // The lock of a scheduled task, by its task name.
    static std::unique_ptr<MediumLock> takeTask(const QString &taskName, QString *why);

    // Notes a volume (its BSD name) as unmounted by this wipe, before it is unmounted; and as
    // mounted again once it is. False when the note could not be kept.
    bool noteUnmounted(const QString &volume);
    bool noteMounted(const QString &volume);
    // Whether an earlier wipe of this disk unmounted the volume and ended without mounting it.
    bool leftUnmounted(const QString &volume) const;

private:
    explicit MediumLock(int fd);
    static std::unique_ptr<MediumLock> take(const QString &name, QString *why);
    bool rewrite();

    int fd = -1;
    QStringList unmounted; // what the file says, kept in step with it
};
