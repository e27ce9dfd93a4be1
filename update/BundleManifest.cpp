/*
 * Lists, signs, verifies and installs application bundles by means of a signed text manifest.
 * Signing walks the tree, writes one sorted line per entry and stores the text beside its Ed25519
 * signature. Reading verifies the raw bytes first and parses them only afterwards; the resulting
 * entry list then governs the copy. Copying walks the source again, compares it with that list and
 * hashes each file while writing it. Signing and parsing share the header line, the
 * percent-encoding and the link check, so a change to the line format has to be made on both
 * sides.
 */
#include "update/BundleManifest.h"

#include "update/UpdateSettings.h"

#include <QFile>
#include <QHash>
#include <QSet>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

const char ManifestFile[] = "Contents/_CodeSignature/Manifest";
const char SignatureFile[] = "Contents/_CodeSignature/Manifest.sig";

namespace {

// Compared as a whole line, number included, so a manifest with another header is refused as
// malformed rather than read in part.
const char Header[] = "norquil-bundle-manifest 1";
// 16 << 20 is 16777216 bytes (16 MiB). The limit is held against the file's size before memory is
// allocated for it.
constexpr qint64 ManifestLimit = 16 << 20;
constexpr int SignatureSize = 64;

struct KeyFree { void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); } };
struct CtxFree { void operator()(EVP_MD_CTX *c) const { EVP_MD_CTX_free(c); } };
// Closes the descriptor on each way out of a scope and accepts the -1 of a failed open. Keep it a
// plain local: a copy would close the same number a second time.
struct FdClose { int fd; ~FdClose() { if (fd >= 0) ::close(fd); } };

// The first message wins. Inner calls report the precise cause, and the general message an outer
// call adds afterwards is dropped. The caller must therefore pass in an empty string, or its old
// text stays; a null pointer just discards the message.
void fail(QString *error, const QString &text)
{
    if (error && error->isEmpty())
        *error = text;
}

// Returns the whole file, or an empty array for each kind of failure. An empty file looks the same
// as a missing one, which suits the caller, since neither a manifest nor a signature can be empty.
QByteArray readSmallFile(const QString &path, qint64 limit)
{
    const QByteArray p = path.toLocal8Bit();
    // Type and size are taken from the opened descriptor, not from the name, so they describe the
    // very file that is read. O_NOFOLLOW makes the open fail when the last path component is a
    // link.
    FdClose f{::open(p.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
    struct stat st;
    if (f.fd < 0 || ::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > limit)
        return QByteArray();
    QByteArray data(st.st_size, Qt::Uninitialized);
    qint64 done = 0;
    // A read may deliver less than was asked for, hence the loop. A zero before the expected size
    // means that the file shrank, and the partial data is thrown away.
    while (done < data.size()) {
        const ssize_t n = ::read(f.fd, data.data() + done, size_t(data.size() - done));
        if (n <= 0)
            return QByteArray();
        done += n;
    }
    return data;
}

// Parses a PEM key, private or public, and returns null for bad PEM as well as for a key of
// another type. The sign and verify calls depend on this check, as they pass no digest and expect
// 64-byte signatures.
std::unique_ptr<EVP_PKEY, KeyFree> loadKey(const QByteArray &pem, bool isPrivate)
{
    // The BIO reads straight from the memory of pem without copying it, so pem must outlive it.
    // The key parsed from it does not refer to that memory.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())), BIO_free);
    if (!bio)
        return nullptr;
    std::unique_ptr<EVP_PKEY, KeyFree> key(isPrivate ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr)
                                                     : PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
    if (key && EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519)
        return nullptr;
    return key;
}

bool isExecutableMode(mode_t mode) { return (mode & 0111) != 0; }

// Keeps a field in one piece on its line: a space becomes %20, a newline %0A and a percent sign
// %25, while '/' stays readable. The parser can then split on newlines and spaces before it
// decodes anything.
QByteArray encodeField(const QByteArray &raw) { return raw.toPercentEncoding("/"); }

// A relative path of plain names: no empty, "." or ".." component, no leading '/', no NUL.
bool plainPath(const QByteArray &path)
{
    if (path.isEmpty() || path.contains('\0'))
        return false;
    for (const QByteArray &part : path.split('/')) {
        if (part.isEmpty() || part == "." || part == "..")
            return false;
    }
    return true;
}

// "Contents/MacOS/tool" gives "Contents/MacOS"; a name without a slash gives an empty array, which
// stands for the bundle's root.
QByteArray parentOf(const QByteArray &path)
{
    const int slash = path.lastIndexOf('/');
    return slash < 0 ? QByteArray() : path.left(slash);
}

bool isSignatureFile(const QByteArray &path)
{
    return path == ManifestFile || path == SignatureFile;
}

// One entry of a walked tree.
struct TreeEntry
{
    char kind = 0;
    // Permission bits as found on disk. Only signing uses them, to tell executables from other
    // files; the copy takes its modes from the manifest.
    mode_t mode = 0;
    QByteArray target;
};

// Walks a tree without following links; names are taken as raw bytes.
bool walk(int dirFd, const QByteArray &prefix, QHash<QByteArray, TreeEntry> *out, QString *error, int depth = 0)
{
    // From here on the function owns dirFd and closes it on each way out, directly or through
    // closedir, so the caller must not. The root has depth 0: a folder at depth 64 is still read,
    // one at 65 is refused. As each level keeps a folder open during the recursion, the limit also
    // bounds descriptors and stack.
    if (depth > 64) {
        fail(error, QStringLiteral("The bundle's folders are nested too deeply."));
        ::close(dirFd);
        return false;
    }
    DIR *dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        fail(error, QStringLiteral("A folder of the bundle cannot be read."));
        return false;
    }
    bool ok = true;
    while (dirent *d = ::readdir(dir)) {
        const QByteArray name(d->d_name);
        if (name == "." || name == "..")
            continue;
        const QByteArray path = prefix.isEmpty() ? name : prefix + '/' + name;
        struct stat st;
        // The name is looked up relative to the open folder and a link is described as itself, so
        // it gets recorded as a link instead of as the thing it points to.
        if (::fstatat(::dirfd(dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = false;
            break;
        }
        TreeEntry entry;
        entry.mode = st.st_mode & 07777;
        if (S_ISDIR(st.st_mode)) {
            entry.kind = 'd';
            out->insert(path, entry);
            // If the folder was replaced by a link since the fstatat above, O_NOFOLLOW and
            // O_DIRECTORY make this fail rather than lead the walk out of the tree.
            const int sub = ::openat(::dirfd(dir), d->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0 || !walk(sub, path, out, error, depth + 1)) {
                ok = false;
                break;
            }
        } else if (S_ISREG(st.st_mode)) {
            entry.kind = 'f';
            out->insert(path, entry);
        } else if (S_ISLNK(st.st_mode)) {
            entry.kind = 'l';
            char buffer[4096];
            const ssize_t n = ::readlinkat(::dirfd(dir), d->d_name, buffer, sizeof buffer);
            // readlinkat adds no terminator and cuts a long target without an error. A completely
            // filled buffer may hold a cut target, so 4095 bytes is the longest one accepted.
            if (n <= 0 || n == ssize_t(sizeof buffer)) {
                ok = false;
                break;
            }
            entry.target = QByteArray(buffer, int(n));
            out->insert(path, entry);
        } else {
            fail(error, QStringLiteral("The bundle holds an entry that is neither file, folder nor link."));
            ok = false;
            break;
        }
    }
    ::closedir(dir);
    // Serves the failures above that set no text of their own; a more precise message from a
    // deeper level is kept.
    if (!ok)
        fail(error, QStringLiteral("The bundle cannot be read."));
    return ok;
}

bool walkTree(const QString &root, QHash<QByteArray, TreeEntry> *out, QString *error)
{
    const QByteArray p = root.toLocal8Bit();
    const int fd = ::open(p.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        fail(error, QStringLiteral("The bundle is missing."));
        return false;
    }
    return walk(fd, QByteArray(), out, error);
}

// A link target is accepted when it is relative and, read from the link's folder, stays inside
// the bundle without passing through another link (whose own target could lead elsewhere).
bool linkStaysInside(const QByteArray &linkPath, const QByteArray &target, const QSet<QByteArray> &links)
{
    if (target.isEmpty() || target.startsWith('/') || target.contains('\0'))
        return false;
    // Follows the target on a list of components, without touching the disk. For the link
    // "Contents/A/x" with target "../B/y" the list goes from [Contents, A] to [Contents],
    // [Contents, B] and [Contents, B, y]. A ".." on an empty list would leave the bundle and is
    // refused.
    QList<QByteArray> at;
    const QByteArray parent = parentOf(linkPath);
    if (!parent.isEmpty())
        at = parent.split('/');
    const QList<QByteArray> parts = target.split('/');
    for (int i = 0; i < parts.size(); ++i) {
        const QByteArray &part = parts[i];
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..") {
            if (at.isEmpty())
                return false;
            at.removeLast();
            continue;
        }
        at.append(part);
        // Only components before the last are looked up. The last may itself be a link, because
        // its own target goes through the same check on its own turn.
        if (i + 1 < parts.size() && links.contains(at.join('/')))
            return false;
    }
    return true;
}

// Hashes a file through one descriptor, optionally copying its bytes to another.
bool hashFile(int in, int out, QByteArray *hexDigest)
{
    std::unique_ptr<EVP_MD_CTX, CtxFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
        return false;
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            break;
        // The digest takes the same buffer that is written out below, so it describes the bytes
        // that reach the copy, even if the source file changes meanwhile.
        if (EVP_DigestUpdate(ctx.get(), buffer.data(), size_t(n)) != 1)
            return false;
        // A write may take only part of the buffer, so it goes on from where the last one stopped.
        // With out at -1 the loop is skipped and the file is only hashed.
        for (ssize_t done = 0; out >= 0 && done < n;) {
            const ssize_t w = ::write(out, buffer.data() + done, size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return false;
            done += w;
        }
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1)
        return false;
    *hexDigest = QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex();
    return true;
}

std::optional<BundleManifest> parseManifest(const QByteArray &text, QString *error)
{
    const auto bad = [error] {
        fail(error, QStringLiteral("The bundle's manifest is malformed."));
        return std::nullopt;
    };
    // A text cut off in its last line lacks the final newline and is refused. With the newline
    // present, split leaves one empty piece at the end, which removeLast drops.
    if (!text.endsWith('\n'))
        return bad();
    QList<QByteArray> lines = text.split('\n');
    lines.removeLast();
    if (lines.size() < 2 || lines[0] != Header || !lines[1].startsWith("version "))
        return bad();
    BundleManifest manifest;
    // 8 is the length of "version " with its space.
    manifest.version = QByteArray::fromPercentEncoding(lines[1].mid(8));
    QSet<QByteArray> folders, links;
    QByteArray previous;
    for (int i = 2; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].split(' ');
        if (fields.size() != 4 || fields[0].size() != 1)
            return bad();
        ManifestEntry entry;
        entry.kind = fields[0][0];
        bool ok = false;
        entry.mode = mode_t(fields[1].toUInt(&ok, 8));
        entry.path = QByteArray::fromPercentEncoding(fields[3]);
        // Paths must rise strictly in byte order, which rules out duplicates as well as disorder.
        // The first entry has no predecessor and skips the comparison. The two signature files may
        // not be listed, because the copy step counts them separately.
        if (!ok || !plainPath(entry.path) || (!previous.isNull() && !(previous < entry.path))
            || isSignatureFile(entry.path))
            return bad();
        // The parent must already have been listed as a folder. An entry can thus never lie
        // beneath a file or a link, and the copy can make entries in list order. Byte order allows
        // this, since "Contents" sorts before "Contents/Info.plist".
        const QByteArray parent = parentOf(entry.path);
        if (!parent.isEmpty() && !folders.contains(parent))
            return bad();
        switch (entry.kind) {
        case 'd':
            if (entry.mode != 0755 || fields[2] != "-")
                return bad();
            folders.insert(entry.path);
            break;
        case 'f':
            entry.sha256 = fields[2];
            // Only two modes are let through, so no set-user-ID or group-writable bit can be
            // installed. fromHex skips characters that are not hex digits; encoding the result
            // again and comparing exposes those, and upper-case digits too.
            if ((entry.mode != 0644 && entry.mode != 0755) || entry.sha256.size() != 64
                || QByteArray::fromHex(entry.sha256).toHex() != entry.sha256)
                return bad();
            break;
        case 'l':
            entry.target = QByteArray::fromPercentEncoding(fields[2]);
            links.insert(entry.path);
            break;
        default:
            return bad();
        }
        previous = entry.path;
        manifest.entries.append(entry);
    }
    // Links are checked only after the whole list is read, because a target may pass through a
    // link that is listed later.
    for (const ManifestEntry &entry : std::as_const(manifest.entries)) {
        if (entry.kind == 'l' && !linkStaysInside(entry.path, entry.target, links)) {
            fail(error, QStringLiteral("A link in the bundle leads outside it."));
            return std::nullopt;
        }
    }
    return manifest;
}

} // namespace

bool SignBundle(const QString &bundleDir, const QByteArray &version, const QByteArray &privateKeyPem, QString *error)
{
    const auto key = loadKey(privateKeyPem, true);
    if (!key) {
        fail(error, QStringLiteral("The signing key is not an Ed25519 private key."));
        return false;
    }
    // The folder of the signature is part of the bundle and is listed like any other.
    const QString folder = bundleDir + QStringLiteral("/Contents/_CodeSignature");
    // An existing folder is fine, so a bundle can be signed again.
    if (::mkdir(folder.toLocal8Bit().constData(), 0755) != 0 && errno != EEXIST) {
        fail(error, QStringLiteral("%1 cannot be made.").arg(folder));
        return false;
    }
    QHash<QByteArray, TreeEntry> tree;
    if (!walkTree(bundleDir, &tree, error))
        return false;
    QList<QByteArray> paths = tree.keys();
    // The hash has no stable order. The parser insists on byte order, and sorting also makes the
    // text the same for the same tree.
    std::sort(paths.begin(), paths.end());
    QByteArray text = QByteArray(Header) + "\nversion " + encodeField(version) + '\n';
    QSet<QByteArray> links;
    for (auto it = tree.cbegin(); it != tree.cend(); ++it) {
        if (it->kind == 'l')
            links.insert(it.key());
    }
    for (const QByteArray &path : std::as_const(paths)) {
        // A manifest and signature left by an earlier signing are passed over, as both are written
        // anew below.
        if (isSignatureFile(path))
            continue;
        const TreeEntry &entry = tree.value(path);
        if (entry.kind == 'd') {
            text += "d 755 - " + encodeField(path) + '\n';
        } else if (entry.kind == 'l') {
            if (!linkStaysInside(path, entry.target, links)) {
                fail(error, QStringLiteral("The link %1 leads outside the bundle.").arg(QString::fromLocal8Bit(path)));
                return false;
            }
            text += "l 777 " + encodeField(entry.target) + ' ' + encodeField(path) + '\n';
        } else {
            FdClose f{::open((bundleDir + QLatin1Char('/') + QString::fromLocal8Bit(path)).toLocal8Bit().constData(),
                             O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
            QByteArray digest;
            if (f.fd < 0 || !hashFile(f.fd, -1, &digest)) {
                fail(error, QStringLiteral("%1 cannot be read.").arg(QString::fromLocal8Bit(path)));
                return false;
            }
            // The mode is reduced to one of the two the parser accepts, by whether anyone may
            // execute the file: 0700 is listed as 755, 0640 as 644.
            text += (isExecutableMode(entry.mode) ? "f 755 " : "f 644 ") + digest + ' ' + encodeField(path) + '\n';
        }
    }
    // Ed25519 does its own hashing, so the digest argument is null and the whole text goes in with
    // one call. length enters as the room in the buffer and comes back as the size of the
    // signature.
    std::unique_ptr<EVP_MD_CTX, CtxFree> ctx(EVP_MD_CTX_new());
    unsigned char signature[SignatureSize];
    size_t length = sizeof signature;
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1
        || EVP_DigestSign(ctx.get(), signature, &length, reinterpret_cast<const unsigned char *>(text.constData()),
                          size_t(text.size())) != 1) {
        fail(error, QStringLiteral("Signing failed."));
        return false;
    }
    // Both files are opened only once the signature exists, so a failure up to here leaves an
    // earlier pair untouched.
    QFile manifestOut(bundleDir + QLatin1Char('/') + QLatin1String(ManifestFile));
    QFile signatureOut(bundleDir + QLatin1Char('/') + QLatin1String(SignatureFile));
    if (!manifestOut.open(QIODevice::WriteOnly | QIODevice::Truncate) || manifestOut.write(text) != text.size()
        || !signatureOut.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || signatureOut.write(reinterpret_cast<const char *>(signature), qint64(length)) != qint64(length)) {
        fail(error, QStringLiteral("The manifest cannot be written."));
        return false;
    }
    return true;
}

std::optional<BundleManifest> ReadVerifiedManifest(const QString &bundleDir, const QByteArray &publicKeyPem,
                                                   QString *error)
{
    const auto key = loadKey(publicKeyPem, false);
    if (!key) {
        fail(error, QStringLiteral("The installed program carries no valid update key."));
        return std::nullopt;
    }
    const QByteArray text = readSmallFile(bundleDir + QLatin1Char('/') + QLatin1String(ManifestFile), ManifestLimit);
    const QByteArray signature = readSmallFile(bundleDir + QLatin1Char('/') + QLatin1String(SignatureFile), 1024);
    // Each file is read into memory once, and the verification and the parser both work on that
    // same text, so a later change on disk cannot come between them.
    if (text.isEmpty() || signature.size() != SignatureSize) {
        fail(error, QStringLiteral("The update is not signed."));
        return std::nullopt;
    }
    std::unique_ptr<EVP_MD_CTX, CtxFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1
        || EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char *>(signature.constData()),
                            size_t(signature.size()), reinterpret_cast<const unsigned char *>(text.constData()),
                            size_t(text.size())) != 1) {
        fail(error, QStringLiteral("The update's signature does not verify."));
        return std::nullopt;
    }
    // The parser gets only bytes whose signature verified; a malformed but signed text still gives
    // no manifest.
    return parseManifest(text, error);
}

bool CopyVerifiedBundle(const QString &sourceDir, const QString &destinationDir, const BundleManifest &manifest,
                        QString *error, const std::atomic<bool> *cancel)
{
    QHash<QByteArray, TreeEntry> tree;
    if (!walkTree(sourceDir, &tree, error))
        return false;
    // Modes are not compared, as the copy sets the listed ones, and file contents are checked only
    // while they are copied.
    for (const ManifestEntry &entry : manifest.entries) {
        const auto found = tree.constFind(entry.path);
        if (found == tree.cend()) {
            fail(error, QStringLiteral("The bundle lacks %1.").arg(QString::fromLocal8Bit(entry.path)));
            return false;
        }
        if (found->kind != entry.kind || (entry.kind == 'l' && found->target != entry.target)) {
            fail(error, QStringLiteral("%1 differs from the manifest.").arg(QString::fromLocal8Bit(entry.path)));
            return false;
        }
    }
    for (auto it = tree.cbegin(); it != tree.cend(); ++it) {
        if (isSignatureFile(it.key()) && it->kind != 'f') {
            fail(error, QStringLiteral("The bundle's signature is not a file."));
            return false;
        }
    }
    // Each listed path is distinct and was found above, so the only room left is for the two
    // signature files: 10 entries require a tree of 12. Should another entry take the place of a
    // missing signature file, the copy fails when it opens that file.
    if (tree.size() != manifest.entries.size() + 2) {
        fail(error, QStringLiteral("The bundle holds entries that its manifest does not list."));
        return false;
    }

    const QByteArray destination = destinationDir.toLocal8Bit();
    // mkdir fails if the folder exists, and this return comes before abandon can be used.
    // RemoveTree is therefore only called on a folder made here. Mode 0700 keeps other users out
    // while it fills.
    if (::mkdir(destination.constData(), 0700) != 0) {
        fail(error, QStringLiteral("%1 cannot be made.").arg(destinationDir));
        return false;
    }
    const auto abandon = [&](const QString &text) {
        fail(error, text);
        RemoveTree(destinationDir);
        return false;
    };
    QList<ManifestEntry> all = manifest.entries;
    for (const char *signatureFile : {ManifestFile, SignatureFile}) {
        ManifestEntry entry;
        // The parser never yields the kind 's'. It takes the file branch below but has no listed
        // hash to compare. Being last in the list, the two files find their folder already made.
        entry.kind = 's';
        entry.mode = 0644;
        entry.path = signatureFile;
        all.append(entry);
    }
    for (const ManifestEntry &entry : std::as_const(all)) {
        if (cancel && cancel->load())
            return abandon(QString::fromLatin1(UpdateCancelled));
        // Paths are joined as raw bytes, so a name that does not survive conversion to QString is
        // still copied exactly; the converted form serves messages only.
        const QByteArray from = sourceDir.toLocal8Bit() + '/' + entry.path;
        const QByteArray to = destination + '/' + entry.path;
        const QString shown = QString::fromLocal8Bit(entry.path);
        if (entry.kind == 'd') {
            if (::mkdir(to.constData(), 0700) != 0)
                return abandon(QStringLiteral("%1 cannot be made.").arg(shown));
            continue;
        }
        if (entry.kind == 'l') {
            if (::symlink(entry.target.constData(), to.constData()) != 0)
                return abandon(QStringLiteral("%1 cannot be made.").arg(shown));
            continue;
        }
        FdClose in{::open(from.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
        struct stat st;
        if (in.fd < 0 || ::fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode))
            return abandon(QStringLiteral("%1 cannot be read.").arg(shown));
        // O_EXCL demands a new file. It starts as 0600 and gets its listed mode through fchmod,
        // which the umask does not affect.
        FdClose out{::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
        QByteArray digest;
        if (out.fd < 0 || !hashFile(in.fd, out.fd, &digest) || ::fchmod(out.fd, entry.mode) != 0
            || ::fsync(out.fd) != 0)
            return abandon(QStringLiteral("%1 cannot be copied.").arg(shown));
        if (entry.kind == 'f' && digest != entry.sha256)
            return abandon(QStringLiteral("%1 does not match the signed manifest.").arg(shown));
    }
    // Folders get their mode last, so that nothing could be added to them while they were filled.
    for (auto it = all.crbegin(); it != all.crend(); ++it) {
        if (it->kind == 'd' && ::chmod((destination + '/' + it->path).constData(), 0755) != 0)
            return abandon(QStringLiteral("The mode of %1 cannot be set.").arg(QString::fromLocal8Bit(it->path)));
    }
    if (::chmod(destination.constData(), 0755) != 0)
        return abandon(QStringLiteral("The mode of the bundle cannot be set."));
    return true;
}
