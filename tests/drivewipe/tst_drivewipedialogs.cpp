// The drive-wipe page's dialogs and its progress row: forms, texts, style sheets, the answers
// the dialogs give for every way of leaving them, and the row's signals.

#include "ModalAnswer.h"
#include "TestRoot.h"
#include "drivewipe/MyFrame.h"
#include "drivewipe/QCreateBootableAccept.h"
#include "drivewipe/QMessageDialog.h"
#include "drivewipe/QSSDMessage.h"

#include <QAbstractButton>
#include <QListWidget>
#include <QScreen>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>

#include <cstdlib>

namespace {

// One text block of a label's rich text. The values are copied out, so they stay valid after the
// document they were parsed from is gone.
struct Paragraph
{
    QString text;
    qreal pointSize;
    int weight;
};

// The paragraphs of a rich-text label with the size and weight of each one's first fragment.
QList<Paragraph> paragraphs(const QString &html)
{
    // Parsing the HTML again yields the text and formats as Qt reads them, so the tests do not
    // depend on how the markup itself is written.
    QTextDocument doc;
    doc.setHtml(html);
    QList<Paragraph> out;
    // Blank paragraphs are blocks too and are kept with empty text. The SSD warning therefore
    // counts five: heading, blank, sentence, blank, question.
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        QTextCharFormat f = b.charFormat();
        // An empty block has no fragment to read, so its own character format stands in. Only the
        // first fragment is looked at; a change of format later in the paragraph goes unnoticed.
        if (b.begin() != b.end())
            f = b.begin().fragment().charFormat();
        out.append({b.text(), f.fontPointSize(), f.fontWeight()});
    }
    return out;
}

// Gives the first font family named for the first text in the HTML. It is the name asked for, not
// the font the system picks, so the result does not depend on what is installed.
QString family(const QString &html)
{
    QTextDocument doc;
    doc.setHtml(html);
    QTextBlock b = doc.begin();
    // Leading blank paragraphs have no fragment to take a family from, so they are passed over.
    while (b.isValid() && b.begin() == b.end())
        b = b.next();
    const QStringList families = b.begin().fragment().charFormat().fontFamilies().toStringList();
    // value(0) gives an empty string when no family is set, so the caller's comparison fails
    // instead of reading past the end of the list.
    return families.value(0);
}

// Both sides of a picture comparison go through this format, because QImage counts images of
// different formats as unequal even when their pixels look the same.
QImage picture(const QPixmap &pixmap)
{
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
}

QImage resourceImage(const QString &name)
{
    // Through a pixmap, as the labels hold it, so that both sides are converted alike.
    const QImage image = QPixmap(name).toImage().convertToFormat(QImage::Format_ARGB32);
    // Two null images compare equal, so a picture missing from the label and from the resources
    // would pass as a match. qFatal ends the whole program instead.
    if (image.isNull())
        qFatal("picture %s is not compiled in", qPrintable(name));
    return image;
}

// Runs the dialog modally and lets `how` leave it.
int runAndLeave(QDialog *dialog, QAbstractButton *continueButton, QAbstractButton *cancelButton,
                const QString &how, bool *answered)
{
    // Must exist before exec(), which blocks until the dialog is left: the answer's timer fires
    // inside the dialog's own event loop and acts there.
    ModalAnswer answer([&](QWidget *modal) {
        QVERIFY(modal == dialog);
        QVERIFY(!continueButton->isChecked()); // a fresh dialog never opens with a yes
        // The last branch takes "close" and every other word, and leaves through the close event,
        // with no button and no key involved.
        if (how == QLatin1String("continue"))
            QTest::mouseClick(continueButton, Qt::LeftButton);
        else if (how == QLatin1String("cancel"))
            QTest::mouseClick(cancelButton, Qt::LeftButton);
        else if (how == QLatin1String("escape"))
            QTest::keyClick(modal, Qt::Key_Escape);
        else
            modal->close();
    });
    const int result = dialog->exec();
    *answered = answer.answered;
    // The callers look at the dialog's buttons and visibility after this returns, so the dialog
    // has to outlive exec().
    return result;
}

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data fills the table for the slot of
// the same name, which then runs once per row, with fresh widgets each time.
class TestDriveWipeDialogs : public QObject
{
    Q_OBJECT

private slots:
    // The row is never shown here, so the sizes and positions are those set at construction,
    // before any event could move them. The list on the stack owns the row and deletes it.
    void progressRowForm()
    {
        TestRoot root;
        QWidget list;
        auto *row = new MyFrame(&list);
        QCOMPARE(row->parentWidget(), &list);
        QCOMPARE(row->objectName(), QStringLiteral("ProgressInfoDlg"));
        QCOMPARE(row->size(), QSize(606, 105));
        QCOMPARE(row->id, 0);

        // With the range 0 to 100 the bar's value is itself a percentage.
        QCOMPARE(row->myProgressBar->minimum(), 0);
        QCOMPARE(row->myProgressBar->maximum(), 100);
        QCOMPARE(row->myProgressBar->value(), 0);
        QCOMPARE(row->myProgressBar->geometry(), QRect(20, 44, 441, 16));
        QCOMPARE(row->myLabel->geometry(), QRect(10, 4, 571, 31));
        QVERIFY(row->myLabel->font().bold());
        QCOMPARE(row->myLabel->font().pointSize(), 12);
        QVERIFY(row->myLabel->wordWrap());
        // The media name it shows is text, never markup.
        QCOMPARE(row->myLabel->textFormat(), Qt::PlainText);
        QCOMPARE(row->myLabelInfo->font().pointSize(), 11);
        // The columns do not overlap: the bar starts at x 20 and is 441 wide, so it ends at 460;
        // this label covers 470 to 500, and the buttons begin at 503.
        QCOMPARE(row->progressLabel->geometry(), QRect(470, 44, 31, 21));
        // Start and pause lie on almost the same spot, one pixel apart, so they are meant to take
        // turns there. Stop keeps its own place, from x 544.
        QCOMPARE(row->startButton->geometry(), QRect(504, 34, 32, 32));
        QCOMPARE(row->pauseButton->geometry(), QRect(503, 34, 32, 32));
        QCOMPARE(row->stopButton->geometry(), QRect(544, 34, 32, 32));
        // Flat and without text, a button shows nothing but the picture its style sheet draws.
        for (QPushButton *b : {row->startButton, row->pauseButton, row->stopButton}) {
            QVERIFY(b->isFlat());
            QVERIFY(b->text().isEmpty());
            QCOMPARE(b->iconSize(), QSize(32, 32));
        }
        // The line closes the row: top 89 plus height 16 is 105, the height of the row.
        QCOMPARE(row->myLabelLine->geometry(), QRect(0, 89, 601, 16));
        QCOMPARE(picture(row->myLabelLine->pixmap()), resourceImage(QStringLiteral(":/images/img_Line.png")));
        QVERIFY(!resourceImage(QStringLiteral(":/images/img_Line.png")).isNull());

        // The order of the rules matters. A pressed button is also enabled, and of two rules that
        // match equally well the later one wins, so :pressed has to follow :enabled for its
        // picture to appear.
        QCOMPARE(row->stopButton->styleSheet(),
                 QStringLiteral("QPushButton:enabled {border-image: url(:/images/img_Stop.png);}"
                                "QPushButton:pressed { border-image: url(:/images/img_StopPressed.png);}"
                                "QPushButton:disabled { border-image: url(:/images/img_StopDisable.png);}"));
        QCOMPARE(row->startButton->styleSheet(),
                 QStringLiteral("QPushButton:enabled {border-image: url(:/images/img_Start.png);}"
                                "QPushButton:pressed { border-image: url(:/images/img_StartPressed.png);}"));
        QCOMPARE(row->pauseButton->styleSheet(),
                 QStringLiteral("QPushButton:enabled {border-image: url(:/images/img_Pause.png);}"
                                "QPushButton:pressed { border-image: url(:/images/img_Pause.png);}"));
        // Every picture the sheets name is compiled in.
        for (const char *name : {"img_Stop", "img_StopPressed", "img_StopDisable", "img_Start",
                                 "img_StartPressed", "img_Pause"})
            QVERIFY2(!QImage(QStringLiteral(":/images/%1.png").arg(QLatin1String(name))).isNull(), name);
    }

    // The page's list hides its selection by making the selection colour its background grey; a
    // row in such a list still shows a full bar as clearly filled, whatever its style draws.
    void progressBarReadableInTheList()
    {
        TestRoot root;
        QListWidget list;
        QPalette hidden = list.palette();
        // The style takes its colours from the group that fits the widget's state. Setting all
        // three keeps the result the same whether or not the test window is active.
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            hidden.setColor(group, QPalette::Highlight, QColor(236, 236, 236));
            hidden.setColor(group, QPalette::HighlightedText, Qt::black);
        }
        list.setPalette(hidden);
        auto *item = new QListWidgetItem(&list);
        auto *row = new MyFrame(&list);
        // An item's height does not follow the widget placed in it. Without this hint the row
        // would be squeezed into the height of an empty text item.
        item->setSizeHint(row->size());
        list.setItemWidget(item, row);
        list.resize(700, 200);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));

        QProgressBar *bar = row->myProgressBar;
        // For the form's bar of 441 by 16 this is the point (110, 8), which lies inside the filled
        // part at 100.
        const QPoint sample(bar->width() / 4, bar->height() / 2); // away from the percentage text
        bar->setValue(0);
        const QRgb empty = bar->grab().toImage().pixel(sample);
        bar->setValue(100);
        const QRgb full = bar->grab().toImage().pixel(sample);
        // Either direction counts, lighter or darker, on a grey scale of 0 to 255. If the empty
        // bar is 236 here, the full one has to be 176 or darker.
        QVERIFY2(std::abs(qGray(empty) - qGray(full)) >= 60,
                 qPrintable(QStringLiteral("empty %1, full %2").arg(qGray(empty)).arg(qGray(full))));
    }

    // A new row already has id 0, so the rows with 2 and 10 are the ones that prove the signal
    // carries the assigned number.
    void progressRowSignals_data()
    {
        QTest::addColumn<int>("id");
        QTest::newRow("first row") << 0;
        QTest::newRow("third row") << 2;
        QTest::newRow("eleventh row") << 10;
    }

    void progressRowSignals()
    {
        QFETCH(int, id);
        TestRoot root;
        MyFrame row;
        // Set after construction, as a row's owner would, so the signals must read the id when the
        // button is clicked.
        row.id = id;
        row.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row));
        // A spy records only what is sent after it is made, so both come before the first click.
        QSignalSpy stops(&row, &MyFrame::StopThread);
        QSignalSpy playPause(&row, &MyFrame::PlayPauseThread);

        // Start and pause send the same signal with the same number: the row never decides.
        QTest::mouseClick(row.pauseButton, Qt::LeftButton);
        QTest::mouseClick(row.startButton, Qt::LeftButton);
        QCOMPARE(playPause.count(), 2);
        QCOMPARE(playPause.at(0).at(0).toInt(), id);
        QCOMPARE(playPause.at(1).at(0).toInt(), id);
        QCOMPARE(stops.count(), 0);

        QTest::mouseClick(row.stopButton, Qt::LeftButton);
        QCOMPARE(stops.count(), 1);
        QCOMPARE(stops.at(0).at(0).toInt(), id);
        // Still two: stopping sends no play or pause signal along with its own.
        QCOMPARE(playPause.count(), 2);

        // A disabled stop button (a final row) sends nothing.
        row.stopButton->setEnabled(false);
        QTest::mouseClick(row.stopButton, Qt::LeftButton);
        QCOMPARE(stops.count(), 1);
    }

    void questionAnswers_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("yes");
        // Two dialogs with four ways out make eight runs, and only the two "continue" runs expect
        // a yes.
        for (const char *d : {"ssd", "bootable"}) {
            QTest::addRow("%s, continue", d) << QString::fromLatin1(d) << QStringLiteral("continue") << true;
            QTest::addRow("%s, cancel", d) << QString::fromLatin1(d) << QStringLiteral("cancel") << false;
            QTest::addRow("%s, escape", d) << QString::fromLatin1(d) << QStringLiteral("escape") << false;
            QTest::addRow("%s, closed", d) << QString::fromLatin1(d) << QStringLiteral("close") << false;
        }
    }

    // Only Accepted with the continue button checked is a yes; every other way out is Rejected.
    void questionAnswers()
    {
        QFETCH(QString, dialog);
        QFETCH(QString, how);
        QFETCH(bool, yes);
        TestRoot root;
        // The page owns the dialog made below and deletes it at the end of the run, so the dialog
        // can still be examined after exec().
        QWidget page;
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));

        QDialog *d = nullptr;
        QAbstractButton *continueButton = nullptr;
        QAbstractButton *cancelButton = nullptr;
        if (dialog == QLatin1String("ssd")) {
            auto *ssd = new QSSDMessage(&page);
            d = ssd;
            continueButton = ssd->ContinueButton;
            cancelButton = ssd->CancelButton;
        } else {
            auto *boot = new QCreateBootableAccept(&page);
            d = boot;
            continueButton = boot->ContinueBtn;
            cancelButton = boot->CancelBtn;
        }
        QCOMPARE(d->parentWidget(), &page);
        // The answer is read from isChecked() once the dialog is gone; a button that is not
        // checkable would report false even after a click.
        QVERIFY(continueButton->isCheckable());
        QVERIFY(cancelButton->isCheckable());
        // Qt::Sheet includes the bit of Qt::Window, so testing for a non-zero result would pass
        // for any window. All its bits must be there.
        QVERIFY((d->windowFlags() & Qt::Sheet) == Qt::Sheet);

        bool answered = false;
        const int result = runAndLeave(d, continueButton, cancelButton, how, &answered);
        QVERIFY(answered);
        QCOMPARE(result, yes ? int(QDialog::Accepted) : int(QDialog::Rejected));
        // The condition a caller uses for a yes, both halves together. After Cancel the result is
        // Rejected, so it is false and matches `yes`.
        QCOMPARE(result == QDialog::Accepted && continueButton->isChecked(), yes);
        QVERIFY(!d->isVisible());
    }

    void ssdWarningForm()
    {
        TestRoot root;
        QSSDMessage d;
        QCOMPARE(d.objectName(), QStringLiteral("SSDDialog"));
        QCOMPARE(d.windowTitle(), QStringLiteral("Dialog"));
        // Equal minimum and maximum sizes keep the user from resizing the dialog.
        QCOMPARE(d.minimumSize(), QSize(444, 175));
        QCOMPARE(d.maximumSize(), QSize(444, 175));
        QVERIFY(d.groupBox->title().isEmpty());
        QCOMPARE(d.CancelButton->text(), QStringLiteral("Cancel"));
        QCOMPARE(d.ContinueButton->text(), QStringLiteral("Continue"));
        QVERIFY(d.CancelButton->x() < d.ContinueButton->x());
        QCOMPARE(picture(d.label->pixmap()), resourceImage(QStringLiteral(":/images/img_warningSmall.png")));
        QVERIFY(d.label_2->wordWrap());

        const QList<Paragraph> p = paragraphs(d.label_2->text());
        QCOMPARE(p.size(), 5);
        QCOMPARE(p[0].text, QStringLiteral("Solid State Drive"));
        QCOMPARE(p[0].pointSize, 15.0);
        // 600 is QFont::DemiBold on Qt 6's scale of weights.
        QCOMPARE(p[0].weight, 600);
        QVERIFY(p[1].text.isEmpty());
        // The text is compared exactly, including the two spaces before "solid".
        QCOMPARE(p[2].text, QStringLiteral("The drive selected is a  solid state drive, It is not advisable to wipe solid state drive."));
        QCOMPARE(p[2].pointSize, 11.0);
        QVERIFY(p[3].text.isEmpty());
        QCOMPARE(p[4].text, QStringLiteral("Do you still want to continue?"));
        QCOMPARE(p[4].pointSize, 11.0);
        QCOMPARE(family(d.label_2->text()), QStringLiteral("Lucida Grande"));
    }

    void bootableOfferForm()
    {
        TestRoot root;
        QCreateBootableAccept d;
        QCOMPARE(d.objectName(), QStringLiteral("CreateBootableAccept"));
        QCOMPARE(d.windowTitle(), QStringLiteral("Create Bootable"));
        QCOMPARE(d.minimumSize(), QSize(522, 191));
        QCOMPARE(d.maximumSize(), QSize(522, 191));
        QVERIFY(d.MainGroupBox->title().isEmpty());
        QCOMPARE(d.CancelBtn->text(), QStringLiteral("Cancel"));
        QCOMPARE(d.ContinueBtn->text(), QStringLiteral("Continue"));
        QVERIFY(d.CancelBtn->x() < d.ContinueBtn->x());
        QVERIFY(!d.CancelBtn->isChecked());
        // Together with the strong focus policy below, this lets a user reach Cancel with Tab and
        // press it with Enter.
        QVERIFY(d.CancelBtn->autoDefault());
        QCOMPARE(d.CancelBtn->focusPolicy(), Qt::StrongFocus);
        // The scaling applies only to drawing. pixmap() still returns the picture at its original
        // size, so the comparison that follows holds.
        QVERIFY(d.MailLogolbl->hasScaledContents());
        QCOMPARE(picture(d.MailLogolbl->pixmap()), resourceImage(QStringLiteral(":/images/img_BootDVD.png")));

        const QList<Paragraph> p = paragraphs(d.label->text());
        QCOMPARE(p.size(), 1);
        QCOMPARE(p[0].text, QStringLiteral("Create Bootable DVD"));
        QCOMPARE(p[0].pointSize, 14.0);
        QCOMPARE(p[0].weight, 600);
        QCOMPARE(family(d.label->text()), QStringLiteral("Lucida Grande"));

        // As plain text the line breaks in the string below are real ones; rich text would fold
        // them into spaces.
        QCOMPARE(d.label_2->textFormat(), Qt::PlainText);
        QCOMPARE(d.label_2->font().pointSize(), 11);
        QCOMPARE(d.label_2->text(),
                 QStringLiteral("A Bootable DVD needs to be created to Add, Delete, Hide or\nResize partitions of Boot "
                                "drive. Once bootable DVD is ready, \nreboot your system using Boot DVD to utilize "
                                "feature of Norquil \nWipe"));
    }

    void confirmationForm()
    {
        TestRoot root;
        QWidget page;
        QMessageDialog d(&page);
        QCOMPARE(d.objectName(), QStringLiteral("MessageDialog"));
        QVERIFY(d.windowTitle().isEmpty());
        // A dialog of its own size, shown as the page's other questions are: decorated, opaque.
        QCOMPARE(d.minimumSize(), QSize(560, 172));
        QCOMPARE(d.maximumSize(), QSize(560, 172));
        // windowType() strips the other flags, so this demands exactly a sheet, where the bit test
        // for the other two dialogs would also let a drawer pass.
        QCOMPARE(d.windowType(), Qt::Sheet);
        QVERIFY(!(d.windowFlags() & Qt::FramelessWindowHint));
        // Window modality blocks the page's own window and leaves the program's other windows
        // usable.
        QCOMPARE(d.windowModality(), Qt::WindowModal);
        QCOMPARE(d.windowOpacity(), 1.0);
        QCOMPARE(picture(d.label_2->pixmap()), resourceImage(QStringLiteral(":/images/img_Warning.png")));
        QCOMPARE(d.label->alignment(), Qt::AlignLeft | Qt::AlignTop);
        QCOMPARE(d.CancelButton->text(), QStringLiteral("Cancel"));
        QCOMPARE(d.OkButton->text(), QStringLiteral("OK"));
        QVERIFY(d.OkButton->font().bold());
        QCOMPARE(d.OkButton->font().pointSize(), 11);
        QVERIFY(d.OkButton->isCheckable());
        QVERIFY(!d.OkButton->isChecked());
        // Everything lies inside the dialog, the buttons in its lower right corner, OK last.
        for (QWidget *w : {static_cast<QWidget *>(d.label_2), static_cast<QWidget *>(d.label),
                           static_cast<QWidget *>(d.CancelButton), static_cast<QWidget *>(d.OkButton)})
            QVERIFY2(d.rect().contains(w->geometry()), qPrintable(w->objectName()));
        QVERIFY(!d.label->geometry().intersects(d.label_2->geometry()));
        QVERIFY(d.CancelButton->geometry().right() < d.OkButton->geometry().left());
        QVERIFY(d.CancelButton->geometry().top() > d.label->geometry().bottom());

        const QList<Paragraph> p = paragraphs(d.label->text());
        QCOMPARE(p.size(), 3);
        QCOMPARE(p[0].text, QStringLiteral("Once drive is wiped, no data can be recovered."));
        QCOMPARE(p[0].pointSize, 16.0);
        QCOMPARE(p[0].weight, 600);
        QVERIFY(p[1].text.isEmpty());
        QCOMPARE(p[2].text, QStringLiteral("Do you want to continue?"));
        QCOMPARE(p[2].pointSize, 12.0);
        // The text takes the dialog's own colour, not white meant for a dark picture.
        QTextDocument doc;
        doc.setHtml(d.label->text());
        // foreground() would return a default brush even when none is set, so the test asks
        // whether the property exists at all.
        QVERIFY(!doc.begin().begin().fragment().charFormat().hasProperty(QTextFormat::ForegroundBrush));
        QCOMPARE(family(d.label->text()), QStringLiteral("Lucida Grande"));
    }

    // Shown over the page, the dialog is centred on the page's window.
    void confirmationCentred()
    {
        TestRoot root;
        // Well inside the screen, so that no edge moves the dialog.
        QWidget window;
        const QRect screen = window.screen()->availableGeometry();
        // Half of 700 by 480 is 350 by 240, so the window's middle falls on the screen's. On a
        // 1920 by 1080 screen at the origin the centre is (959, 539) and the window's corner goes
        // to (609, 299).
        window.setGeometry(QRect(0, 0, 700, 480).translated(screen.center() - QPoint(350, 240)));
        // The dialog gets this child widget as its parent, not the window, so it has to find the
        // window to centre on.
        QWidget page(&window);
        page.setGeometry(0, 0, 700, 480);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QMessageDialog d(&page);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        // Both are top-level windows, so both geometries are in screen coordinates, without
        // frames, and can be subtracted.
        const QPoint offset = d.geometry().center() - window.geometry().center();
        // The two distances are added: an offset of 2 and 2 passes, one of 3 and 2 does not.
        QVERIFY2(offset.manhattanLength() <= 4, qPrintable(QStringLiteral("%1,%2").arg(offset.x()).arg(offset.y())));
        QCOMPARE(d.size(), QSize(560, 172));
    }

    void confirmationAnswers_data()
    {
        QTest::addColumn<bool>("ok");
        QTest::newRow("OK") << true;
        QTest::newRow("Cancel") << false;
    }

    void confirmationAnswers()
    {
        QFETCH(bool, ok);
        TestRoot root;
        QWidget page;
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        auto *d = new QMessageDialog(&page);
        ModalAnswer answer([&](QWidget *modal) {
            QCOMPARE(modal, static_cast<QWidget *>(d));
            QTest::mouseClick(ok ? static_cast<QWidget *>(d->OkButton) : d->CancelButton, Qt::LeftButton);
        });
        // exec() runs inside the comparison and returns once the answer above has clicked, so
        // `answered` can only be checked afterwards.
        QCOMPARE(d->exec(), ok ? int(QDialog::Accepted) : int(QDialog::Rejected));
        QVERIFY(answer.answered);
    }
};

// Supplies main() with an application object and runs the slots. The .moc file has to be included
// here because a class with Q_OBJECT is defined in a source file, not in a header.
QTEST_MAIN(TestDriveWipeDialogs)
#include "tst_drivewipedialogs.moc"
