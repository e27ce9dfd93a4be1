/*
 * Unpacks a zip archive into a folder, having first checked the whole archive directory, so that a
 * refused directory leaves nothing written. UnpackUpdateArchive opens the archive once, has its
 * end record checked, lets libzip read it and turns the directory into a list of Entry values. It
 * then writes these one by one, relative to folder descriptors instead of full paths. A running
 * total of bytes is passed through every step and bounds the unpacked size, and UnpackControl
 * carries progress out and Cancel in. Each helper reports failure as false or -1 with a text, and
 * what was already written stays for the caller to remove.
 */
#include "update/UpdateArchive.h"

#include "platform/WriteAll.h"
#include "update/UpdateSettings.h"

#include <QFile>
#include <QSet>

#include <zip.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char BundleName[] = "NorquilWipe.app";
constexpr quint32 EndSignature = 0x06054b50;
// The fixed part of an end record; its last two bytes, at offset 20, give the length of the
// comment that follows.
constexpr int EndSize = 22;
constexpr qsizetype LinkTargetLimit = 4096;

// Little-endian: bytes 0x50 0x4b give 0x4b50. The casts keep bytes from 0x80 up from turning
// negative. The caller must make sure that at + 1 lies inside the array.
quint16 u16(const QByteArray &b, qsizetype at)
{
    return quint16(quint8(b[at]) | quint8(b[at + 1]) << 8);
}

// The bytes 50 4b 05 06 give 0x06054b50, which is EndSignature.
quint32 u32(const QByteArray &b, qsizetype at)
{
    return quint32(u16(b, at)) | quint32(u16(b, at + 2)) << 16;
}

// Returns false in every case, so that a check can store its reason and leave in one statement; a
// null `error` drops the text.
bool refuse(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

struct FdClose
{
    int fd;
    ~FdClose()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Discards instead of closing, as nothing is ever changed in the archive; this also closes the
// descriptor that zip_fdopen took over.
struct ZipClose
{
    zip_t *archive;
    ~ZipClose()
    {
        if (archive)
            zip_discard(archive);
    }
};

struct ZipFileClose
{
    zip_file_t *file;
    ~ZipFileClose()
    {
        if (file)
            zip_fclose(file);
    }
};

// A name made only of plain parts inside the bundle: "NorquilWipe.app" or "NorquilWipe.app/...".
bool plainName(const QByteArray &name)
{
    // An absolute name would leave the folder, and a backslash is a separator to some readers and
    // a plain character to others.
    if (name.isEmpty() || name.startsWith('/') || name.contains('\\'))
        return false;
    for (char c : name) {
        if (quint8(c) < 0x20 || c == 0x7f)
            return false;
    }
    // Just one trailing '/' is dropped, the mark of a folder. "NorquilWipe.app/Contents/" passes,
    // while "NorquilWipe.app//" keeps an empty part and is refused, as is "NorquilWipe.app/../x".
    QByteArray path = name;
    if (path.endsWith('/'))
        path.chop(1);
    const QList<QByteArray> parts = path.split('/');
    for (const QByteArray &part : parts) {
        if (part.isEmpty() || part == "." || part == "..")
            return false;
    }
    return parts.first() == BundleName;
}

// Readers differ on which end record they take when an archive has more than one (a second one
// hidden in the first one's comment): such an archive is refused before anything reads it.
bool singleEndRecord(int fd, QString *error)
{
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return refuse(error, QStringLiteral("The downloaded archive cannot be read."));
    // The comment length has 16 bits, so an end record starts at most 22 + 65535 = 65557 bytes
    // before the end of the file.
    const qint64 tail = qMin<qint64>(st.st_size, EndSize + 0xffff);
    QByteArray end(tail, '\0');
    if (tail < EndSize || ::pread(fd, end.data(), size_t(tail), st.st_size - tail) != tail)
        return refuse(error, QStringLiteral("The downloaded file is not a zip archive."));
    qsizetype last = -1;
    int consistent = 0;
    // Goes backwards from the last place where a whole record fits, so the first signature met is
    // the last in the file.
    for (qsizetype i = end.size() - EndSize; i >= 0; --i) {
        if (u32(end, i) != EndSignature)
            continue;
        if (last < 0)
            last = i;
        // A record fits when its comment ends exactly at the end of the file. In a tail of 1000
        // bytes, one at 978 without a comment does (978 + 22 + 0). If one at 950 with a 28-byte
        // comment fits too, it is not the last signature and the archive is refused.
        if (i + EndSize + u16(end, i + 20) == end.size()) {
            if (i != last || ++consistent > 1)
                return refuse(error, QStringLiteral("The archive holds more than one directory."));
        }
    }
    if (consistent == 0)
        return refuse(error, QStringLiteral("The downloaded file is not a zip archive."));
    return true;
}

enum class EntryKind { Folder, File, Link };

// What readDirectory has checked and unpackEntry needs; index leads back to the contents in the
// archive.
struct Entry
{
    zip_uint64_t index = 0;
    QByteArray path; // without a trailing '/'
    EntryKind kind = EntryKind::File;
    bool executable = false;
};

// Reads the archive's directory and refuses it when an entry could land outside the bundle.
bool readDirectory(zip_t *archive, QList<Entry> *entries, QString *error)
{
    // An empty archive gives 0 and an error -1; both are refused.
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count <= 0)
        return refuse(error, QStringLiteral("The archive's directory is damaged."));
    QSet<QByteArray> names, links;
    qint64 declared = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        // The raw bytes are taken without conversion, so the name that is checked is the very one
        // that is created.
        const char *raw = zip_get_name(archive, zip_uint64_t(i), ZIP_FL_ENC_RAW);
        zip_stat_t stat;
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        if (!raw || zip_stat_index(archive, zip_uint64_t(i), ZIP_FL_ENC_RAW, &stat) != 0
            || zip_file_get_external_attributes(archive, zip_uint64_t(i), 0, &system, &attributes) != 0)
            return refuse(error, QStringLiteral("The archive's directory is damaged."));
        const QByteArray name(raw);
        if (!plainName(name))
            return refuse(error, QStringLiteral("The archive holds a name outside the application bundle: %1")
                                     .arg(QString::fromUtf8(name)));
        Entry entry;
        entry.index = zip_uint64_t(i);
        entry.path = name;
        if (entry.path.endsWith('/'))
            entry.path.chop(1);
        // The slashes are one fewer than the parts, so a path of exactly UnpackDepthLimit parts
        // still passes.
        if (entry.path.count('/') >= UnpackDepthLimit)
            return refuse(error, QStringLiteral("The archive holds a path more than %1 levels deep.").arg(UnpackDepthLimit));
        // The trailing '/' is gone by now, so a folder "x/" and a file "x" count as the same name.
        if (names.contains(entry.path))
            return refuse(error, QStringLiteral("The archive holds %1 twice.").arg(QString::fromUtf8(entry.path)));
        names.insert(entry.path);
        // Archives made on Unix keep the file mode in the upper 16 bits: 0x81ED0000 gives 0100755,
        // a regular file that is executable. Others give 0, and then the trailing '/' alone tells
        // a folder from a file.
        const quint32 mode = system == ZIP_OPSYS_UNIX ? attributes >> 16 : 0;
        const quint32 type = mode & S_IFMT;
        if (type == S_IFLNK) {
            entry.kind = EntryKind::Link;
            links.insert(entry.path);
        } else if (type == S_IFDIR || (type == 0 && name.endsWith('/'))) {
            entry.kind = EntryKind::Folder;
        } else if (type != 0 && type != S_IFREG) {
            return refuse(error, QStringLiteral("The archive holds a special file: %1").arg(QString::fromUtf8(entry.path)));
        }
        entry.executable = (mode & 0111) != 0;
        // What the directory declares is a first bound only: what is written is counted too.
        const qint64 size = (stat.valid & ZIP_STAT_SIZE) ? qint64(qMin<zip_uint64_t>(stat.size, zip_uint64_t(1) << 62)) : 0;
        // Even an empty entry counts a whole block, so a great number of tiny entries reaches the
        // limit as well.
        declared += qMax(size, UnpackBlockSize);
        if (declared > UnpackedSizeLimit)
            return refuse(error, QStringLiteral("The archive is too large when unpacked."));
        entries->append(entry);
    }
    // Nothing may be unpacked through a link, wherever the link points.
    for (const Entry &entry : std::as_const(*entries)) {
        // A second pass, since a link may be listed after the entries below it. For
        // "NorquilWipe.app/a/b" it looks up "NorquilWipe.app" and "NorquilWipe.app/a", not the
        // full path, so a link itself is allowed.
        const QByteArray &path = entry.path;
        for (qsizetype slash = path.indexOf('/'); slash >= 0; slash = path.indexOf('/', slash + 1)) {
            if (links.contains(path.left(slash)))
                return refuse(error, QStringLiteral("The archive places %1 below a link.").arg(QString::fromUtf8(path)));
        }
    }
    return true;
}

// Counts what unpacking takes against the unpacked limit; false past it.
bool charge(qint64 *written, qint64 bytes, QString *error)
{
    *written += bytes;
    if (*written > UnpackedSizeLimit)
        return refuse(error, QStringLiteral("The archive is too large when unpacked."));
    return true;
}

// Opens (making it when missing) the folder that will hold an entry, one component at a time
// below the unpacking folder, never through a link; each folder made counts a block. The
// descriptor to close, or -1.
int openParent(int rootFd, const QByteArray &path, QByteArray *leaf, qint64 *written, QString *error)
{
    const QList<QByteArray> parts = path.split('/');
    // A duplicate, because the loop closes each descriptor after stepping down and rootFd must
    // stay open for the next entries.
    int fd = ::fcntl(rootFd, F_DUPFD_CLOEXEC, 0);
    for (qsizetype i = 0; fd >= 0 && i + 1 < parts.size(); ++i) {
        const QByteArray &part = parts.at(i);
        const bool made = ::mkdirat(fd, part.constData(), 0755) == 0;
        // A folder that exists is the usual case, made for an earlier entry, and is not charged
        // again.
        if ((!made && errno != EEXIST) || (made && !charge(written, UnpackBlockSize, error))) {
            ::close(fd);
            return -1;
        }
        // A link or a file in this place makes the call fail; fd becomes -1, which ends the loop
        // and is returned.
        const int next = ::openat(fd, part.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(fd);
        fd = next;
    }
    *leaf = parts.last();
    return fd;
}

bool cancelled(const UnpackControl *control, QString *error)
{
    // The ! turns the false of refuse into true, so the reason is set along with the answer.
    // Without a control nothing can be cancelled.
    if (control && control->cancel.load())
        return !refuse(error, QString::fromLatin1(UpdateCancelled));
    return false;
}

// Reads an entry to its end into `sink`, counting every byte against the unpacked limit and the
// entry as a block at least.
template <typename Sink>
bool readEntry(zip_t *archive, const Entry &entry, qint64 *written, Sink sink, const UnpackControl *control,
               QString *error)
{
    ZipFileClose in{zip_fopen_index(archive, entry.index, 0)};
    if (!in.file)
        return refuse(error, QStringLiteral("The update cannot be unpacked."));
    char buffer[65536];
    qint64 read = 0;
    for (;;) {
        // Asked before each piece of at most 64 KB, so Cancel also works in the middle of a large
        // file.
        if (cancelled(control, error))
            return false;
        const zip_int64_t n = zip_fread(in.file, buffer, sizeof buffer);
        if (n < 0)
            return refuse(error, QStringLiteral("The update cannot be unpacked."));
        // Fills a small entry up to a block: one of 100 bytes was charged 100 while read and is
        // charged UnpackBlockSize - 100 here.
        if (n == 0)
            return read >= UnpackBlockSize || charge(written, UnpackBlockSize - read, error);
        read += n;
        // Charged before the sink runs, so the piece that passes the limit is not written.
        if (!charge(written, n, error))
            return false;
        if (!sink(buffer, qsizetype(n)))
            return refuse(error, QStringLiteral("The update cannot be unpacked."));
    }
}

bool unpackEntry(zip_t *archive, int rootFd, const Entry &entry, qint64 *written, const UnpackControl *control,
                 QString *error)
{
    QByteArray leaf;
    QString reason;
    // openParent fills `reason` only when the size limit is passed; other failures leave it empty
    // and get the general text.
    FdClose parent{openParent(rootFd, entry.path, &leaf, written, &reason)};
    if (parent.fd < 0)
        return refuse(error, reason.isEmpty() ? QStringLiteral("The update cannot be unpacked.") : reason);
    switch (entry.kind) {
    case EntryKind::Folder:
        // openParent may have made and charged this folder for an entry listed earlier, so EEXIST
        // counts as success below.
        if (::mkdirat(parent.fd, leaf.constData(), 0755) == 0)
            return charge(written, UnpackBlockSize, error);
        if (errno != EEXIST)
            return refuse(error, QStringLiteral("The update cannot be unpacked."));
        return true;
    case EntryKind::Link: {
        QByteArray target;
        if (!readEntry(archive, entry, written,
                       [&target](const char *data, qsizetype size) {
                           target.append(data, size);
                           return target.size() <= LinkTargetLimit;
                       },
                       control, error))
            return false;
        // symlinkat stops at the first zero byte, so a target holding one would give a link other
        // than the one read.
        if (target.isEmpty() || target.contains('\0') || ::symlinkat(target.constData(), parent.fd, leaf.constData()) != 0)
            return refuse(error, QStringLiteral("The update cannot be unpacked."));
        return true;
    }
    case EntryKind::File: {
        // O_EXCL makes the call fail when the name exists in any form, a link included, so nothing
        // present is overwritten or written through. Of the archive's mode only the executable bit
        // is used.
        FdClose out{::openat(parent.fd, leaf.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                             entry.executable ? 0755 : 0644)};
        if (out.fd < 0)
            return refuse(error, QStringLiteral("The update cannot be unpacked."));
        return readEntry(archive, entry, written,
                         [&out](const char *data, qsizetype size) { return platform::writeAll(out.fd, data, size); }, control,
                         error);
    }
    }
    return false;
}

} // namespace

bool UnpackUpdateArchive(const QString &hostArchive, const QString &hostFolder, QString *error, UnpackControl *control)
{
    // The check and libzip share this one descriptor, so both see the same file even if the name
    // changes. The check reads with pread, which leaves the file position at the start.
    const int fd = ::open(QFile::encodeName(hostArchive).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return refuse(error, QStringLiteral("The downloaded archive cannot be read."));
    if (!singleEndRecord(fd, error)) {
        ::close(fd);
        return false;
    }
    int code = 0;
    // Strict reading: the local headers must agree with the directory.
    ZipClose archive{zip_fdopen(fd, ZIP_RDONLY | ZIP_CHECKCONS, &code)};
    // libzip owns the descriptor only after a success; when it fails, the descriptor has to be
    // closed here.
    if (!archive.archive) {
        ::close(fd);
        return refuse(error, code == ZIP_ER_NOZIP ? QStringLiteral("The downloaded file is not a zip archive.")
                                                  : QStringLiteral("The archive's directory is not one this program reads."));
    }
    QList<Entry> entries;
    if (!readDirectory(archive.archive, &entries, error))
        return false;
    FdClose root{::open(QFile::encodeName(hostFolder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    if (root.fd < 0)
        return refuse(error, QStringLiteral("The update cannot be unpacked."));
    // Set once the directory is accepted; a total above 0 tells the window that it can show a
    // share.
    if (control)
        control->entries = entries.size();
    qint64 written = 0;
    for (const Entry &entry : std::as_const(entries)) {
        if (cancelled(control, error) || !unpackEntry(archive.archive, root.fd, entry, &written, control, error))
            return false;
        // Counts finished entries, so done equals entries only when everything has been unpacked.
        if (control)
            ++control->done;
    }
    return true;
}
