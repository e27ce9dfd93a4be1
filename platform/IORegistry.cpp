/*
 * Builds a registry tree from the machine's media list and answers matching and property queries
 * on it. IOServiceMatching or IOBSDNameMatching describes what is wanted,
 * IOServiceGetMatchingServices takes a new snapshot and collects the media that match, and
 * IOIterator hands them out. Each entry is an index into a snapshot that it shares, so a caller
 * can climb with parent() from a medium to its driver, device and root. The snapshot is const once
 * built, which keeps those indexes valid.
 */
#include "platform/IORegistry.h"
#include "platform/Machine.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

#include <thread>

namespace platform {

struct IORegistryNode
{
    QString name;
    QStringList classes;        // the class first, then what it derives from
    QVariantMap properties;
    // False for a media entry that is not a JSON object: its property queries fail, while name and
    // classes still answer.
    bool readable = true;
    // Index into the snapshot's nodes; -1 marks a node with nothing above it.
    int parent = -1;
};

struct IORegistrySnapshot
{
    QList<IORegistryNode> nodes;
    QList<int> media;           // whole media and partitions, in registry order
};

namespace {

const QString kWhole = QStringLiteral("Whole");
const QString kRemovable = QStringLiteral("Removable");
const QString kBsdName = QStringLiteral("BSD Name");

int addNode(IORegistrySnapshot &r, IORegistryNode node)
{
    // Returns the new node's index, which its children store as their parent.
    r.nodes.append(std::move(node));
    return int(r.nodes.size() - 1);
}

// The kind matters only for "cd" and "dvd". Partitions pass an empty kind, so a partition on a CD
// is plain IOMedia.
QStringList classesOfMedium(const QString &kind)
{
    const QStringList media{QStringLiteral("IOMedia"), QStringLiteral("IOStorage"), QStringLiteral("IOService")};
    if (kind == QLatin1String("cd"))
        return QStringList{QStringLiteral("IOCDMedia")} + media;
    if (kind == QLatin1String("dvd"))
        return QStringList{QStringLiteral("IODVDMedia")} + media;
    return media;
}

// The ancestors of a whole medium, from the nearest up: driver, device, controller nubs.
QList<IORegistryNode> ancestorsOf(const QJsonObject &medium, int levels)
{
    // A medium without a kind is treated as a block device.
    const QString kind = medium.value(QLatin1String("kind")).toString(QStringLiteral("block"));
    const QString product = medium.value(QLatin1String("name")).toString();
    QList<IORegistryNode> chain;
    // With four levels a block medium gets the driver, a device named after the product,
    // "IOService3" and "Root". For kind "other" the second level is a plain "IOService2" instead
    // of a device.
    for (int level = 1; level <= levels; ++level) {
        IORegistryNode node;
        if (level == 1) {
            node.name = QStringLiteral("IOBlockStorageDriver");
            node.classes = {QStringLiteral("IOBlockStorageDriver"), QStringLiteral("IOStorage"), QStringLiteral("IOService")};
        } else if (level == 2 && kind != QLatin1String("other")) {
            node.name = product;
            node.classes = {kind == QLatin1String("block") ? QStringLiteral("IOAHCIBlockStorageDevice")
                                                           : QStringLiteral("IODVDServices"),
                            QStringLiteral("IOBlockStorageDevice"), QStringLiteral("IOService")};
        } else if (level == levels) {
            node.name = QStringLiteral("Root");
            node.classes = {QStringLiteral("IOPlatformExpertDevice"), QStringLiteral("IOService")};
        } else {
            node.name = QStringLiteral("IOService%1").arg(level);
            node.classes = {QStringLiteral("IOService")};
        }
        chain.append(node);
    }
    return chain;
}

std::shared_ptr<const IORegistrySnapshot> takeSnapshot()
{
    auto r = std::make_shared<IORegistrySnapshot>();
    const QJsonArray media = Machine::media();
    for (const QJsonValue &value : media) {
        // The broken entry stays in the media list without a parent, so a search by class still
        // finds it.
        if (!value.isObject()) {
            IORegistryNode broken;
            broken.classes = classesOfMedium(QString());
            broken.readable = false;
            r->media.append(addNode(*r, broken));
            continue;
        }
        const QJsonObject medium = value.toObject();
        // Which ancestors carry characteristics.
        QList<QPair<int, QVariantMap>> characteristics;
        // Without a depth the characteristics go to level 2, the device above the driver.
        if (medium.contains(QLatin1String("characteristics")))
            characteristics.append({medium.value(QLatin1String("characteristicsDepth")).toInt(2),
                                    medium.value(QLatin1String("characteristics")).toObject().toVariantMap()});
        // Here a missing depth reads as 0, which the range test below drops.
        for (const QJsonValue &extra : medium.value(QLatin1String("extraCharacteristics")).toArray())
            characteristics.append({extra.toObject().value(QLatin1String("depth")).toInt(),
                                    extra.toObject().value(QLatin1String("characteristics")).toObject().toVariantMap()});
        // At least four levels, and one more than the deepest characteristics: depth 6 gives 7,
        // leaving the root above them. The cap at 64 bounds the chain to 65 levels, so
        // characteristics at depth 100 are dropped.
        int levels = 4;
        for (const auto &c : characteristics)
            levels = std::max(levels, std::min(c.first, 64) + 1);

        QList<IORegistryNode> chain = ancestorsOf(medium, levels);
        // Depths count from 1 and chain positions from 0. Two sets at the same depth share one
        // key, so the later replaces the earlier.
        for (const auto &c : characteristics)
            if (c.first >= 1 && c.first <= levels)
                chain[c.first - 1].properties.insert(QStringLiteral("Device Characteristics"), c.second);
        int parent = -1;
        // Added from the root down, because a node needs its parent's index. In an empty snapshot
        // with four levels the root gets 0, the driver 3 and the whole medium 4.
        for (qsizetype i = chain.size() - 1; i >= 0; --i) {
            chain[i].parent = parent;
            parent = addNode(*r, chain[i]);
        }

        IORegistryNode whole;
        whole.name = medium.value(QLatin1String("name")).toString();
        whole.classes = classesOfMedium(medium.value(QLatin1String("kind")).toString());
        whole.parent = parent;
        whole.properties.insert(kWhole, true);
        whole.properties.insert(kRemovable, medium.value(QLatin1String("removable")).toBool());
        whole.properties.insert(QStringLiteral("Ejectable"), medium.value(QLatin1String("ejectable")).toBool());
        // Size, BSD name and block size are set only when described, so that an absent one reads
        // as an invalid QVariant rather than as 0 or an empty name.
        if (medium.contains(QLatin1String("size")))
            whole.properties.insert(QStringLiteral("Size"), medium.value(QLatin1String("size")).toInteger());
        if (medium.contains(QLatin1String("bsdName")))
            whole.properties.insert(kBsdName, medium.value(QLatin1String("bsdName")).toVariant());
        if (medium.contains(QLatin1String("blockSize")))
            whole.properties.insert(QStringLiteral("Preferred Block Size"), medium.value(QLatin1String("blockSize")).toInteger());
        const int wholeIndex = addNode(*r, whole);
        r->media.append(wholeIndex);

        // Partition start and length are counted in blocks, while the registry properties are in
        // bytes: start 2048 with the default 512 gives a Base of 1048576.
        const qint64 blockSize = medium.value(QLatin1String("blockSize")).toInteger(512);
        for (const QJsonValue &p : medium.value(QLatin1String("partitions")).toArray()) {
            const QJsonObject part = p.toObject();
            // A partition without a BSD name gets no node.
            if (!part.contains(QLatin1String("bsdName")))
                continue;
            IORegistryNode node;
            const QString pname = part.value(QLatin1String("name")).toString();
            node.name = pname.isEmpty() ? QStringLiteral("Untitled %1").arg(part.value(QLatin1String("index")).toInt())
                                        : pname;
            node.classes = classesOfMedium(QString());
            node.parent = wholeIndex;
            node.properties.insert(kWhole, false);
            node.properties.insert(kRemovable, medium.value(QLatin1String("removable")).toBool());
            node.properties.insert(kBsdName, part.value(QLatin1String("bsdName")).toString());
            node.properties.insert(QStringLiteral("Base"), part.value(QLatin1String("start")).toInteger() * blockSize);
            node.properties.insert(QStringLiteral("Size"), part.value(QLatin1String("length")).toInteger() * blockSize);
            node.properties.insert(QStringLiteral("Content"), part.value(QLatin1String("type")).toString());
            // Partitions follow their whole medium, and searches return entries in this order.
            r->media.append(addNode(*r, node));
        }
    }
    return r;
}

bool matches(const IORegistryEntry &entry, const IOMatching &m)
{
    // A BSD name decides alone; class and properties are then not looked at.
    if (!m.bsdName.isEmpty())
        return entry.property(kBsdName).toString().toUtf8() == m.bsdName;
    if (!entry.conformsTo(m.className.toLatin1().constData()))
        return false;
    QVariantMap props;
    // An unreadable entry can match by class only, as no requested property can be checked on it.
    if (!entry.properties(&props))
        return m.properties.isEmpty();
    // Every requested property must be equal; further properties of the entry do not matter.
    for (auto it = m.properties.cbegin(); it != m.properties.cend(); ++it)
        if (props.value(it.key()) != it.value())
            return false;
    return true;
}

} // namespace

IORegistryEntry::IORegistryEntry(std::shared_ptr<const IORegistrySnapshot> registry, int index)
    : m_registry(std::move(registry)), m_index(index)
{
}

QString IORegistryEntry::name() const
{
    return isNull() ? QString() : m_registry->nodes.at(m_index).name;
}

QString IORegistryEntry::className() const
{
    return isNull() ? QString() : m_registry->nodes.at(m_index).classes.value(0);
}

bool IORegistryEntry::conformsTo(const char *className) const
{
    // The list holds the base classes too, so a DVD medium conforms to "IODVDMedia", "IOMedia" and
    // "IOService" alike.
    return !isNull() && className && m_registry->nodes.at(m_index).classes.contains(QLatin1String(className));
}

bool IORegistryEntry::properties(QVariantMap *out) const
{
    if (isNull() || !m_registry->nodes.at(m_index).readable)
        return false;
    if (out)
        *out = m_registry->nodes.at(m_index).properties;
    return true;
}

QVariant IORegistryEntry::property(const QString &key) const
{
    // An unreadable node and an absent key both give an invalid QVariant; properties() tells them
    // apart by its result.
    if (isNull() || !m_registry->nodes.at(m_index).readable)
        return {};
    return m_registry->nodes.at(m_index).properties.value(key);
}

IOReturn IORegistryEntry::parent(IORegistryEntry *out) const
{
    if (isNull() || !out)
        return kIOReturnBadArgument;
    // Above the root the call still succeeds and gives an empty entry, so a loop that climbs must
    // test the entry, not the return code.
    const int p = m_registry->nodes.at(m_index).parent;
    *out = p < 0 ? IORegistryEntry() : IORegistryEntry(m_registry, p);
    return kIOReturnSuccess;
}

IORegistryEntry IOIterator::next()
{
    // The position stays at the end, so further calls keep returning an empty entry.
    if (m_position >= m_entries.size())
        return {};
    return m_entries.at(m_position++);
}

IOMatching IOServiceMatching(const char *className)
{
    IOMatching m;
    // A null or empty name does not set valid, and IOServiceGetMatchingServices then answers
    // kIOReturnBadArgument.
    if (className && *className) {
        m.className = QString::fromLatin1(className);
        m.valid = true;
    }
    return m;
}

IOMatching IOBSDNameMatching(const QByteArray &bsdName)
{
    IOMatching m;
    if (!bsdName.isEmpty()) {
        m.bsdName = bsdName;
        m.valid = true;
    }
    return m;
}

IOReturn IOServiceGetMatchingServices(const IOMatching &matching, IOIterator *out)
{
    if (!matching.valid || !out)
        return kIOReturnBadArgument;
    // Each search sees the machine as it is now. The entries found keep their snapshot alive, and
    // indexes from different searches belong to different snapshots.
    const auto registry = takeSnapshot();
    QList<IORegistryEntry> found;
    // Only media and partitions are candidates; drivers, devices and roots are reached through
    // parent().
    for (int index : registry->media) {
        IORegistryEntry entry(registry, index);
        if (matches(entry, matching))
            found.append(entry);
    }
    *out = IOIterator(found);
    // Finding nothing is a success with an empty iterator.
    return kIOReturnSuccess;
}

IOReturn IOKitWaitQuiet(int timeoutMs)
{
    // Snapshots are built on demand, so there is nothing to wait for.
    Q_UNUSED(timeoutMs);
    return kIOReturnSuccess;
}

} // namespace platform
