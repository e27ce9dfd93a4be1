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
// agent answers with one line: "accepted", "ignored", "refused", or "busy" while it handles
// another request. After "accepted" the connection stays open until the request is done, and a
// second line tells how it ended: "wiped" when everything chosen was wiped, "not wiped" when an
// item was refused or not wiped or the wipe was cancelled. A sender may close after the first
// line.
namespace service {

inline constexpr char FilenamesType[] = "NSFilenamesPboardType";
inline constexpr char StringType[] = "NSStringPboardType";
// The bounds of a request: a selection of many thousand files fits them; anything beyond is not
// read, so that what the agent holds for a request stays within a few times the largest frame.
inline constexpr quint32 MaximumRequestBytes = 4u * 1024u * 1024u;
inline constexpr int MaximumRequestItems = 16384;

struct ServiceRequest
{
    QByteArray type;
    QList<QByteArray> items;
};

QByteArray EncodeRequest(const ServiceRequest &request);
// The length a frame announces once its first four bytes are in; 0 before that.
quint32 AnnouncedLength(const QByteArray &frameStart);

// Reads one frame as it arrives and refuses it as soon as what has come breaks a bound: a length
// over MaximumRequestBytes, a list of file names with more than MaximumRequestItems items, or an
// empty item among them (no file has an empty name). A list of no items at all is a request like
// any other. Only the announced length is ever held.
class FrameReader
{
public:
    enum class State { Reading, Complete, Refused };

    State feed(const QByteArray &data);
    State state() const { return current; }
    // Why the frame was refused (for the log: it names no item).
    QString refusal() const { return reason; }
    // Once complete: the request, false when the frame is not well formed (no type line, or
    // more bytes than it announced). The frame's bytes are released.
    bool take(ServiceRequest *request);

private:
    State refuse(const QString &why);
    void scanItems();

    QByteArray frame;
    State current = State::Reading;
    QString reason;
    quint32 length = 0;
    qsizetype typeEnd = -1;   // index of the type line's end in frame, once it has come
    qsizetype scanned = 0;    // frame bytes already looked at for separators
    qsizetype itemStart = -1; // where the item being read starts
    int items = 0;            // items ended by a separator so far
    bool filenames = false;   // the type is a list of file names
    bool overlong = false;    // more bytes came than the frame announced
};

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
