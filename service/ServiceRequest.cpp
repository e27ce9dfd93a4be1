/*
 * Builds the byte frame of a request, takes such a frame apart as its pieces arrive, and vets the
 * socket's folder and the user at its other end. A FrameReader is fed until it leaves the Reading
 * state, and take then splits the collected bytes into type and items. The positions found while
 * feeding are shared by feed, scanItems and take, and all of them are indexes into the whole
 * frame, its four length bytes included. The folder functions build on one another: preparing the
 * folder ends with the same check that can be run alone.
 */
#include "service/ServiceRequest.h"

#include "platform/SystemRoot.h"

#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace service {

// The length does not count its own four bytes: type T with items a and b gives a body of 5 bytes
// and a frame of 9. The bounds are not checked here but by the reader.
QByteArray EncodeRequest(const ServiceRequest &request)
{
    QByteArray body = request.type + '\n';
    for (qsizetype i = 0; i < request.items.size(); ++i) {
        if (i)
            body += '\0';
        body += request.items.at(i);
    }
    QByteArray frame(4, '\0');
    qToBigEndian<quint32>(quint32(body.size()), frame.data());
    return frame + body;
}

quint32 AnnouncedLength(const QByteArray &frameStart)
{
    if (frameStart.size() < 4)
        return 0;
    return qFromBigEndian<quint32>(frameStart.constData());
}

// The bytes held so far are released, and the state is final: a later feed skips its loop and
// returns Refused again.
FrameReader::State FrameReader::refuse(const QString &why)
{
    current = State::Refused;
    reason = why;
    frame = QByteArray();
    return current;
}

FrameReader::State FrameReader::feed(const QByteArray &data)
{
    qsizetype used = 0;
    while (current == State::Reading && used < data.size()) {
        if (frame.size() < 4) {
            const qsizetype part = std::min(4 - frame.size(), data.size() - used);
            frame.append(data.constData() + used, part);
            used += part;
            if (frame.size() == 4) {
                length = AnnouncedLength(frame);
                // Tested before the reserve, so a sender's number alone cannot make the reader set
                // aside more than the bound.
                if (length > MaximumRequestBytes)
                    return refuse(QStringLiteral("longer than %1 bytes").arg(MaximumRequestBytes));
                frame.reserve(qsizetype(4 + length));
            }
            continue;
        }
        const qsizetype room = qsizetype(4 + length) - frame.size();
        // The frame is full but data is left over. The state still becomes Complete below, and
        // take then turns the request down.
        if (room == 0) {
            overlong = true;
            break;
        }
        const qsizetype part = std::min(room, data.size() - used);
        frame.append(data.constData() + used, part);
        used += part;
        if (typeEnd < 0) {
            // The search resumes where the last piece ended, so a type line arriving in many small
            // pieces is not searched from its start each time.
            const qsizetype lineEnd = frame.indexOf('\n', std::max<qsizetype>(4, scanned));
            scanned = frame.size();
            if (lineEnd >= 0) {
                typeEnd = lineEnd;
                filenames = QByteArrayView(frame).sliced(4, typeEnd - 4) == QByteArrayView(FilenamesType);
                // Bytes of the first items may have come along with the type line, so scanning
                // goes back to just after the line feed.
                scanned = itemStart = lineEnd + 1;
            }
        }
        if (filenames)
            scanItems();
    }
    if (current != State::Reading || frame.size() < 4 || frame.size() < qsizetype(4 + length))
        return current;
    // The whole frame is in: the last item ends with it.
    if (filenames && itemStart < frame.size() && ++items > MaximumRequestItems)
        return refuse(QStringLiteral("more than %1 items").arg(MaximumRequestItems));
    // Nothing follows the last separator: a, NUL leaves items at 1 and itemStart at the frame's
    // end. With items at 0 the list is simply empty, which is allowed.
    if (filenames && itemStart == frame.size() && items > 0)
        return refuse(QStringLiteral("an empty item"));
    current = State::Complete;
    return current;
}

// Counts the items ended by a separator in what came since the last look; an item that ends
// where it starts is empty.
void FrameReader::scanItems()
{
    while (scanned < frame.size()) {
        const qsizetype separator = frame.indexOf('\0', scanned);
        if (separator < 0) {
            scanned = frame.size();
            return;
        }
        // Two separators in a row, or one right after the type line. The refusal empties the
        // frame, so the scan must return at once.
        if (separator == itemStart) {
            refuse(QStringLiteral("an empty item"));
            return;
        }
        if (++items > MaximumRequestItems) {
            refuse(QStringLiteral("more than %1 items").arg(MaximumRequestItems));
            return;
        }
        itemStart = separator + 1;
        scanned = separator + 1;
    }
}

bool FrameReader::take(ServiceRequest *request)
{
    if (current != State::Complete)
        return false;
    // The bytes move out of the reader, so a request can be taken from it once.
    const QByteArray bytes = std::exchange(frame, QByteArray());
    // typeEnd is -1 when no line feed came and 4 when the type is empty.
    if (typeEnd <= 4 || overlong)
        return false;
    request->type = bytes.sliced(4, typeEnd - 4);
    request->items.clear();
    if (typeEnd + 1 < bytes.size()) {
        request->items.reserve(filenames ? items : 0);
        // The bound includes the end of the bytes, so a separator in last place yields a final
        // empty item for types other than file names.
        for (qsizetype start = typeEnd + 1; start <= bytes.size();) {
            qsizetype separator = bytes.indexOf('\0', start);
            if (separator < 0)
                separator = bytes.size();
            request->items << bytes.sliced(start, separator - start);
            start = separator + 1;
        }
    }
    return true;
}

QString ServiceFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // A relative value is passed over, as it would name a different folder for each working
    // directory.
    if (!runtime.isEmpty() && runtime.startsWith(QLatin1Char('/')))
        return runtime + QStringLiteral("/norquil-service");
    return platform::hostPath(QStringLiteral("/var/tmp/norquil-service-%1").arg(::geteuid()));
}

QString ServiceSocketPath()
{
    return ServiceFolder() + QStringLiteral("/service.sock");
}

bool CheckServiceFolder(QString *reason)
{
    const QByteArray folder = ServiceFolder().toLocal8Bit();
    const QString shown = QString::fromLocal8Bit(folder);
    struct stat st;
    // lstat looks at a link itself, so a link to a folder fails the folder test below.
    if (::lstat(folder.constData(), &st) != 0) {
        *reason = QStringLiteral("cannot look at %1: %2").arg(shown, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        *reason = QStringLiteral("%1 is not a folder").arg(shown);
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        *reason = QStringLiteral("%1 belongs to another user (uid %2)").arg(shown).arg(st.st_uid);
        return false;
    }
    if ((st.st_mode & 07777) != 0700) {
        *reason = QStringLiteral("%1 is open to other users (mode %2)").arg(shown).arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
        return false;
    }
    return true;
}

bool PrepareServiceFolder(QString *reason)
{
    const QByteArray folder = ServiceFolder().toLocal8Bit();
    // A folder that already exists is no failure here; its owner and mode are judged below. The
    // parent must exist, since mkdir makes one level.
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST) {
        *reason = QStringLiteral("cannot make %1: %2").arg(QString::fromLocal8Bit(folder), QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // A looser mode of our own folder is narrowed; anything else is left to the check.
    struct stat st;
    // The mode can differ even on a new folder: the umask may take bits away, and a parent with
    // the set-group-ID bit passes it on, giving 02700.
    if (::lstat(folder.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()
        && (st.st_mode & 07777) != 0700 && ::chmod(folder.constData(), 0700) != 0) {
        *reason = QStringLiteral("cannot close %1 to other users").arg(QString::fromLocal8Bit(folder));
        return false;
    }
    return CheckServiceFolder(reason);
}

bool PeerUid(int socket, uid_t *uid)
{
    struct ucred credentials = {};
    socklen_t length = sizeof credentials;
    // On failure uid is left as the caller set it.
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof credentials)
        return false;
    *uid = credentials.uid;
    return true;
}

} // namespace service
