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
// The file also keeps the note of the volumes that a wipe unmounted and has not handed back to
// diskutil to mount yet. A wipe that is killed in between leaves its note; whoever takes the
// disk's lock next (a drive wipe, or a free-space wipe of any volume of the disk, from either
// program) mounts what the note lists before its own work starts, and clears the note. A volume
// leaves the note as its mount is handed to diskutil, which finishes the mount in its own process
// whether or not the wipe lives on: a note outliving the mount would have the next wipe mount a
// volume again that the user unmounted since. A volume the user unmounted is never noted.
class MediumLock
{
public:
    ~MediumLock();
    MediumLock(const MediumLock &) = delete;
    MediumLock &operator=(const MediumLock &) = delete;

    // The lock of a whole disk ("disk2", or a raw device path "/dev/rdisk2"), taken at once or
    // not at all: null when another wipe holds it or it cannot be had, with the reason in *why.
    // Once taken, the volumes that the note of an earlier wipe lists are mounted again.
    static std::unique_ptr<MediumLock> takeDisk(const QString &diskOrDevice, QString *why);
    // The lock of a scheduled task, by its task name.
    static std::unique_ptr<MediumLock> takeTask(const QString &taskName, QString *why);

    // Notes a volume (its BSD name) as unmounted by this wipe, before it is unmounted. False when
    // the note could not be kept.
    bool noteUnmounted(const QString &volume);
    // Takes the volume off the note: its unmount failed, it was never unmounted.
    bool noteMounted(const QString &volume);
    // Mounts a noted volume again: off the note, then `diskutil mount`. A mount that fails puts
    // it back on the note, so that the next wipe of the disk tries again. True when mounted.
    bool mountAgain(const QString &volume);
    // Whether the note still lists the volume: an earlier wipe of this disk unmounted it, and it
    // could not be mounted again when this lock was taken.
    bool leftUnmounted(const QString &volume) const;

private:
    explicit MediumLock(int fd);
    static std::unique_ptr<MediumLock> take(const QString &name, QString *why);
    bool rewrite();
    // Mounts what the note of an earlier holder of the disk's lock lists.
    void mountNoted(const QString &disk);

    int fd = -1;
    QStringList unmounted; // what the file says, kept in step with it
};
