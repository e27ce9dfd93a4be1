#pragma once

#include <QByteArray>
#include <QSettings>
#include <QString>
#include <QVariantMap>

#include <memory>

// Property-list files behind QSettings, readable by a Mac and by Qt on a Mac: "Group/Key" is the
// top-level key "Group.Key" ('.' in a name is stored as U+00B7, U+00B7 as '/'); strings,
// booleans and integers are plist types, a string that starts with '@' is stored as "@@". Files
// are written as XML with Apple's header; XML and binary files are read. A file that cannot be
// parsed is never written over (the settings object reports QSettings::FormatError).
//
// Values: QString <string>, bool <true/>/<false/>, signed and unsigned integers <integer> (64 bits
// either way), double and float <real>, QByteArray <data>, QDateTime <date> (whole seconds, UTC),
// QStringList and QVariantList <array>, QVariantMap and QVariantHash <dict> (nested keys kept as
// they are). An invalid QVariant is the string "@Invalid()". Any other type is stored as its text
// when it has one, otherwise it is left out. Reading gives back int (or qlonglong when it does not
// fit, qulonglong for an unsigned integer of 2^63 or more), double, QByteArray, QDateTime (local
// time, any year the file holds), QStringList for an array of strings (QVariantList otherwise),
// QVariantMap for a dictionary, which stays one value: its entries do not become keys of their
// own, and a UID as the dictionary {"CF$UID": n} that stands for it in XML. A string keeps a NUL
// it holds. Characters that XML 1.0 forbids are dropped from every string and key before writing
// XML.
//
// XML is read by Qt's XML reader, token by token without recursion, in any encoding it declares
// (UTF-8 or UTF-16, with or without a byte-order mark); the texts of integers, reals, data and
// dates by the property-list code's own grammars, whatever the locale (platform/PlistText.h). A
// value whose text does not parse makes the file unreadable, never another value: an integer
// beyond 64 bits, base64 with bad padding, a date that is not "YYYY-MM-DDTHH:MM:SSZ". A date
// keeps its text, and is written back as it was read, for any year (0, negative, more than four
// digits).
//
// Reading is bounded whatever the bytes: a file that is no regular file (refused at once on its
// descriptor; the file reader never waits on a FIFO, while QSettings opens its file itself
// before the format sees it), larger than 32 MiB, nested deeper than 512 levels, holding more than 250,000
// values or more bytes of strings and data than 16 times its size and 1 MiB (64 MiB at most;
// shared references of a binary list counted once per reference, in values and in bytes), with an
// object that contains itself, a count or offset past its end, a NUL in a text or a dictionary
// key, an entity nothing declares, or a document type with an internal subset ("<!DOCTYPE plist
// [...]>"), is unparsable like any other broken file. A list within the bounds is read in time
// linear in its size, whatever its keys.
//
// Qt keeps the keys of a file in a per-process cache and does not read an unchanged file again:
// a later settings object on the same unparsable file shows no error (and the values whose
// writing was refused) until its own write is refused. The file itself stays untouched.
namespace platform {

// The format, registered with QSettings once.
QSettings::Format plistFormat();

// Settings on an explicit plist file path (host path), never on QSettings' own search path.
std::unique_ptr<QSettings> openPlistSettings(const QString &hostFilePath);

// The file of a preferences domain ("com.norquil.ScheduledFreeSpaceWiping") in a preferences
// folder given as a Mac path ("/Library/Preferences"): <root><folder>/<domain>.plist.
QString preferencesFile(const QString &macFolder, const QString &domain);

// The key of a QSettings key in the file ("Group/Key" -> "Group.Key") and back.
QString plistKeyFromSettingsKey(const QString &settingsKey);
QString settingsKeyFromPlistKey(const QString &plistKey);

// A whole property list whose top level is a dictionary, without the QSettings key mapping and
// '@' escaping: for files such as launch-agent definitions. Parsing fails (returns false) for
// anything that is not a dictionary in an XML or binary property list; *binary tells which of the
// two a parsed list was.
QByteArray plistXmlDocument(const QVariantMap &dictionary);
QByteArray plistBinaryDocument(const QVariantMap &dictionary);
bool parsePlistDocument(const QByteArray &data, QVariantMap *dictionary, bool *binary = nullptr);
// The same for a file (host path); false as well when it cannot be read.
bool readPlistFile(const QString &hostFilePath, QVariantMap *dictionary);

// A property list kept as its file holds it, for a tool that changes one entry of another
// program's file: every value keeps its exact type and value (integers signed or unsigned, dates
// to the fraction of a second and in any year, UIDs, strings with a NUL), and the list is written
// back in its own format, XML or binary, so that only the entry removed changes.
class PlistDocument
{
public:
    PlistDocument();
    ~PlistDocument();
    PlistDocument(PlistDocument &&) noexcept;
    PlistDocument &operator=(PlistDocument &&) noexcept;

    // Reads a list whose top level is a dictionary, within the reader's bounds; false (and the
    // document is left as it was) for anything else.
    bool parse(const QByteArray &data);
    // The same for what a device holds; false as well when it cannot be read.
    bool read(QIODevice &device);

    bool isBinary() const;
    // The top-level dictionary's values, as parsePlistDocument() gives them.
    QVariantMap values() const;
    // Removes a top-level entry; false when there is none.
    bool remove(const QString &key);
    // The list in the format it was read in.
    QByteArray data() const;

    struct Value;

private:
    std::unique_ptr<Value> m_root;
    bool m_binary = false;
};

} // namespace platform
