// The compiled-in pictures: every file of every resources/*.qrc is there once the programs'
// registration has run, and the windows that show them register them themselves (the bootable
// page, made as the drive-wipe page makes it, finds its button images and scanning animation).

#include "app/Resources.h"
#include "app/SystemFont.h"
#include "bootable/QCreateBootable.h"
#include "drivewipe/MyFrame.h"
#include "drivewipe/QCreateBootableAccept.h"

#include <QDir>
#include <QFile>
#include <QApplication>
#include <QImageReader>
#include <QPixmap>
#include <QPushButton>
#include <QSet>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

// The resource paths a .qrc file lists: prefix plus alias, or the file's own path.
QStringList listedFiles(const QString &qrc)
{
    QFile file(qrc);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList found;
    QString prefix;
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("qresource")) {
            prefix = xml.attributes().value(QLatin1String("prefix")).toString();
        } else if (xml.name() == QLatin1String("file")) {
            const QString alias = xml.attributes().value(QLatin1String("alias")).toString();
            const QString path = xml.readElementText();
            QString name = prefix.endsWith(QLatin1Char('/')) ? prefix : prefix + QLatin1Char('/');
            found << QLatin1Char(':') + name + (alias.isEmpty() ? path : alias);
        }
    }
    return found;
}

// The number of distinct colours among the picture's opaque pixels: a flat block has one or
// two (its edge), a drawing with shading and marks has dozens.
int opaqueColours(const QImage &picture)
{
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) == 255)
                colours.insert(image.pixel(x, y));
    return int(colours.size());
}

// A pixel without colour of its own: its three channels within a few steps of each other.
bool isGrey(QRgb pixel)
{
    const int high = qMax(qRed(pixel), qMax(qGreen(pixel), qBlue(pixel)));
    const int low = qMin(qRed(pixel), qMin(qGreen(pixel), qBlue(pixel)));
    return high - low <= 16;
}

QImage resourceImage(const char *name)
{
    return QImage(QLatin1String(name)).convertToFormat(QImage::Format_ARGB32);
}

} // namespace

class TestResources : public QObject
{
    Q_OBJECT

private slots:
    void bootablePageRegistersItsPictures()
    {
        QCreateBootable page(nullptr);
        for (const char *name : {":/images/img_Image.png", ":/images/img_ImagePressed.png", ":/images/img_ImageDisable.png"})
            QVERIFY2(!QPixmap(QLatin1String(name)).isNull(), name);
        QImageReader animation(QStringLiteral(":/images/img_Scan.gif"));
        QVERIFY2(animation.canRead(), qPrintable(animation.errorString()));
        QVERIFY(animation.imageCount() > 1);
    }

    // The drives, the disc and the buttons are drawings, not flat blocks of one colour.
    void picturesAreDrawn_data()
    {
        QTest::addColumn<QImage>("picture");
        QTest::addColumn<bool>("drawn");
        InitResources();
        QCreateBootable page(nullptr); // registers the bootable page's pictures
        for (const char *name : {":/images/img_Volume.png", ":/images/img_HardDriveSelect.png", ":/images/img_Removable.png",
                                 ":/images/img_RemovableSelect.png", ":/images/img_BootDVD.png", ":/images/img_Stop.png",
                                 ":/images/img_StopPressed.png", ":/images/img_StopDisable.png", ":/images/img_Start.png",
                                 ":/images/img_StartPressed.png", ":/images/img_Pause.png", ":/images/img_Image.png",
                                 ":/images/img_ImagePressed.png", ":/images/img_ImageDisable.png"})
            QTest::newRow(name) << resourceImage(name) << true;
        // Control: a grey block with a soft edge is caught as flat.
        QImage block(32, 32, QImage::Format_ARGB32);
        block.fill(Qt::transparent);
        for (int y = 2; y < 30; ++y)
            for (int x = 2; x < 30; ++x)
                block.setPixel(x, y, (x == 2 || y == 2) ? qRgb(150, 150, 150) : qRgb(176, 176, 176));
        QTest::newRow("a flat block") << block << false;
    }

    void picturesAreDrawn()
    {
        QFETCH(QImage, picture);
        QFETCH(bool, drawn);
        QVERIFY(!picture.isNull());
        const int colours = opaqueColours(picture);
        QVERIFY2((colours >= 24) == drawn, qPrintable(QStringLiteral("%1 colours").arg(colours)));
    }

    // A disabled button is its enabled picture greyed: the same outline, and no colour left,
    // where the enabled picture has colour.
    void disabledButtonsAreTheirPictureGreyed_data()
    {
        QTest::addColumn<QString>("enabled");
        QTest::addColumn<QString>("disabled");
        QTest::newRow("stop") << QStringLiteral(":/images/img_Stop.png") << QStringLiteral(":/images/img_StopDisable.png");
        QTest::newRow("create image") << QStringLiteral(":/images/img_Image.png") << QStringLiteral(":/images/img_ImageDisable.png");
    }

    void disabledButtonsAreTheirPictureGreyed()
    {
        QFETCH(QString, enabled);
        QFETCH(QString, disabled);
        InitResources();
        QCreateBootable page(nullptr);
        const QImage on = QImage(enabled).convertToFormat(QImage::Format_ARGB32);
        const QImage off = QImage(disabled).convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(off.size(), on.size());
        int coloured = 0, greyOff = 0, opaqueOff = 0, outline = 0;
        for (int y = 0; y < on.height(); ++y) {
            for (int x = 0; x < on.width(); ++x) {
                const QRgb a = on.pixel(x, y), b = off.pixel(x, y);
                outline += qAbs(qAlpha(a) - qAlpha(b)) > 16;
                if (qAlpha(a) == 255 && !isGrey(a))
                    ++coloured;
                if (qAlpha(b) == 255) {
                    ++opaqueOff;
                    greyOff += isGrey(b);
                }
            }
        }
        QCOMPARE(outline, 0);
        QVERIFY(opaqueOff > 0);
        QCOMPARE(greyOff, opaqueOff);
        QVERIFY2(coloured > on.width() * on.height() / 10, "the enabled picture has colour"); // control
    }

    // A picture is drawn at the size its place shows it, so nothing is stretched or squeezed.
    void picturesHaveTheSizeOfTheirPlace()
    {
        InitResources();
        QCreateBootable page(nullptr);
        QCreateBootableAccept offer(nullptr);
        MyFrame row(nullptr);
        const QSize disc = resourceImage(":/images/img_BootDVD.png").size();
        QCOMPARE(page.label_3->size(), disc);
        QCOMPARE(offer.MailLogolbl->size(), disc);
        QCOMPARE(page.StartButton->size(), resourceImage(":/images/img_Image.png").size());
        QCOMPARE(row.stopButton->size(), resourceImage(":/images/img_StopDisable.png").size());
        QCOMPARE(row.startButton->size(), resourceImage(":/images/img_Start.png").size());
        QCOMPARE(row.pauseButton->size(), resourceImage(":/images/img_Pause.png").size());
    }

    // "Create Image" is written beside the play disc of the button's picture, never over it.
    void createImageCaptionBesideItsDisc()
    {
        InitResources();
        UseSystemFont(); // the caption in the program's own font
        QCreateBootable page(nullptr);
        QPushButton *button = page.StartButton;
        QCOMPARE(button->text(), QStringLiteral("Create Image"));
        const QImage withCaption = button->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        button->setText(QString());
        const QImage bare = button->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(withCaption.size(), bare.size());

        // The disc: the green of the button's picture, where the button shows it.
        const QImage picture = resourceImage(":/images/img_Image.png");
        int discRight = -1;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const QRgb p = picture.pixel(x, y);
                if (qAlpha(p) > 128 && qGreen(p) > qRed(p) + 40 && qGreen(p) > qBlue(p) + 40)
                    discRight = qMax(discRight, x);
            }
        QVERIFY(discRight >= 0);
        discRight = (discRight + 1) * bare.width() / picture.width();

        int captionLeft = bare.width(), captionRight = -1;
        for (int y = 0; y < bare.height(); ++y)
            for (int x = 0; x < bare.width(); ++x)
                if (withCaption.pixel(x, y) != bare.pixel(x, y)) {
                    captionLeft = qMin(captionLeft, x);
                    captionRight = qMax(captionRight, x);
                }
        QVERIFY2(captionRight >= 0, "the caption is drawn"); // control
        QVERIFY2(captionLeft > discRight, qPrintable(QStringLiteral("caption from x %1, disc up to x %2").arg(captionLeft).arg(discRight)));
        QVERIFY2(captionRight < bare.width() - 1, "the caption ends inside the button");
    }

    void everyPictureOfEveryResourceFile_data()
    {
        QTest::addColumn<QString>("qrc");
        const QDir folder(QStringLiteral(NORQUIL_SOURCE_DIR "/resources"));
        const QStringList files = folder.entryList({QStringLiteral("*.qrc")}, QDir::Files, QDir::Name);
        QVERIFY(files.size() >= 6);
        for (const QString &name : files)
            QTest::newRow(qPrintable(name)) << folder.filePath(name);
    }

    void everyPictureOfEveryResourceFile()
    {
        QFETCH(QString, qrc);
        InitResources();
        const QStringList files = listedFiles(qrc);
        QVERIFY(!files.isEmpty());
        for (const QString &path : files) {
            QVERIFY2(QFile::exists(path), qPrintable(path));
            QVERIFY2(!QImageReader(path).read().isNull(), qPrintable(path)); // every file is a picture
        }
    }
};

// The windows are drawn as the program draws them: the forms' resolution, set before the
// application object exists.
int main(int argc, char **argv)
{
    UseFormResolution();
    QApplication app(argc, argv);
    TestResources test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_resources.moc"
