// The demo that draws the windows for scripts/run reads the source's bundle/ but must never write
// into it: the start page's Continue saves the preferences, and a changed bundle/Preferences.plist
// would ship the demo's choices as the product's defaults.

#include "TestRoot.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QTest>

namespace {

QByteArray digest(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

} // namespace

class tst_WindowDemo : public QObject
{
    Q_OBJECT

private slots:
    void fileWipeLeavesTheSourceBundleAlone()
    {
        TestRoot root;
        QVERIFY(root.isValid());
        const QStringList plists = {QStringLiteral(NORQUIL_SOURCE_DIR "/bundle/Preferences.plist"),
                                    QStringLiteral(NORQUIL_SOURCE_DIR "/bundle/NorquilWipeLink.plist")};
        QList<QByteArray> before;
        QList<QByteArray> saved;
        for (const QString &plist : plists) {
            before << digest(plist);
            QFile file(plist);
            saved << (file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
        }
        QVERIFY(!before.first().isEmpty());

        const QString picture = root.host(QStringLiteral("/filewipe.png"));
        QProcess demo;
        demo.setProcessChannelMode(QProcess::MergedChannels);
        demo.start(QStringLiteral(NORQUIL_WINDOW_DEMO), {QStringLiteral("filewipe"), picture});
        QVERIFY(demo.waitForFinished(300000));
        const QByteArray output = demo.readAll();

        bool changed = false;
        for (int i = 0; i < plists.size(); ++i) {
            if (digest(plists[i]) == before[i])
                continue;
            changed = true;
            // Put the checkout back as it was before failing.
            QFile file(plists[i]);
            if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                file.write(saved[i]);
        }
        QVERIFY2(demo.exitStatus() == QProcess::NormalExit && demo.exitCode() == 0, output.constData());
        // The control: the demo did press Continue and draw the page.
        QVERIFY2(QFile(picture).size() > 0, output.constData());
        QVERIFY2(!changed, "the demo wrote into the source's bundle/");
    }
};

QTEST_GUILESS_MAIN(tst_WindowDemo)
#include "tst_windowdemo.moc"
