#include "wiping/ChosenPathIndex.h"

#include "platform/SystemRoot.h"

namespace {

QByteArray canonicalOf(const QString &path)
{
    return platform::canonicalPathBytes(path.toUtf8());
}

} // namespace

void ChosenPathIndex::follow(const QStringList &list)
{
    if (followed.isSharedWith(list) && qsizetype(canonical.size()) == list.size())
        return;
    canonical.clear();
    ++built;
    for (const QString &path : list)
        canonical.insert(canonicalOf(path));
    followed = list;
}

bool ChosenPathIndex::repeats(const QStringList &list, const QString &path)
{
    follow(list);
    if (canonical.empty())
        return false;
    // The path itself and every folder above it, "/" included, each ending at a component.
    const QByteArray item = canonicalOf(path);
    for (qsizetype end = item.indexOf('/', 1); end >= 0; end = item.indexOf('/', end + 1)) {
        if (canonical.contains(item.left(end)))
            return true;
    }
    return canonical.contains(item) || canonical.contains(QByteArrayLiteral("/"));
}

void ChosenPathIndex::append(QStringList &list, const QString &path)
{
    follow(list);
    // Let go of the list's data first, so that appending to it copies nothing.
    followed = QStringList();
    list.append(path);
    canonical.insert(canonicalOf(path));
    followed = list;
}
