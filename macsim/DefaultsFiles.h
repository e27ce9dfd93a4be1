#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/stat.h>

namespace platform {
class PlistDocument;
}

namespace macsim {

// The one map of a domain to its file, which `read`, `find` and `delete` all go through, so that
// every domain that a search lists is the one that a deletion reaches. A domain is the name of a
// file in the console user's preferences without its ".plist", the suffix as written (a Mac lists
// "x.PLIST" as no domain), hidden names included. A full path names its file (".plist" added when
// missing). A name that could leave that folder is none (empty).
QString domainFile(const QString &domain);
// The domain of a file in the console user's preferences, by its name: the name without ".plist"
// when the map above gives that very file back for it; empty when the file is no domain.
QString fileDomain(const QString &fileName);

// A domain's file, reached from the machine's root one name at a time without following a link
// and held open from its reading to its change: it is rewritten or removed only while its name
// still names the file that was read, never by its path alone. A rewrite leaves it as the user's
// own tool does: a new file beside it takes its name at once (no reader sees half a file), with
// the owner, group and mode of the file it replaces, never those of whoever runs the tool.
class DomainFile
{
public:
    enum class Load { Read, Missing, Unreadable };

    explicit DomainFile(const QString &hostFile);
    ~DomainFile();
    DomainFile(const DomainFile &) = delete;
    DomainFile &operator=(const DomainFile &) = delete;

    // Missing: nothing at the name, a link there, or a folder on the way that is not there.
    // Unreadable: a link or no folder on the way, no regular file, or a list the reader refuses.
    Load read(platform::PlistDocument *document);
    bool replace(const QByteArray &data);
    bool remove();

private:
    bool stillNamed() const;

    int m_folder = -1;
    int m_folderError = 0;
    int m_fd = -1;
    QByteArray m_name;
    struct stat m_opened = {};
};

// `defaults delete DOMAIN` on the preference files of the user at the console
// (<home>/Library/Preferences/<domain>.plist, XML or binary): the whole domain's file goes.
int defaultsDelete(const QStringList &arguments);

} // namespace macsim
