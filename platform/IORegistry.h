#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>

// The system's I/O registry as the disk scan and the solid-state probe use it, answered from the
// machine description (machine.json). Each whole medium of "media" is an IOMedia object (an
// IOCDMedia or IODVDMedia for "cd" and "dvd"); above it, in the service plane, sit its storage
// driver, its storage device (an IOBlockStorageDevice) and the controller nubs up to the root.
// The "characteristics" dictionary is the "Device Characteristics" of the ancestor that lies
// "characteristicsDepth" levels above the medium (2 when absent); "extraCharacteristics", a list
// of { "depth": n, "characteristics": {...} }, puts further dictionaries on other levels. Each
// partition is an IOMedia object (Whole false) whose parent is its whole medium. A medium entry
// that is not a JSON object is an object whose properties cannot be read.
//
// Every matching call takes a fresh snapshot of the description; objects stay valid for as long
// as a copy of them (or of an iterator holding them) lives.
namespace platform {

using IOReturn = int;
constexpr IOReturn kIOReturnSuccess = 0;
constexpr IOReturn kIOReturnNoDevice = int(0xe00002c0);
constexpr IOReturn kIOReturnTimeout = int(0xe00002d6);
constexpr IOReturn kIOReturnBadArgument = int(0xe00002c2);

struct IORegistrySnapshot;

class IORegistryEntry
{
public:
    IORegistryEntry() = default;
    IORegistryEntry(std::shared_ptr<const IORegistrySnapshot> registry, int index);

    bool isNull() const { return !m_registry || m_index < 0; }
    // The registry entry name ("ST3500418AS Media").
    QString name() const;
    QString className() const;
    // True when the object's class is the named one or derives from it.
    bool conformsTo(const char *className) const;
    // All properties; false when they cannot be read.
    bool properties(QVariantMap *out) const;
    // One property; an invalid QVariant when absent.
    QVariant property(const QString &key) const;
    // The parent in the service plane: kIOReturnSuccess with a null entry at the root.
    IOReturn parent(IORegistryEntry *out) const;

private:
    std::shared_ptr<const IORegistrySnapshot> m_registry;
    int m_index = -1;
};

// The matched services, in registry order.
class IOIterator
{
public:
    IOIterator() = default;
    explicit IOIterator(QList<IORegistryEntry> entries) : m_entries(std::move(entries)) {}
    // The next object, or a null entry at the end.
    IORegistryEntry next();
    void reset() { m_position = 0; }
    qsizetype count() const { return m_entries.size(); }

private:
    QList<IORegistryEntry> m_entries;
    qsizetype m_position = 0;
};

// What a matching asks for: objects of a class (and conforming ones) whose properties equal the
// given ones, or the object with a BSD name.
struct IOMatching
{
    QString className;
    QVariantMap properties;
    QByteArray bsdName;
    bool valid = false;
};

IOMatching IOServiceMatching(const char *className);
IOMatching IOBSDNameMatching(const QByteArray &bsdName);
IOReturn IOServiceGetMatchingServices(const IOMatching &matching, IOIterator *out);

// Waits until the registry has settled (no media appearing or going). The simulated registry is
// always quiet.
IOReturn IOKitWaitQuiet(int timeoutMs);

} // namespace platform
