// norquil-drivewipe-demo: drives the drive-wipe page on the machine at NORQUIL_ROOT the way a
// user would (two drives, Peter Gutmann's 35 passes, confirmed), saves a picture of the drive list
// (PICTURE-drives.png), one of the chosen drives (PICTURE-selected.png) and one of the page while
// the wipe runs (the second drive paused while it still runs), then stops the drives still running
// and saves the rows (PICTURE-stopped.png). It fails unless the Log Report names the method for
// every drive. A demo tool for scripts/run, not part of the product: it overwrites the machine's
// disk images, so it is run on a machine made for it.

#include "ModalAnswer.h"

#include "app/LogDlg.h"
#include "app/Resources.h"
#include "app/SystemFont.h"
#include "app/StartupPaths.h"
#include "disk/DiskRecords.h"
#include "drivewipe/MyFrame.h"
#include "drivewipe/QMessageDialog.h"
#include "drivewipe/QNorquilDriveWipe.h"
#include "engine/OverwriteMethods.h"
#include "engine/QThreadDriveWipe.h"
#include "engine/WipeFlags.h"

#include <QApplication>
#include <QDir>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <cstdio>

namespace {

// The tree rows of drives that can be wiped without a question: not the startup disk, not
// solid-state (their rows would ask), not a disk image.
QList<QTreeWidgetItem *> plainDrives(QNorquilDriveWipe &page)
{
    QList<QTreeWidgetItem *> rows;
    QTreeWidget *tree = page.treeWidgetDrive;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = tree->topLevelItem(i);
        if (item->text(1).isEmpty())
            continue;
        for (const DriveItem *d = DriveItemList.head; d; d = d->next) {
            if (d->parentNumber != 0 || QString::number(d->itemNumber) != item->text(1))
                continue;
            const QString name = DriveItemName(d);
            bool startup = false;
            for (const DriveItem *p = DriveItemList.head; p; p = p->next)
                startup = startup || (p->parentNumber == d->itemNumber && p->isStartupVolume);
            if (!startup && !name.contains(QLatin1String("SSD")) && !name.contains(QLatin1String("Apple")))
                rows.append(item);
        }
    }
    return rows;
}

// Clicks a radio button where a user would, on its circle and name, once it is shown and laid
// out; true when it is then checked.
bool clickRadioButton(QRadioButton *button)
{
    if (!QTest::qWaitFor([&] { return button->isVisible() && button->window()->windowHandle()
                                   && button->window()->windowHandle()->isExposed(); }, 10000))
        return false;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    const QRect target = button->style()->subElementRect(QStyle::SE_RadioButtonClickRect, &option, button);
    QTest::mouseClick(button, Qt::LeftButton, {}, target.center());
    return button->isChecked();
}

// A row whose drive still runs: its thread is neither stopped nor done, and its Pause or Play
// and its Stop are offered.
bool stillRunning(QNorquilDriveWipe &page, int index)
{
    if (index >= page.rows.size() || index >= page.threads.size())
        return false;
    const MyFrame *row = page.rows[index];
    return !page.threads[index]->stopFlag && page.threads[index]->isRunning() && row->stopButton->isEnabled()
        && (row->pauseButton->isVisible() || row->startButton->isVisible());
}

} // namespace

int main(int argc, char **argv)
{
    // Drawn as the program draws it: the forms' resolution and the system font.
    UseFormResolution();
    QApplication app(argc, argv);
    InitResources();
    UseSystemFont();
    if (argc < 2) {
        std::fprintf(stderr, "usage: norquil-drivewipe-demo PICTURE.png\n");
        return 2;
    }
    QTemporaryDir resources;
    ResourcesDir = resources.path();
    PreferencesPlistPath = ResourcesDir + QStringLiteral("/Preferences.plist");
    LogDlg log;
    LogWindow = &log;

    QNorquilDriveWipe page;
    page.Init();
    page.show();
    if (!QTest::qWaitFor([&] { return page.treeWidgetDrive->isVisible(); }, 60000)) {
        std::fprintf(stderr, "the disk scan did not finish\n");
        return 1;
    }
    // The page as the user first sees it: the drives to choose from.
    QString choice = QString::fromLocal8Bit(argv[1]);
    choice.insert(choice.endsWith(QLatin1String(".png")) ? choice.size() - 4 : choice.size(), QLatin1String("-drives"));
    if (!page.grab().save(choice, "PNG")) {
        std::fprintf(stderr, "cannot save %s\n", qPrintable(choice));
        return 1;
    }
    const QList<QTreeWidgetItem *> drives = plainDrives(page).mid(0, 2);
    if (drives.isEmpty()) {
        std::fprintf(stderr, "no drive to wipe on this machine\n");
        return 1;
    }
    for (QTreeWidgetItem *item : drives) {
        page.treeWidgetDrive->scrollToItem(item);
        QTest::mouseClick(page.treeWidgetDrive->viewport(), Qt::LeftButton, {},
                          page.treeWidgetDrive->visualItemRect(item).center());
    }
    // The chosen drives, their selected pictures shown: PICTURE-selected.png.
    QString selected = QString::fromLocal8Bit(argv[1]);
    selected.insert(selected.endsWith(QLatin1String(".png")) ? selected.size() - 4 : selected.size(), QLatin1String("-selected"));
    if (!page.grab().save(selected, "PNG")) {
        std::fprintf(stderr, "cannot save %s\n", qPrintable(selected));
        return 1;
    }
    QTest::mouseClick(page.NextButton, Qt::LeftButton);
    // The method page is laid out when it is shown: its button is clicked where a user clicks it
    // (on its circle and name) once it is there, and the choice must have taken.
    const uint32_t gutmann = OverwriteMethods().at(8).code;
    QRadioButton *method = page.MethodButtons().at(8);
    if (!clickRadioButton(method) || SelectedAlgorithm.load() != gutmann) {
        std::fprintf(stderr, "the method %s was not chosen\n", qPrintable(DriveReportName(gutmann)));
        return 1;
    }
    ModalAnswer ok([](QWidget *modal) {
        if (auto *confirm = qobject_cast<QMessageDialog *>(modal))
            QTest::mouseClick(confirm->OkButton, Qt::LeftButton);
    });
    page.NextButton->click();
    if (page.rows.isEmpty()) {
        std::fprintf(stderr, "the wipe did not start\n");
        return 1;
    }

    // Let the drives get going; hold the second one to show a paused row as well, if it still
    // runs: a row that has finished shows no Pause, and a user can press none.
    (void)QTest::qWaitFor([&] { return page.rows[0]->myProgressBar->value() > 0; }, 20000);
    if (page.rows.size() > 1 && stillRunning(page, 1))
        QTest::mouseClick(page.rows[1]->pauseButton, Qt::LeftButton);
    const bool saved = page.grab().save(QString::fromLocal8Bit(argv[1]), "PNG");

    // Stop what still runs; a finished row keeps its "Process Completed.".
    for (int i = 0; i < page.rows.size(); ++i) {
        if (stillRunning(page, i))
            QTest::mouseClick(page.rows[i]->stopButton, Qt::LeftButton);
    }
    (void)QTest::qWaitFor([] { return !DriveWipeThreadRunning(); }, 60000);
    // The rows once stopped, their stop buttons disabled: PICTURE-stopped.png.
    QString stopped = QString::fromLocal8Bit(argv[1]);
    stopped.insert(stopped.endsWith(QLatin1String(".png")) ? stopped.size() - 4 : stopped.size(), QLatin1String("-stopped"));
    QTest::qWait(200);
    if (!page.grab().save(stopped, "PNG")) {
        std::fprintf(stderr, "cannot save %s\n", qPrintable(stopped));
        return 1;
    }
    const QString report = log.textEdit_Log->toPlainText();
    std::printf("%s", qPrintable(report));
    // The Log Report names the method of every drive's run.
    const QString used = QStringLiteral("Wipe Algo Used: ") + DriveReportName(gutmann);
    if (report.count(used) != page.rows.size()) {
        std::fprintf(stderr, "the Log Report does not name %s for every drive\n", qPrintable(DriveReportName(gutmann)));
        return 1;
    }
    return saved ? 0 : 1;
}
