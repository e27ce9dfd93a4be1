/*
 * Sets up a root folder that stands for a Mac and reads back what a run left in it. The
 * constructor writes the machine description, runs the fixture script over the root, then
 * publishes the bundle's folder through the environment, so a test creates the machine before the
 * code under test starts. Later, expectedItems() and listImage() give the wanted and the actual
 * paths to compare. The machine.json under the root is shared state: setMachineValue() rewrites it
 * and leftMounted() reads it.
 */
#pragma once

#include "TestRoot.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSet>
#include <QTest>

// A simulated Mac of the given system version with a running system's tree to build from
// (tests/fixtures/make-system-tree), the program's bundle under /Applications, and a folder
// /out for the image. NORQUIL_APP_DIR points the builder at the bundle inside the root.
class BootMachine
{
public:
    // Without a productVersion ".8" is appended: "10.6" describes a 10.6.8 machine, while the
    // script still gets "10.6".
    explicit BootMachine(const QString &version, const QString &productVersion = QString())
        : m_version(version), m_root(machineFor(productVersion.isEmpty() ? version + QStringLiteral(".8") : productVersion))
    {
        QDir().mkpath(m_root.host(QStringLiteral("/out")));
        m_made = run({m_root.path(), version}).has_value();
        qputenv("NORQUIL_APP_DIR", appDir().toLocal8Bit());
    }
    // The variable belongs to the whole process and is removed, not restored, so keep only one
    // BootMachine alive at a time.
    ~BootMachine() { qunsetenv("NORQUIL_APP_DIR"); }

    bool isValid() const { return m_root.isValid() && m_made; }
    TestRoot &root() { return m_root; }
    QString appDir() const
    {
        return m_root.host(QStringLiteral("/Applications/NorquilWipe.app/Contents/Resources/NorquilWipe.app/Contents/MacOS"));
    }

    // The items the image must hold after a finished build, from the fixture script.
    QSet<QString> expectedItems(const QString &version = QString()) const
    {
        QSet<QString> items;
        // A failed script gives an empty set, so check for that before comparing.
        const auto out = run({m_root.path(), version.isEmpty() ? m_version : version, QStringLiteral("--expect")});
        if (out)
            for (const QJsonValue &v : QJsonDocument::fromJson(*out).array())
                items.insert(v.toString());
        return items;
    }

    void setMachineValue(const QString &key, const QJsonValue &value)
    {
        // Other top-level keys survive the rewrite, but an object given as the value replaces the
        // old one whole.
        QJsonObject machine = load();
        machine.insert(key, value);
        m_root.writeMachine(machine);
    }

    QJsonObject load() const
    {
        QFile file(m_root.host(QStringLiteral("/.macsim/machine.json")));
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
    }

    // Attached images (hdiutil's record) and folders under /Volumes: both must be empty after a run.
    QStringList leftMounted() const
    {
        QStringList left = QDir(m_root.host(QStringLiteral("/Volumes"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        // A record counts as attached only while it has a "device" key.
        for (const QJsonValue &v : load().value(QLatin1String("diskImages")).toArray())
            if (v.toObject().contains(QLatin1String("device")))
                left << v.toObject().value(QLatin1String("device")).toString();
        return left;
    }

    // "ls -l"-like lines of an ISO image, listed by xorriso: path -> "mode uid gid".
    static QMap<QString, QString> listImage(const QString &hostImage)
    {
        QMap<QString, QString> items;
        QProcess p;
        p.start(QStringLiteral("xorriso"), {QStringLiteral("-no_rc"), QStringLiteral("-indev"), hostImage,
                                            QStringLiteral("-find"), QStringLiteral("/"), QStringLiteral("-exec"),
                                            QStringLiteral("lsdl"), QStringLiteral("--")});
        p.waitForFinished(120000);
        for (const QByteArray &raw : p.readAllStandardOutput().split('\n')) {
            const QString line = QString::fromUtf8(raw);
            const int quote = line.indexOf(QLatin1Char('\''));
            if (quote < 0)
                continue;
            // The fields before the quoted path are mode, link count, uid and gid: "-rw-r----- 1 0
            // 0 ... '/bin/item'" gives "/bin/item" -> "-rw-r----- 0 0".
            const QStringList f = line.left(quote).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            QString path = line.mid(quote + 1);
            // Stopping at the next quote drops a symlink's target.
            path = path.left(path.indexOf(QLatin1Char('\'')));
            if (f.size() >= 4 && path != QLatin1String("/"))
                items.insert(path, f.at(0) + QLatin1Char(' ') + f.at(2) + QLatin1Char(' ') + f.at(3));
        }
        return items;
    }

private:
    static QJsonObject machineFor(const QString &productVersion)
    {
        QJsonObject m = TestRoot::defaultMachine();
        QJsonObject system = m.value(QLatin1String("system")).toObject();
        // The value taken from m is a copy, so it must be inserted again below.
        system.insert(QStringLiteral("productVersion"), productVersion);
        m.insert(QStringLiteral("system"), system);
        return m;
    }

    // An empty result means failure; a successful script that prints nothing still returns a
    // value, which the constructor relies on.
    static std::optional<QByteArray> run(const QStringList &arguments)
    {
        QProcess p;
        p.start(QStringLiteral(NORQUIL_FIXTURES_DIR "/make-system-tree"), arguments);
        if (!p.waitForFinished(120000) || p.exitCode() != 0) {
            qWarning("make-system-tree: %s", p.readAllStandardError().constData());
            return std::nullopt;
        }
        return p.readAllStandardOutput();
    }

    QString m_version;
    TestRoot m_root;
    bool m_made = false;
};
