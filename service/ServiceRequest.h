#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <sys/types.h>

// One Finder service request as it travels over the agent's local socket: the type of the data
// (file names, or anything else a file manager may send) and the items, each as the raw bytes
// the file system holds (never re-encoded).
//
// On the wire: a 4-byte big-endian length, then that many bytes: the type, a line feed, and the
// items separated by NUL bytes (a path never holds a NUL, while it may hold a line feed). The
// agent answers with one line: "accepted", "ignored" or "refused".
namespace service {

inline constexpr char FilenamesType[] = "NSFilenamesPboardType";
inline constexpr char StringType[] = "NSStringPboardType";
// A request longer than this is not read: no list of chosen files comes near it.
inline constexpr quint32 MaximumRequestBytes = 64u * 1024u * 1024u;

struct ServiceRequest
{
    QByteArray type;
    QList<QByteArray> items;
};

QByteArray EncodeRequest(const ServiceRequest &request);
// Decodes a whole frame (length included). False when it is not complete or not well formed.
bool DecodeRequest(const QByteArray &frame, ServiceRequest *request);
// The length a frame announces once its first four bytes are in; 0 before that.
quint32 AnnouncedLength(const QByteArray &frameStart);

// The per-user folder (mode 0700) that holds the service socket, and the socket in it: under
// $XDG_RUNTIME_DIR when that is set, otherwise under the simulated Mac's /var/tmp.
QString ServiceFolder();
QString ServiceSocketPath();
// True when the folder is one that only this user could have put the socket in: a real folder
// (not a link), owned by this user, mode 0700. False with a reason else. Both ends check it.
bool CheckServiceFolder(QString *reason);
// Makes the folder when missing and checks it (a looser mode of our own folder is narrowed first).
bool PrepareServiceFolder(QString *reason);

// The user at the other end of a connected local socket, as the kernel saw it when the peer
// connected (the client) or listened (the agent). False when it cannot be told.
bool PeerUid(int socket, uid_t *uid);

} // namespace service
