#pragma once

#include "DriveMachine.h"
#include "ModalAnswer.h"

#include "app/LogDlg.h"
#include "app/StartupPaths.h"
#include "bootable/QCreateBootable.h"
#include "disk/DiskRecords.h"
#include "drivewipe/MyFrame.h"
#include "drivewipe/QMessageDialog.h"
#include "drivewipe/QNorquilDriveWipe.h"
#include "engine/WipeFlags.h"
#include "platform/PlistSettings.h"

#include <QTreeWidget>
#include <QtTest>

#include <memory>

// A drive-wipe page on a machine of its own: the preference file, the log window and the page,
// with helpers that click rows and buttons the way a user does.
class PageHarness
{
public:
    explicit PageHarness(const QList<DiskSpec> &disks, const QVariantMap &preferences = {})
    {
        built = drivemachine::build(root, disks, &error);
        ResourcesDir = root.host(QStringLiteral("/Resources"));
        QDir().mkpath(ResourcesDir);
        PreferencesPlistPath = ResourcesDir + QStringLiteral("/Preferences.plist");
        {
            auto settings = platform::openPlistSettings(PreferencesPlistPath);
            for (auto it = preferences.begin(); it != preferences.end(); ++it)
                settings->setValue(it.key(), it.value());
            settings->sync();
        }
        log = std::make_unique<LogDlg>();
        LogWindow = log.get();
        AlgorithmPageShown = false;
        WipePageShown = false;
        SelectedDriveCount = 0;
        BootPageBusy = false;
        ProcessBusy = false;
    }

    ~PageHarness()
    {
        page.reset();
        LogWindow = nullptr;
    }

    // Makes the page as the main window does and waits for the disk list.
    bool open(int expectedRows)
    {
        page = std::make_unique<QNorquilDriveWipe>();
        page->Init();
        page->show();
        if (!QTest::qWaitForWindowExposed(page.get()))
            return false;
        // The scan runs the disk tools for every partition: on a loaded machine with many disks
        // (and a sanitizer build) that takes a while, so wait for the rows themselves.
        (void)QTest::qWaitFor([&] {
            return page->treeWidgetDrive->isVisible() && page->treeWidgetDrive->topLevelItemCount() == expectedRows;
        }, 180000);
        if (page->treeWidgetDrive->topLevelItemCount() != expectedRows)
            qWarning("the tree has %d rows, expected %d", page->treeWidgetDrive->topLevelItemCount(), expectedRows);
        return page->treeWidgetDrive->isVisible() && page->treeWidgetDrive->topLevelItemCount() == expectedRows;
    }

    QTreeWidgetItem *row(int i) const { return page->treeWidgetDrive->topLevelItem(i); }

    // The tree row of disk index n of the machine (by its BSD name in the record's device path).
    QTreeWidgetItem *diskRow(int disk) const
    {
        const QByteArray device = "/dev/rdisk" + QByteArray::number(disk);
        for (int i = 0; i < page->treeWidgetDrive->topLevelItemCount(); ++i) {
            QTreeWidgetItem *item = row(i);
            for (const DriveItem *d = DriveItemList.head; d; d = d->next) {
                if (d->parentNumber == 0 && d->itemNumber == item->text(1).toUInt() && !item->text(1).isEmpty()
                    && device == d->devicePath)
                    return item;
            }
        }
        return nullptr;
    }

    void click(QTreeWidgetItem *item)
    {
        QTreeWidget *tree = page->treeWidgetDrive;
        tree->scrollToItem(item);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
    }

    // Moves the focused list's current row down to the row with the arrow key (from the top),
    // then presses Space on it, as a user without a mouse does. False when Down does not reach it.
    bool pressSpaceOn(QTreeWidgetItem *item)
    {
        QTreeWidget *tree = page->treeWidgetDrive;
        tree->setFocus();
        tree->setCurrentItem(tree->topLevelItem(0), 0, QItemSelectionModel::NoUpdate);
        for (int presses = 0; tree->currentItem() != item && presses < tree->topLevelItemCount(); ++presses)
            QTest::keyClick(tree, Qt::Key_Down);
        if (tree->currentItem() != item)
            return false;
        QTest::keyClick(tree, Qt::Key_Space);
        return true;
    }

    // Clicks the row, or presses Space on it, while the next modal dialog is answered by its
    // button named `button`.
    QString clickAnswering(QTreeWidgetItem *item, const char *button, bool byKeyboard = false)
    {
        ModalAnswer answer([button](QWidget *modal) {
            auto *b = modal->findChild<QAbstractButton *>(QLatin1String(button));
            QVERIFY2(b, button);
            QTest::mouseClick(b, Qt::LeftButton);
        });
        if (byKeyboard) {
            if (!pressSpaceOn(item))
                return QStringLiteral("(row not reached)");
        } else {
            click(item);
        }
        return answer.answered ? answer.dialogClass : QString();
    }

    // A real click for the first press; the second one opens a modal dialog inside the button's
    // release, where a nested synthetic mouse click would not be delivered, so it clicks the
    // button programmatically.
    void pressContinue() { QTest::mouseClick(page->NextButton, Qt::LeftButton); }
    void pressContinueOpeningDialog() { page->NextButton->click(); }

    // The second Continue, with the final confirmation answered by OK or Cancel.
    bool confirm(bool ok)
    {
        ModalAnswer answer([ok](QWidget *modal) {
            auto *d = qobject_cast<QMessageDialog *>(modal);
            QVERIFY(d);
            QTest::mouseClick(ok ? static_cast<QWidget *>(d->OkButton) : d->CancelButton, Qt::LeftButton);
        });
        pressContinueOpeningDialog();
        return answer.answered && answer.dialogClass == QLatin1String("QMessageDialog");
    }

    QStringList rowStates() const
    {
        QStringList states;
        for (MyFrame *r : page->rows)
            states << r->myLabelInfo->text();
        return states;
    }

    int countCalls(const QString &line) const { return int(root.calls().count(line)); }

    // The four disks of the drive-wipe machine, in registry order: the startup disk, an
    // ejectable disk, a solid-state disk and a mounted disk image. The two drives are 4 MiB and
    // a few bytes, so that the bytes past their last whole sector can be watched.
    static QList<DiskSpec> fourDisks()
    {
        DiskSpec startup = DiskSpec::make(QStringLiteral("ST3500 Media"), 4096);
        startup.mountPoint = QStringLiteral("/");
        startup.volumeName = QStringLiteral("Macintosh HD");
        DiskSpec external = DiskSpec::make(QStringLiteral("Norquil External Media"), 8192, 300);
        external.ejectable = true;
        external.mountPoint = QStringLiteral("/Volumes/External");
        DiskSpec ssd = DiskSpec::make(QStringLiteral("Norquil Fast SSD Media"), 8192, 100);
        ssd.solidState = true;
        DiskSpec image = DiskSpec::make(QStringLiteral("Apple disk image Media"), 2048);
        image.diskImage = true;
        return {startup, external, ssd, image};
    }

    TestRoot root;
    bool built = false;
    QString error;
    std::unique_ptr<LogDlg> log;
    std::unique_ptr<QNorquilDriveWipe> page;
};
