/*
 * Keeps a task's schedule in a property list and converts between schedule choices and the date
 * texts held there. writeSchedule is the path through most of it: the choice is checked first, the
 * store is opened only if its name and its place on disk pass, the old groups are removed, the new
 * values are set, and saveScheduleStore flushes them and fixes the file's mode. The date and
 * frequency functions at the end work on text alone and touch no store.
 */
#include "settings/ScheduleStore.h"

#include "platform/PlistSettings.h"
#include "platform/SystemRoot.h"
#include "platform/TrustedStore.h"

#include <QCoreApplication>
#include <QStringList>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char StoreFolder[] = "/private/var/root/Library/Preferences";

// The task name becomes part of a file path, so openScheduleStore asks this before it builds one.
// The comparison is exact, case included.
bool knownTask(const QString &taskName)
{
    return taskName == QLatin1String(FreeSpaceTaskName) || taskName == QLatin1String(TracesTaskName);
}

QString tr(const char *text)
{
    return QCoreApplication::translate("ScheduleStore", text);
}

} // namespace

QString scheduleStoreFile(const QString &taskName)
{
    return platform::preferencesFile(QString::fromLatin1(StoreFolder),
                                     QStringLiteral("com.norquil.") + taskName);
}

std::unique_ptr<QSettings> openScheduleStore(const QString &taskName, QString *reason)
{
    auto refuse = [reason](const QString &why) -> std::unique_ptr<QSettings> {
        if (reason)
            *reason = why;
        return nullptr;
    };
    if (!knownTask(taskName))
        return refuse(tr("Unknown scheduled task: %1").arg(taskName));
    const QString file = scheduleStoreFile(taskName);
    // The check gets the path as macPath gives it, while openPlistSettings below gets the host
    // path itself.
    const platform::StoreCheck check = platform::checkRootStore(platform::macPath(file));
    switch (check.trust) {
    case platform::StoreTrust::Trusted:
        break;
    case platform::StoreTrust::FolderRefused:
        return refuse(tr("The folder %1 is missing, a link, or writable by others.").arg(check.folder));
    case platform::StoreTrust::NotRegular:
        return refuse(tr("The schedule store %1 is not a regular file.").arg(platform::macPath(file)));
    case platform::StoreTrust::FileRefused:
        return refuse(tr("The schedule store %1 belongs to another user or is writable by others.")
                          .arg(platform::macPath(file)));
    case platform::StoreTrust::Unexaminable:
        return refuse(tr("The schedule store %1 cannot be examined.").arg(platform::macPath(file)));
    }
    // Cleared on success, so that a string the caller uses again does not keep the reason of an
    // earlier refusal.
    if (reason)
        reason->clear();
    return platform::openPlistSettings(file);
}

bool saveScheduleStore(QSettings &store)
{
    // setValue and remove change only memory, so a failed write shows in status() only after this
    // sync.
    store.sync();
    if (store.status() != QSettings::NoError)
        return false;
    const QByteArray file = store.fileName().toLocal8Bit();
    struct stat st;
    if (::lstat(file.constData(), &st) != 0)
        return errno == ENOENT; // nothing was ever written: an empty store
    // lstat looks at a link itself, but chmod would follow it and change its target, so this test
    // has to come before the chmod.
    if (!S_ISREG(st.st_mode))
        return false;
    return ::chmod(file.constData(), 0644) == 0;
}

QString scheduleChoiceRefusal(const QString &taskName, const ScheduleChoice &choice)
{
    if (taskName == QLatin1String(FreeSpaceTaskName)) {
        bool number = false;
        // toUInt gives 0 for text that is no number, so "", "abc", "-1" and "0" are all refused
        // here, while "12" passes.
        if (choice.volumeId.toUInt(&number, 10) == 0 || !number)
            return tr("No volume is chosen.");
        return QString();
    }
    if (taskName == QLatin1String(TracesTaskName)) {
        for (const QString &code : choice.traceCodes) {
            // One code that is not empty is enough; an empty list, or one of empty strings only,
            // falls through to the refusal.
            if (!code.isEmpty())
                return QString();
        }
        return tr("No item is chosen.");
    }
    return tr("Unknown scheduled task: %1").arg(taskName);
}

bool writeSchedule(const QString &taskName, const QString &dateText, const QString &timeText,
                   const ScheduleChoice &choice, QString *reason)
{
    // Refused before the store is opened: a store changed in memory is written when it closes.
    QString why = scheduleChoiceRefusal(taskName, choice);
    if (!why.isEmpty()) {
        if (reason)
            *reason = why;
        return false;
    }
    const std::unique_ptr<QSettings> store = openScheduleStore(taskName, reason);
    if (!store)
        return false;
    const bool freeSpace = taskName == QLatin1String(FreeSpaceTaskName);
    // Removal comes before the new values are set, since removing a group drops every key under
    // it. Without it, codes 3 and 7 of an earlier schedule would stay beside a new 5 and still
    // count as chosen. A free-space store keeps its ScheduleInfo group, where just Date and Time
    // are overwritten below.
    if (freeSpace) {
        store->remove(QStringLiteral("DriveInfo"));
    } else {
        store->remove(QStringLiteral("BrowserInfo"));
        store->remove(QStringLiteral("ScheduleInfo"));
    }
    store->setValue(QStringLiteral("ScheduleInfo/Date"), dateText);
    store->setValue(QStringLiteral("ScheduleInfo/Time"), timeText);
    if (freeSpace) {
        store->setValue(QStringLiteral("DriveInfo/Id"), choice.volumeId);
        choice.volume.store(*store);
    } else {
        for (const QString &code : choice.traceCodes)
            store->setValue(QStringLiteral("BrowserInfo/") + code, code);
    }
    if (saveScheduleStore(*store))
        return true;
    if (reason)
        *reason = tr("The schedule store could not be written.");
    return false;
}

namespace {
// Day and month names in English, whatever the locale: QDate's formats use the C locale.
const QString OnceDateFormat = QStringLiteral("dddd, MMMM dd, yyyy");
} // namespace

QString onceDateText(const QDate &date)
{
    return date.toString(OnceDateFormat);
}

QDate onceDateOf(const QString &text)
{
    // Only the text that onceDateText writes: the parser alone would take some texts it does
    // not write, and a date is never guessed.
    const QDate date = QDate::fromString(text, OnceDateFormat);
    // Writing the date back and comparing catches what a lenient parse lets through: "Saturday,
    // December 5, 2026" is refused because onceDateText pads the day to "05". Empty text does not
    // parse and gives an invalid date.
    return date.isValid() && onceDateText(date) == text ? date : QDate();
}

int scheduleWeekday(const QString &frequency)
{
    static const QStringList weekdays{QStringLiteral("Monday"), QStringLiteral("Tuesday"), QStringLiteral("Wednesday"),
                                      QStringLiteral("Thursday"), QStringLiteral("Friday"), QStringLiteral("Saturday"),
                                      QStringLiteral("Sunday")};
    // indexOf gives -1 for a text not in the list, which the added 1 turns into the 0 that callers
    // test for. The order of the list is therefore the numbering.
    return int(weekdays.indexOf(frequency)) + 1;
}

QString repeatingDateText(const QString &frequency)
{
    if (frequency == QLatin1String("Everyday"))
        return frequency;
    if (frequency == QLatin1String("Reboot") || scheduleWeekday(frequency) > 0)
        return QStringLiteral("Every ") + frequency;
    return QString();
}

bool isOnceDateText(const QString &text)
{
    if (text.isEmpty() || text == QLatin1String(CancelledDateText))
        return false;
    // "Every " has 6 characters, so "Every Monday" becomes "Monday", is built up again to the same
    // text and is not a once date. A bare "Monday" builds "Every Monday", which differs, so it
    // counts as a once text although onceDateOf finds no date in it.
    const QString frequency = text.startsWith(QLatin1String("Every ")) ? text.mid(6) : text;
    return repeatingDateText(frequency) != text;
}
