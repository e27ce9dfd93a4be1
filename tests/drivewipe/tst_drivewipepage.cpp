// The drive-wipe page before a wipe: the disk tree with its rows, icons and hidden columns, the
// startup disk's bootable-disc offer, the solid-state warning, the method choice and its
// descriptions, the final confirmation's Cancel, Back, and the close questions.

#include "PageHarness.h"
#include "UserKeys.h"

#include "disk/SectorIO.h"
#include "drivewipe/QCreateBootableAccept.h"
#include "drivewipe/QSSDMessage.h"
#include "engine/OverwriteMethods.h"

#include <QMessageBox>
#include <QTextBlock>
#include <QTextDocument>

namespace {

QList<DiskSpec> fourDisks()
{
    return PageHarness::fourDisks();
}

QImage iconImage(const QIcon &icon)
{
    return icon.pixmap(QSize(75, 75)).toImage().convertToFormat(QImage::Format_ARGB32);
}

QImage resourceIcon(const char *name)
{
    const QImage image = iconImage(QIcon(QStringLiteral(":/images/%1.png").arg(QLatin1String(name))));
    if (image.isNull())
        qFatal("picture %s is not compiled in", name);
    return image;
}

QStringList paragraphs(const QString &html)
{
    QTextDocument doc;
    doc.setHtml(html);
    QStringList out;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        out << b.text();
    return out;
}

} // namespace

class TestDriveWipePage : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        if (drivemachine::sgdisk().isEmpty())
            QSKIP("sgdisk is not installed");
    }

    void treeRowsIconsAndColumns()
    {
        PageHarness h(fourDisks());
        QVERIFY2(h.built, qPrintable(h.error));
        QVERIFY(h.open(5));
        QNorquilDriveWipe &page = *h.page;
        QTreeWidget *tree = page.treeWidgetDrive;
        QVERIFY(page.MessageLabel->isHidden());
        QCOMPARE(tree->columnCount(), 2);
        QVERIFY(tree->isColumnHidden(1));
        QVERIFY(tree->header()->isHidden());
        QCOMPARE(tree->iconSize(), QSize(75, 75));
        QCOMPARE(tree->selectionMode(), QAbstractItemView::MultiSelection);
        QVERIFY(!page.NextButton->isEnabled());
        QVERIFY(tree->selectedItems().isEmpty());

        // Spacer and title.
        QVERIFY(h.row(0)->text(0).isEmpty());
        QCOMPARE(h.row(0)->sizeHint(0), QSize(10, 10));
        QCOMPARE(h.row(1)->text(0), QStringLiteral("  Hard Drive(s)"));
        QVERIFY(h.row(1)->isDisabled());
        QCOMPARE(h.row(1)->font(0).family(), QStringLiteral("Lucida Grande"));
        QCOMPARE(h.row(1)->font(0).pointSize(), 15);
        QCOMPARE(h.row(1)->sizeHint(0), QSize(20, 20));

        // The three drives, the disk image left out; names of 16 characters or fewer on one
        // line, longer ones a word a line.
        const QString size0 = FormatSizeText(4096, 512);
        const QString size1 = FormatSizeText(8192, 512);
        const QString size2 = FormatSizeText(8192, 512);
        QCOMPARE(h.row(2)->text(0), QStringLiteral("ST3500 Media\n") + size0);
        QCOMPARE(h.row(3)->text(0), QStringLiteral("Norquil\nExternal\nMedia\n") + size1);
        QCOMPARE(h.row(4)->text(0), QStringLiteral("Norquil\nFast\nSSD\nMedia\n") + size2);
        QCOMPARE(h.diskRow(0), h.row(2));
        QCOMPARE(h.diskRow(1), h.row(3));
        QCOMPARE(h.diskRow(2), h.row(4));
        QVERIFY(!h.diskRow(3));
        QCOMPARE(h.row(2)->text(1), QStringLiteral("1"));
        QCOMPARE(h.row(3)->text(1), QStringLiteral("2"));
        QCOMPARE(h.row(4)->text(1), QStringLiteral("3"));
        for (int i = 2; i <= 4; ++i) {
            QCOMPARE(h.row(i)->sizeHint(0), QSize(105, 105));
            QCOMPARE(h.row(i)->font(0).pointSize(), 11);
            QCOMPARE(h.row(i)->font(0).family(), QStringLiteral("Lucida Grande"));
        }
        // Only diskutil calls the external disk ejectable.
        QCOMPARE(h.row(2)->text(4), QStringLiteral("3"));
        QCOMPARE(h.row(3)->text(4), QStringLiteral("2"));
        QCOMPARE(h.row(4)->text(4), QStringLiteral("3"));
        QCOMPARE(iconImage(h.row(2)->icon(0)), resourceIcon("img_Volume"));
        QCOMPARE(iconImage(h.row(3)->icon(0)), resourceIcon("img_Removable"));
        QCOMPARE(iconImage(h.row(4)->icon(0)), resourceIcon("img_Volume"));
        QVERIFY(h.root.calls().contains(QStringLiteral("diskutil info /dev/disk1")));
        QVERIFY(!QFile::exists(h.root.host(QStringLiteral("/Applications/ZovirOvad"))));

        // Selecting switches the icon; only a selection enables Continue.
        h.click(h.row(3));
        QVERIFY(h.row(3)->isSelected());
        QCOMPARE(iconImage(h.row(3)->icon(0)), resourceIcon("img_RemovableSelect"));
        // A selected row shows its picture as drawn, not tinted by the toolkit's selection.
        QCOMPARE(h.row(3)->icon(0).pixmap(QSize(75, 75), QIcon::Selected).toImage().convertToFormat(QImage::Format_ARGB32),
                 resourceIcon("img_RemovableSelect"));
        QVERIFY(page.NextButton->isEnabled());
        h.click(h.row(3));
        QVERIFY(!h.row(3)->isSelected());
        QCOMPARE(iconImage(h.row(3)->icon(0)), resourceIcon("img_Removable"));
        QVERIFY(!page.NextButton->isEnabled());
        // The title row cannot be picked; the spacer can, and only enables Continue.
        h.click(h.row(1));
        QVERIFY(!h.row(1)->isSelected());
        QVERIFY(!page.NextButton->isEnabled());
        h.click(h.row(0));
        QVERIFY(h.row(0)->isSelected());
        QVERIFY(page.NextButton->isEnabled());
        QVERIFY(h.row(0)->icon(0).isNull());
    }

    // A planted probe file never decides: the file is made anew for every disk.
    void ejectableProbeIgnoresPlantedFile()
    {
        QList<DiskSpec> disks{fourDisks().at(0), fourDisks().at(2)};
        PageHarness h(disks);
        QVERIFY2(h.built, qPrintable(h.error));
        QFile planted(h.root.host(QStringLiteral("/Applications/ZovirOvad")));
        QVERIFY(planted.open(QIODevice::WriteOnly));
        planted.write("   Ejectable:               Yes\n");
        planted.close();
        QVERIFY(h.open(4));
        QCOMPARE(h.row(2)->text(4), QStringLiteral("3"));
        QCOMPARE(h.row(3)->text(4), QStringLiteral("3"));
    }

    void startupDiskOffersBootableDisc()
    {
        PageHarness h(fourDisks());
        QVERIFY2(h.built, qPrintable(h.error));
        QVERIFY(h.open(5));
        QNorquilDriveWipe &page = *h.page;
        h.click(h.row(3));
        QVERIFY(page.NextButton->isEnabled());

        BootPageBusy = true;
        QCOMPARE(h.clickAnswering(h.row(2), "CancelBtn"), QStringLiteral("QCreateBootableAccept"));
        QVERIFY(!h.row(2)->isSelected());
        QVERIFY(!BootPageBusy);
        QVERIFY(!page.bootablePage);
        QCOMPARE(iconImage(h.row(2)->icon(0)), resourceIcon("img_Volume"));

        QCOMPARE(h.clickAnswering(h.row(2), "ContinueBtn"), QStringLiteral("QCreateBootableAccept"));
        QVERIFY(!h.row(2)->isSelected());
        QVERIFY(BootPageBusy);
        QVERIFY(page.bootablePage);
        QCOMPARE(page.bootablePage->parentWidget(), static_cast<QWidget *>(&page));
        QVERIFY(page.bootablePage->isVisible());
        QVERIFY((page.bootablePage->windowFlags() & Qt::Sheet) == Qt::Sheet);
        page.bootablePage->close();
        BootPageBusy = false;
        // The other selection is untouched.
        QVERIFY(h.row(3)->isSelected());
        QVERIFY(page.NextButton->isEnabled());
    }

    // Even when diskutil cannot answer, the disk under "/" is the startup disk.
    void startupDiskFoundWithoutDiskutil()
    {
        PageHarness h(fourDisks());
        QVERIFY2(h.built, qPrintable(h.error));
        QVERIFY(h.open(5));
        for (DriveItem *d = DriveItemList.head; d; d = d->next)
            d->isStartupVolume = 0; // as after a scan whose tools failed
        QCOMPARE(h.clickAnswering(h.row(2), "CancelBtn"), QStringLiteral("QCreateBootableAccept"));
        QVERIFY(!h.row(2)->isSelected());
    }

    void solidStateWarning()
    {
        PageHarness h(fourDisks());
        QVERIFY2(h.built, qPrintable(h.error));
        QVERIFY(h.open(5));
        QNorquilDriveWipe &page = *h.page;

        // Declined: the disk is unselected; icons and Continue stay as they were.
        QCOMPARE(h.clickAnswering(h.row(4), "CancelButton"), QStringLiteral("QSSDMessage"));
        QVERIFY(!h.row(4)->isSelected());
        QVERIFY(!page.NextButton->isEnabled());
        QCOMPARE(iconImage(h.row(4)->icon(0)), resourceIcon("img_Volume"));

        h.click(h.row(3));
        QCOMPARE(h.clickAnswering(h.row(4), "CancelButton"), QStringLiteral("QSSDMessage"));
        QVERIFY(!h.row(4)->isSelected());
        QVERIFY(h.row(3)->isSelected());
        QVERIFY(page.NextButton->isEnabled());

        // Accepted: kept and shown selected.
        QCOMPARE(h.clickAnswering(h.row(4), "ContinueButton"), QStringLiteral("QSSDMessage"));
        QVERIFY(h.row(4)->isSelected());
        QCOMPARE(iconImage(h.row(4)->icon(0)), resourceIcon("img_HardDriveSelect"));

        // Deselecting a solid-state disk asks nothing.
        ModalAnswer none([](QWidget *modal) { modal->close(); });
        h.click(h.row(4));
        QCoreApplication::processEvents(); // a question queued by the click would come up here
        QVERIFY(!none.answered);
        QVERIFY(!h.row(4)->isSelected());
        QCOMPARE(iconImage(h.row(4)->icon(0)), resourceIcon("img_Volume"));
    }

    void methodChoiceAndConfirmationCancel()
    {
        PageHarness h(fourDisks());
        QVERIFY2(h.built, qPrintable(h.error));
        QVERIFY(h.open(5));
        QNorquilDriveWipe &page = *h.page;
        h.click(h.row(3));
        SelectedAlgorithm = 7;

        h.pressContinue();
        QVERIFY(AlgorithmPageShown);
        QVERIFY(page.groupBox_Algo->isVisible());
        QVERIFY(page.treeWidgetDrive->isHidden());
        QVERIFY(page.radioButton_1->isChecked());
        QCOMPARE(SelectedAlgorithm.load(), 0u);
        QCOMPARE(page.labelAlgoDescription->text(), QNorquilDriveWipe::AlgorithmDescription(0));
        QCOMPARE(SelectedDriveCount, 1u);

        QTest::mouseClick(page.radioButton_12, Qt::LeftButton);
        QCOMPARE(SelectedAlgorithm.load(), 12u);
        QCOMPARE(paragraphs(page.labelAlgoDescription->text()),
                 QStringList({QStringLiteral("It overwrites data first with zeroes then with ones and after that with any random number."),
                              QString()}));
        // Every button chooses the method whose name it shows, as the method catalogue spells it.
        for (QRadioButton *button : page.MethodButtons()) {
            button->click();
            QCOMPARE(button->text(), DriveRadioText(SelectedAlgorithm.load()));
            QCOMPARE(paragraphs(page.labelAlgoDescription->text()).first().trimmed(), DriveDescriptionLines(SelectedAlgorithm.load()).first().trimmed());
        }
        QTest::mouseClick(page.radioButton_4, Qt::LeftButton);
        QCOMPARE(SelectedAlgorithm.load(), 3u);

        // Cancel goes back to the list with the selection kept and the method kept.
        QVERIFY(h.confirm(false));
        QVERIFY(!AlgorithmPageShown);
        QVERIFY(!WipePageShown);
        QVERIFY(page.treeWidgetDrive->isVisible());
        QVERIFY(page.groupBox_Algo->isHidden());
        QVERIFY(page.listWidget->isHidden());
        QVERIFY(page.NextButton->isVisible());
        QVERIFY(page.label_6->isVisible());
        QVERIFY(h.row(3)->isSelected());
        QCOMPARE(SelectedAlgorithm.load(), 3u);
        QVERIFY(page.threads.isEmpty());

        // The next visit of the method choice starts at Zeroes again.
        h.pressContinue();
        QVERIFY(page.radioButton_1->isChecked());
        QCOMPARE(SelectedAlgorithm.load(), 0u);

        // Back from the method choice: disk list, nothing selected, Continue disabled.
        QTest::mouseClick(page.BackButton, Qt::LeftButton);
        QVERIFY(page.treeWidgetDrive->isVisible());
        QVERIFY(page.treeWidgetDrive->selectedItems().isEmpty());
        QVERIFY(!page.NextButton->isEnabled());
        QCOMPARE(iconImage(h.row(3)->icon(0)), resourceIcon("img_Removable"));
        // Back on the disk list hides the page.
        QTest::mouseClick(page.BackButton, Qt::LeftButton);
        QVERIFY(page.isHidden());
    }

    // A drive chosen on the focused list with Down and Space goes through what a click goes
    // through: the startup disk's offer, the solid-state warning, the selected picture and
    // Continue; Space (or a click) again lets a kept drive go without a question. The same rows
    // by mouse are the control.
    void keyboardChoosesAsAClickDoes_data()
    {
        QTest::addColumn<bool>("byKeyboard");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("button"); // the answer to the question; empty: none is asked
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<QString>("picture");
        for (const bool keyboard : {true, false}) {
            const QString how = keyboard ? QStringLiteral("keyboard: ") : QStringLiteral("mouse: ");
            QTest::newRow(qPrintable(how + QStringLiteral("external disk")))
                << keyboard << 3 << QString() << QString() << true << "img_RemovableSelect";
            QTest::newRow(qPrintable(how + QStringLiteral("solid-state disk, warning accepted")))
                << keyboard << 4 << "ContinueButton" << "QSSDMessage" << true << "img_HardDriveSelect";
            QTest::newRow(qPrintable(how + QStringLiteral("solid-state disk, warning declined")))
                << keyboard << 4 << "CancelButton" << "QSSDMessage" << false << "img_Volume";
            QTest::newRow(qPrintable(how + QStringLiteral("startup disk, offer declined")))
                << keyboard << 2 << "CancelBtn" << "QCreateBootableAccept" << false << "img_Volume";
        }
    }

    void keyboardChoosesAsAClickDoes()
    {
        QFETCH(bool, byKeyboard);
        QFETCH(int, row);
        QFETCH(QString, button);
        QFETCH(QString, dialog);
        QFETCH(bool, kept);
        QFETCH(QString, picture);
        PageHarness h(fourDisks());
        QVERIFY2(h.built, qPrintable(h.error));
        QVERIFY(h.open(5));
        QNorquilDriveWipe &page = *h.page;
        QTreeWidgetItem *item = h.row(row);

        if (button.isEmpty()) {
            ModalAnswer none([](QWidget *modal) { modal->close(); });
            if (byKeyboard)
                QVERIFY(h.pressSpaceOn(item));
            else
                h.click(item);
            QVERIFY(!none.answered);
        } else {
            QCOMPARE(h.clickAnswering(item, button.toLatin1().constData(), byKeyboard), dialog);
        }
        QCOMPARE(item->isSelected(), kept);
        QCOMPARE(page.treeWidgetDrive->selectedItems().size(), kept ? 1 : 0);
        QCOMPARE(iconImage(item->icon(0)), resourceIcon(picture.toLatin1().constData()));
        QCOMPARE(page.NextButton->isEnabled(), kept);
        if (!kept)
            return;

        // Let go again: no question, the picture and Continue follow.
        ModalAnswer none([](QWidget *modal) { modal->close(); });
        if (byKeyboard)
            QTest::keyClick(page.treeWidgetDrive, Qt::Key_Space);
        else
            h.click(item);
        QVERIFY(!none.answered);
        QVERIFY(!item->isSelected());
        QVERIFY(!page.NextButton->isEnabled());
        QCOMPARE(iconImage(item->icon(0)), resourceIcon(row == 3 ? "img_Removable" : "img_Volume"));
    }

    // Return goes on, as Continue does: from the drive list to the method choice, and from there
    // to the final confirmation; with no drive chosen it does nothing. The keyboard path moves as
    // a user does (Tab, the arrow keys, Space, Return); the control clicks the same things.
    // Continue and Back, reached with Tab, are drawn otherwise than without the focus.
    void returnGoesOnAsContinueDoes_data()
    {
        QTest::addColumn<bool>("byKeyboard");
        QTest::newRow("keyboard") << true;
        QTest::newRow("mouse") << false;
    }

    void returnGoesOnAsContinueDoes()
    {
        QFETCH(bool, byKeyboard);
        PageHarness h(fourDisks());
        QVERIFY2(h.built, qPrintable(h.error));
        QVERIFY(h.open(5));
        QNorquilDriveWipe &page = *h.page;
        QTreeWidget *tree = page.treeWidgetDrive;
        QVERIFY(userkeys::activate(&page));
        QTreeWidgetItem *external = h.diskRow(1);

        if (byKeyboard) {
            QVERIFY(userkeys::tabTo(tree));
            userkeys::press(Qt::Key_Return);
            QTest::qWait(300);
            QVERIFY(!AlgorithmPageShown);
            QVERIFY(userkeys::arrowTo(tree, external));
            userkeys::press(Qt::Key_Space);
        } else {
            h.click(external);
        }
        QVERIFY(external->isSelected());
        QVERIFY(page.NextButton->isEnabled());
        if (byKeyboard)
            userkeys::press(Qt::Key_Return);
        else
            h.pressContinue();
        QTRY_VERIFY(AlgorithmPageShown);
        QVERIFY(page.groupBox_Algo->isVisible());
        QCOMPARE(SelectedDriveCount, 1u);

        // The method: Tab to the chosen button, Down to the next one; or a click on it.
        if (byKeyboard) {
            QVERIFY(userkeys::tabTo(page.radioButton_1));
            userkeys::press(Qt::Key_Down);
        } else {
            QTest::mouseClick(page.radioButton_2, Qt::LeftButton);
        }
        QVERIFY(page.radioButton_2->isChecked());
        QCOMPARE(SelectedAlgorithm.load(), OverwriteMethods().at(1).code);

        // On to the final confirmation, answered Cancel: back to the list, the drive kept.
        ModalAnswer cancel([](QWidget *modal) {
            auto *confirm = qobject_cast<QMessageDialog *>(modal);
            QVERIFY(confirm);
            QTest::mouseClick(confirm->CancelButton, Qt::LeftButton);
        });
        if (byKeyboard)
            userkeys::press(Qt::Key_Return);
        else
            h.pressContinueOpeningDialog();
        QTRY_VERIFY(cancel.answered);
        QCOMPARE(cancel.dialogClass, QStringLiteral("QMessageDialog"));
        QTRY_VERIFY(!AlgorithmPageShown);
        QVERIFY(userkeys::activate(&page)); // back from the confirmation, whose closing left no window active
        QVERIFY(tree->isVisible());
        QVERIFY(external->isSelected());
        QVERIFY(page.threads.isEmpty());

        if (!byKeyboard)
            return;
        // Continue and Back show the focus that Tab gives them.
        for (QPushButton *button : {page.NextButton, page.BackButton}) {
            QVERIFY(userkeys::tabTo(tree));
            const QImage without = button->grab().toImage();
            QVERIFY2(userkeys::tabTo(button), qPrintable(button->objectName()));
            const QImage with = button->grab().toImage();
            QVERIFY2(with != without, qPrintable(button->objectName()));
        }
    }

    // The external disk clicked, then the solid-state disk chosen by keyboard: Continue takes
    // exactly the drives the list shows chosen, the solid-state disk only past its warning.
    void continueTakesTheDrivesShown_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("taken");
        QTest::newRow("warning declined") << "CancelButton" << QStringList{QStringLiteral("/dev/rdisk1")};
        QTest::newRow("warning accepted")
            << "ContinueButton" << QStringList{QStringLiteral("/dev/rdisk1"), QStringLiteral("/dev/rdisk2")};
    }

    void continueTakesTheDrivesShown()
    {
        QFETCH(QString, button);
        QFETCH(QStringList, taken);
        PageHarness h(fourDisks());
        QVERIFY2(h.built, qPrintable(h.error));
        QVERIFY(h.open(5));
        QNorquilDriveWipe &page = *h.page;
        h.click(h.diskRow(1));
        QCOMPARE(h.clickAnswering(h.diskRow(2), button.toLatin1().constData(), true), QStringLiteral("QSSDMessage"));

        // What the list shows chosen: the rows whose picture is the selected one.
        QStringList shown;
        for (int disk : {0, 1, 2}) {
            const QImage image = iconImage(h.diskRow(disk)->icon(0));
            if (image == resourceIcon("img_RemovableSelect") || image == resourceIcon("img_HardDriveSelect"))
                shown << QStringLiteral("/dev/rdisk%1").arg(disk);
        }
        QCOMPARE(shown, taken);

        h.pressContinue();
        QVERIFY(AlgorithmPageShown);
        QStringList devices;
        for (const DriveItem *d : std::as_const(page.selectedDrives))
            devices << QString::fromLatin1(d->devicePath);
        QCOMPARE(devices, taken);
        QCOMPARE(SelectedDriveCount, uint32_t(taken.size()));
    }

    // Select-all on the focused list chooses every drive through the same questions: the
    // startup disk offers the bootable disc and is let go, the solid-state disk warns.
    void selectAllAsksForEachDrive()
    {
        PageHarness h(fourDisks());
        QVERIFY2(h.built, qPrintable(h.error));
        QVERIFY(h.open(5));
        QNorquilDriveWipe &page = *h.page;
        QStringList asked;
        const int base = QThread::currentThread()->loopLevel();
        QPointer<QWidget> last;
        QTimer answerer;
        QObject::connect(&answerer, &QTimer::timeout, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal || modal == last || !modal->isVisible() || QThread::currentThread()->loopLevel() <= base)
                return;
            last = modal;
            asked << QString::fromLatin1(modal->metaObject()->className());
            const char *name = qobject_cast<QCreateBootableAccept *>(modal) ? "CancelBtn" : "ContinueButton";
            auto *b = modal->findChild<QAbstractButton *>(QLatin1String(name));
            QVERIFY2(b, name);
            QTest::mouseClick(b, Qt::LeftButton);
        });
        answerer.start(10);
        page.treeWidgetDrive->setFocus();
        QTest::keyClick(page.treeWidgetDrive, Qt::Key_A, Qt::ControlModifier);
        answerer.stop();
        QCOMPARE(asked, QStringList({QStringLiteral("QCreateBootableAccept"), QStringLiteral("QSSDMessage")}));
        QVERIFY(!h.diskRow(0)->isSelected());
        QVERIFY(h.diskRow(1)->isSelected() && h.diskRow(2)->isSelected());
        QCOMPARE(iconImage(h.diskRow(0)->icon(0)), resourceIcon("img_Volume"));
        QCOMPARE(iconImage(h.diskRow(1)->icon(0)), resourceIcon("img_RemovableSelect"));
        QCOMPARE(iconImage(h.diskRow(2)->icon(0)), resourceIcon("img_HardDriveSelect"));
        QVERIFY(page.NextButton->isEnabled());
    }

    // A run that holds no disk (only the startup disk, selected past the page's handler, which
    // nothing on the page can do) goes back to the disk list with Back usable, and starts
    // nothing: the run itself leaves the startup disk out.
    void runWithoutDiskReturnsToList()
    {
        PageHarness h(fourDisks());
        QVERIFY2(h.built, qPrintable(h.error));
        QVERIFY(h.open(5));
        QNorquilDriveWipe &page = *h.page;
        {
            const QSignalBlocker unheard(page.treeWidgetDrive);
            h.row(2)->setSelected(true);
        }
        page.NextButton->setEnabled(true);
        h.pressContinue();
        QVERIFY(h.confirm(true));
        QVERIFY(page.threads.isEmpty());
        QVERIFY(page.rows.isEmpty());
        QCOMPARE(SelectedDriveCount, 0u);
        QVERIFY(page.BackButton->isEnabled());
        QVERIFY(page.treeWidgetDrive->isVisible());
        QVERIFY(page.NextButton->isVisible());
        QVERIFY(!AlgorithmPageShown);
        QVERIFY(!h.root.calls().join(QLatin1Char('\n')).contains(QLatin1String("eraseDisk")));
    }

    void descriptions_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("Zeroes") << 0 << QStringList{QStringLiteral("It is the fastest algorithm. It wipes all data by over writing zeroes in a single pass. ")};
        QTest::newRow("DoD") << 3 << QStringList{
            QStringLiteral("This algorithm is developed by U.S Department of Defense. It is a three pass algorithm. First Pass"),
            QStringLiteral("overwrites data with zeroes, second pass overwrites data with ones and the last pass with random"),
            QStringLiteral("bytes.")};
        QTest::newRow("Gutmann") << 8 << QStringList{QStringLiteral("This algorithm overwrites data 35 times and takes more time.")};
    }

    void descriptions()
    {
        QFETCH(int, code);
        QFETCH(QStringList, lines);
        const QString html = QNorquilDriveWipe::AlgorithmDescription(uint32_t(code));
        QCOMPARE(paragraphs(html), lines + QStringList{QString()});
        QTextDocument doc;
        doc.setHtml(html);
        const QTextCharFormat f = doc.begin().begin().fragment().charFormat();
        QCOMPARE(f.fontPointSize(), 12.0);
        QCOMPARE(f.fontFamilies().toStringList().value(0), QStringLiteral("Lucida Grande"));
    }

    void closeQuestions()
    {
        PageHarness h({fourDisks().at(0)});
        QVERIFY2(h.built, qPrintable(h.error));
        QVERIFY(h.open(3));
        QNorquilDriveWipe &page = *h.page;

        // Nothing busy: Yes closes, No keeps the page.
        {
            ModalAnswer answer([](QWidget *modal) {
                auto *box = qobject_cast<QMessageBox *>(modal);
                QVERIFY(box);
                QCOMPARE(box->windowTitle(), QStringLiteral("Norquil Wipe\n"));
                QCOMPARE(box->text(), QStringLiteral("Do you want to close  \nNorquil Wipe? "));
                QTest::mouseClick(box->button(QMessageBox::No), Qt::LeftButton);
            });
            QVERIFY(!page.close());
            QVERIFY(answer.answered);
            QVERIFY(page.isVisible());
        }
        {
            ModalAnswer answer([](QWidget *modal) {
                auto *box = qobject_cast<QMessageBox *>(modal);
                QVERIFY(box);
                QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
            });
            QVERIFY(page.close());
            QVERIFY(answer.answered);
        }
    }
};

QTEST_MAIN(TestDriveWipePage)
#include "tst_drivewipepage.moc"
