#include "macsim/DefaultsFiles.h"
#include "macsim/Applet.h"
#include "platform/Machine.h"
#include "platform/PlistSettings.h"
#include "platform/SystemRoot.h"
#include "platform/UserHome.h"
#include "platform/WriteAll.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace macsim {

namespace {

const QString PlistSuffix = QStringLiteral(".plist");

} // namespace

QString domainFile(const QString &domain)
{
    if (domain.isEmpty())
        return QString();
    if (domain.startsWith(QLatin1Char('/'))) {
        const QString path = domain.endsWith(QLatin1String(".plist")) ? domain : domain + QStringLiteral(".plist");
        return platform::hostPath(path);
    }
    // The file's name is the domain and ".plist": without a '/' it stays in the folder, whatever
    // the name ("..", a hidden one) otherwise holds.
    const QString home = platform::userHome(platform::Machine::consoleUser());
    if (home.isEmpty() || domain.contains(QLatin1Char('/')) || domain.contains(QChar::Null))
        return QString();
    return platform::hostPath(home + QStringLiteral("/Library/Preferences/") + domain + PlistSuffix);
}

QString fileDomain(const QString &fileName)
{
    if (!fileName.endsWith(PlistSuffix, Qt::CaseSensitive) || fileName.size() == PlistSuffix.size())
        return QString();
    const QString domain = fileName.chopped(PlistSuffix.size());
    const QString file = domainFile(domain);
    return !file.isEmpty() && QFileInfo(file).fileName() == fileName ? domain : QString();
}

namespace {

// The folder that holds a file of the machine, opened from the machine's root one name at a time
// without following a link: a domain's file is changed only where it really is, never in a folder
// that a link (a ~/Library/Preferences that points at the system's) leads elsewhere. -1, with
// errno, when a name on the way is a link, not a folder, or missing.
int openFolderWithoutLinks(const QString &hostFolder)
{
    const QByteArray mac = platform::canonicalPathBytes(platform::macPathBytes(QFile::encodeName(hostFolder)));
    const QByteArray root = QFile::encodeName(platform::systemRoot());
    int fd = ::open(root.isEmpty() ? "/" : root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const QByteArray &name : mac.split('/')) {
        if (fd < 0)
            break;
        if (name.isEmpty())
            continue;
        const int next = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int error = errno;
        ::close(fd);
        fd = next;
        errno = error;
    }
    return fd;
}

} // namespace

DomainFile::DomainFile(const QString &hostFile)
{
    if (hostFile.isEmpty())
        return;
    const QFileInfo info(hostFile);
    m_name = QFile::encodeName(info.fileName());
    m_folder = openFolderWithoutLinks(info.path());
    m_folderError = errno;
}

DomainFile::~DomainFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_folder >= 0)
        ::close(m_folder);
}

DomainFile::Load DomainFile::read(platform::PlistDocument *document)
{
    if (m_folder < 0)
        return m_name.isEmpty() || m_folderError == ENOENT ? Load::Missing : Load::Unreadable;
    m_fd = ::openat(m_folder, m_name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0)
        return errno == ENOENT || errno == ELOOP ? Load::Missing : Load::Unreadable;
    QFile file;
    if (::fstat(m_fd, &m_opened) != 0 || !S_ISREG(m_opened.st_mode)
        || !file.open(m_fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle) || !document->read(file))
        return Load::Unreadable;
    return Load::Read;
}

bool DomainFile::stillNamed() const
{
    struct stat now;
    return m_fd >= 0 && ::fstatat(m_folder, m_name.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0
        && now.st_dev == m_opened.st_dev && now.st_ino == m_opened.st_ino;
}

bool DomainFile::replace(const QByteArray &data)
{
    if (data.isEmpty() || !stillNamed())
        return false;
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temporary = "." + m_name + ".new-" + QByteArray::number(::getpid()) + "-" + QByteArray::number(attempt);
        fd = ::openat(m_folder, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return false;
    // Owner and group first, then the mode: a change of owner may clear set-id bits.
    bool ok = platform::writeAll(fd, data) && ::fchown(fd, m_opened.st_uid, m_opened.st_gid) == 0
        && ::fchmod(fd, m_opened.st_mode & 07777) == 0 && ::fsync(fd) == 0;
    ::close(fd);
    // Still the file that was read: nothing swapped in meanwhile is replaced.
    ok = ok && stillNamed() && ::renameat(m_folder, temporary.constData(), m_folder, m_name.constData()) == 0;
    if (!ok)
        ::unlinkat(m_folder, temporary.constData(), 0);
    else
        ::fsync(m_folder);
    return ok;
}

bool DomainFile::remove()
{
    return stillNamed() && ::unlinkat(m_folder, m_name.constData(), 0) == 0;
}

int defaultsDelete(const QStringList &arguments)
{
    const QString domain = arguments.value(1);
    DomainFile file(domainFile(domain));
    platform::PlistDocument document;
    if (file.read(&document) != DomainFile::Load::Read) {
        err(QStringLiteral("\nDomain (%1) not found.\nDefaults have not been changed.\n").arg(domain));
        return 1;
    }
    return file.remove() ? 0 : 1;
}

} // namespace macsim
