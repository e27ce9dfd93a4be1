// The compiled-in pictures: every file of every resources/*.qrc is there once the programs'
// registration has run, and the windows that show them register them themselves (the bootable
// page, made as the drive-wipe page makes it, finds its button images and scanning animation).

#include "app/Resources.h"
#include "bootable/QCreateBootable.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QPixmap>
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

QTEST_MAIN(TestResources)
#include "tst_resources.moc"
