#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

// The raw disk devices of the simulated Mac. "/dev/rdiskN" and "/dev/diskN" name the whole
// medium with BSD name diskN in the machine description and open its backing file (a disk image;
// a real block device only when the description says so explicitly). Any other path is a path of
// the simulated Mac and opens below the system root.
namespace platform {

// open(2) for a Mac path. With sharedLock the descriptor also takes a shared flock, as the Mac's
// O_SHLOCK does; the call fails when the lock cannot be had. Returns -1 with errno set on failure
// (ENOENT for a device the machine does not have).
int openDevice(const QByteArray &path, int flags, bool sharedLock = false);

// The host file that stands for a Mac device or path; empty for an unknown device.
QString deviceHostPath(const QByteArray &path);

// The block-size query of a raw device: BLKSSZGET on a block device, else the medium's
// "blockSize" in the machine description. False (errno set) when the question has no answer.
bool deviceBlockSize(int fd, const QByteArray &path, uint32_t *blockSize);

// The size in bytes of the medium behind an open device: BLKGETSIZE64 on a block device, the
// file's length for an image. False (errno set) when it cannot be learnt.
bool deviceMediumBytes(int fd, uint64_t *bytes);

// The BSD name of a device path: "/dev/rdisk2" and "/dev/disk2" give "disk2"; else empty.
QString deviceBsdName(const QByteArray &path);

} // namespace platform
