#pragma once

#include "TestRoot.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QHash>

// A machine for drive-wipe tests: GUID disks made by sgdisk on small image files under the
// test's root. Each image is first filled with `fill` and gets `tail` bytes of `tailFill` after
// its last whole sector, so a test can tell every byte the wipe wrote from every byte it left.
struct DiskSpec
{
    QString name;                  // registry name, e.g. "Norquil External Media"
    qint64 sectors = 4096;         // whole 512-byte sectors of the image
    int tail = 0;                  // bytes after the last whole sector
    bool ejectable = false;
    bool solidState = false;
    bool diskImage = false;
    QString mountPoint;            // of its one partition; "/" for the startup disk
    QString volumeName = QStringLiteral("Data");

    static DiskSpec make(const QString &name, qint64 sectors, int tail = 0)
    {
        DiskSpec d;
        d.name = name;
        d.sectors = sectors;
        d.tail = tail;
        return d;
    }
};

namespace drivemachine {

constexpr char Fill = char(0xAB);
constexpr char TailFill = char(0xCD);

inline QString sgdisk()
{
    return QStandardPaths::findExecutable(QStringLiteral("sgdisk"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"), QStringLiteral("/usr/bin")});
}

inline QByteArray run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    p.waitForFinished(30000);
    return p.readAll();
}

inline QString imagePath(const TestRoot &root, int index)
{
    return root.path() + QStringLiteral("/disks/disk%1.img").arg(index);
}

// A filled image of `sectors` sectors with one HFS+ partition named `name`, as sgdisk made it,
// and the partition's extent as sgdisk reports it. sgdisk waits for the kernel after each
// write, so every kind of image is made once per test program and copied from then on.
struct Template
{
    QByteArray image;
    qint64 start = 0;
    qint64 length = 0;
};

inline const Template *templateFor(qint64 sectors, const QString &name, QString *error)
{
    static QHash<QString, Template> made;
    const QString key = QString::number(sectors) + QLatin1Char('/') + name;
    if (made.contains(key))
        return &made[key];
    const QString tool = sgdisk();
    if (tool.isEmpty()) {
        *error = QStringLiteral("sgdisk is not installed");
        return nullptr;
    }
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("template.img"));
    {
        QFile f(image);
        if (!f.open(QIODevice::WriteOnly) || !f.write(QByteArray(sectors * 512, Fill))) {
            *error = QStringLiteral("cannot make ") + image;
            return nullptr;
        }
    }
    const QByteArray out = run(tool, {QStringLiteral("-n"), QStringLiteral("1:0:0"), QStringLiteral("-t"), QStringLiteral("1:AF00"),
                                      QStringLiteral("-c"), QStringLiteral("1:") + name, image});
    const QByteArray info = run(tool, {QStringLiteral("-i"), QStringLiteral("1"), image});
    const auto first = QRegularExpression(QStringLiteral("First sector: (\\d+)")).match(QString::fromLatin1(info));
    const auto last = QRegularExpression(QStringLiteral("Last sector: (\\d+)")).match(QString::fromLatin1(info));
    QFile f(image);
    if (!first.hasMatch() || !last.hasMatch() || !f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("sgdisk failed: ") + QString::fromLatin1(out + info);
        return nullptr;
    }
    Template t;
    t.image = f.readAll();
    t.start = first.captured(1).toLongLong();
    t.length = last.captured(1).toLongLong() - t.start + 1;
    made.insert(key, t);
    return &made[key];
}

// Makes the images and writes machine.json; false (with a message) when a tool failed.
inline bool build(const TestRoot &root, const QList<DiskSpec> &disks, QString *error)
{
    QDir().mkpath(root.path() + QStringLiteral("/disks"));
    QJsonArray media;
    for (int i = 0; i < disks.size(); ++i) {
        const DiskSpec &d = disks[i];
        const QString bsd = QStringLiteral("disk%1").arg(i);
        const QString image = imagePath(root, i);
        const Template *made = templateFor(d.sectors, d.volumeName, error);
        if (!made)
            return false;
        {
            QFile file(image);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
                || file.write(made->image) != made->image.size()
                || (d.tail > 0 && file.write(QByteArray(d.tail, TailFill)) != d.tail)) {
                *error = QStringLiteral("cannot make ") + image;
                return false;
            }
        }
        const qint64 start = made->start;
        const qint64 length = made->length;

        QJsonObject characteristics{{QStringLiteral("Product Name"), d.name.section(QStringLiteral(" Media"), 0, 0)}};
        characteristics.insert(QStringLiteral("Medium Type"), d.solidState ? QStringLiteral("Solid State") : QStringLiteral("Rotational"));
        media.append(QJsonObject{
            {QStringLiteral("bsdName"), bsd},
            {QStringLiteral("name"), d.name},
            {QStringLiteral("kind"), QStringLiteral("block")},
            {QStringLiteral("size"), d.sectors * 512 + d.tail},
            {QStringLiteral("blockSize"), 512},
            {QStringLiteral("removable"), d.ejectable},
            {QStringLiteral("ejectable"), d.ejectable},
            {QStringLiteral("diskImage"), d.diskImage},
            {QStringLiteral("characteristics"), characteristics},
            {QStringLiteral("backingFile"), QStringLiteral("disks/disk%1.img").arg(i)},
            {QStringLiteral("scheme"), QStringLiteral("GPT")},
            {QStringLiteral("partitions"), QJsonArray{QJsonObject{
                 {QStringLiteral("bsdName"), bsd + QStringLiteral("s1")},
                 {QStringLiteral("index"), 1},
                 {QStringLiteral("start"), start},
                 {QStringLiteral("length"), length},
                 {QStringLiteral("type"), QStringLiteral("48465300-0000-11AA-AA11-00306543ECAC")},
                 {QStringLiteral("name"), d.volumeName},
                 {QStringLiteral("fileSystem"), QStringLiteral("Journaled HFS+")},
                 {QStringLiteral("volumeName"), d.volumeName},
                 {QStringLiteral("mountPoint"), d.mountPoint},
                 {QStringLiteral("ejectable"), d.ejectable}}}},
        });
        if (!d.mountPoint.isEmpty() && d.mountPoint != QLatin1String("/"))
            QDir().mkpath(root.path() + d.mountPoint);
    }
    QJsonObject machine = TestRoot::defaultMachine();
    machine.insert(QStringLiteral("media"), media);
    root.writeMachine(machine);
    return true;
}

inline QByteArray readImage(const TestRoot &root, int index)
{
    QFile f(imagePath(root, index));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Index of the first byte of the image's whole sectors that is not `value`, or -1.
inline qint64 firstByteNot(const QByteArray &image, qint64 wholeBytes, char value)
{
    for (qint64 i = 0; i < wholeBytes && i < image.size(); ++i) {
        if (image[i] != value)
            return i;
    }
    return image.size() < wholeBytes ? image.size() : -1;
}

} // namespace drivemachine
