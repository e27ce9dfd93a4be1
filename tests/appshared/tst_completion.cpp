// The completion actions: the sleep and shut-down scripts as osascript receives them, the flag
// that lets the windows close, the script file itself, and when and what the completion sound
// plays.

#include "TestRoot.h"
#include "app/Completion.h"
#include "platform/FreshFile.h"
#include "platform/PlistSettings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMediaPlayer>
#include <QProcess>
#include <QTimer>
#include <QWidget>
#include <QtTest>

#include <sys/stat.h>

namespace {

QString writePreferences(const TestRoot &root, const QVariantMap &values)
{
    const QString file = root.host(QStringLiteral("/Preferences.plist"));
    auto settings = platform::openPlistSettings(file);
    for (auto it = values.begin(); it != values.end(); ++it)
        settings->setValue(it.key(), it.value());
    settings->sync();
    return file;
}

const QStringList SleepCalls{QStringLiteral("sh /var/tmp/slpScpt"), QStringLiteral("osascript"),
                             QStringLiteral("\ttell application \"System Events\""), QStringLiteral("\tsleep"),
                             QStringLiteral("\tend")};
const QStringList ShutDownCalls{QStringLiteral("sh /var/tmp/slpScpt"), QStringLiteral("osascript"),
                                QStringLiteral("\ttell application \"Finder\""), QStringLiteral("\tshut down"),
                                QStringLiteral("\tend")};

} // namespace

class TestCompletion : public QObject
{
    Q_OBJECT

private slots:
    void completionAction_data()
    {
        QTest::addColumn<bool>("sleep");
        QTest::addColumn<bool>("turnOff");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<bool>("closed");

        QTest::newRow("nothing chosen") << false << false << QStringList() << false;
        QTest::newRow("sleep") << true << false << SleepCalls << false;
        QTest::newRow("shut down") << false << true << ShutDownCalls << true;
        QTest::newRow("both: sleep wins, the page stays") << true << true << SleepCalls << false;
    }

    void completionAction()
    {
        QFETCH(bool, sleep);
        QFETCH(bool, turnOff);
        TestRoot root;
        const QString preferences = writePreferences(
            root, {{QStringLiteral("ComputerSleep"), sleep}, {QStringLiteral("ComputerTurnOff"), turnOff},
                   {QStringLiteral("PlaySound"), true}});
        QWidget page;
        page.show();
        CloseWithoutAsking = true; // cleared first by every run

        RunCompletionAction(&page, preferences);

        QTEST(root.calls(), "calls");
        QTEST(CloseWithoutAsking, "closed");
        QCOMPARE(page.isVisible(), !CloseWithoutAsking);
        QVERIFY(!QFile::exists(root.host(QStringLiteral("/var/tmp/slpScpt"))));
        CloseWithoutAsking = false;
    }

    void missingPreferencesDoNothing()
    {
        TestRoot root;
        QWidget page;
        page.show();
        RunCompletionAction(&page, root.host(QStringLiteral("/nowhere/Preferences.plist")));
        QVERIFY(root.calls().isEmpty());
        QVERIFY(page.isVisible());
    }

    void aLinkAtTheScriptPathIsReplacedNotFollowed()
    {
        TestRoot root;
        const QString preferences = writePreferences(root, {{QStringLiteral("ComputerSleep"), true}});
        const QString victim = root.host(QStringLiteral("/etc/victim"));
        QFile v(victim);
        QVERIFY(v.open(QIODevice::WriteOnly));
        v.write("keep me\n");
        v.close();
        QVERIFY(QFile::link(victim, root.host(QStringLiteral("/var/tmp/slpScpt"))));

        RunCompletionAction(nullptr, preferences);

        QCOMPARE(root.calls(), SleepCalls);
        QVERIFY(v.open(QIODevice::ReadOnly));
        QCOMPARE(v.readAll(), QByteArray("keep me\n"));
        QVERIFY(!QFileInfo(root.host(QStringLiteral("/var/tmp/slpScpt"))).exists());
        QVERIFY(QFile::exists(victim));
    }

    void scriptFileIsOwnerOnly()
    {
        // The script's file as the completion writes it: fresh, exactly 0700 whatever the umask.
        TestRoot root;
        const mode_t old = ::umask(0);
        QVERIFY(platform::writeFreshFile(QStringLiteral("/var/tmp/slpScpt"), "#!/bin/bash\n", 0700));
        ::umask(old);
        struct stat st;
        QCOMPARE(::lstat(root.host(QStringLiteral("/var/tmp/slpScpt")).toLocal8Bit().constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 07777), 0700);
    }

    void initTestCase()
    {
        // No sound card here, and none wanted: the media back end plays into a sink that only
        // consumes the decoded samples, so that a file plays to its end as it would aloud.
        qputenv("GST_PLUGIN_FEATURE_RANK", "fakeaudiosink:MAX,pulsesink:NONE,alsasink:NONE,openalsink:NONE");
    }

    // Every format the preferences offer plays to its end (files made by sox); a file that is
    // not a sound is refused by the player, and a missing file is not given to it at all.
    void soundFiles_data()
    {
        QTest::addColumn<QString>("kind");  // the extension sox writes; "" for no file at all
        QTest::addColumn<QByteArray>("content"); // written as it is when sox makes no file
        QTest::addColumn<bool>("plays");
        QTest::newRow("missing") << QString() << QByteArray() << false;
        QTest::newRow("WAV") << QStringLiteral("wav") << QByteArray() << true;
        QTest::newRow("AIFF") << QStringLiteral("aiff") << QByteArray() << true;
        QTest::newRow("MP3") << QStringLiteral("mp3") << QByteArray() << true;
        QTest::newRow("not a sound") << QStringLiteral("mp3") << QByteArray("this is not audio at all\n") << false;
    }

    void soundFiles()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, content);
        QFETCH(bool, plays);
        TestRoot root;
        const QString soundFile = QStringLiteral("/Library/Sounds/Done.") + (kind.isEmpty() ? QStringLiteral("wav") : kind);
        QDir().mkpath(root.host(QStringLiteral("/Library/Sounds")));
        if (!content.isEmpty()) {
            QFile f(root.host(soundFile));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        } else if (!kind.isEmpty()) {
            QProcess sox;
            sox.start(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("8000"), QStringLiteral("-c"),
                                              QStringLiteral("1"), root.host(soundFile), QStringLiteral("synth"), QStringLiteral("0.3"),
                                              QStringLiteral("sine"), QStringLiteral("440")});
            QVERIFY2(sox.waitForFinished(30000) && sox.exitCode() == 0, sox.readAllStandardError().constData());
        }
        const QString preferences = writePreferences(
            root, {{QStringLiteral("PlaySound"), true}, {QStringLiteral("SoundFilePath"), soundFile}});
        QWidget page;
        QTimer stopTimer(&page);
        QMediaPlayer *sound = nullptr;
        PlayCompletionSound(QStringLiteral("Process Completed"), sound, &stopTimer, preferences);
        QVERIFY(sound);
        QVERIFY(sound->audioOutput());
        QVERIFY(stopTimer.isActive());
        if (kind.isEmpty()) {
            QVERIFY(sound->source().isEmpty());
            QCOMPARE(sound->playbackState(), QMediaPlayer::StoppedState);
        } else {
            QCOMPARE(sound->source().toLocalFile(), root.host(soundFile));
            // The player decodes the file: to its end when it is a sound, to a refusal otherwise.
            // Waited for with the event loop alone: the back end's messages arrive through it.
            const auto decided = [sound] {
                return sound->mediaStatus() == QMediaPlayer::EndOfMedia || sound->mediaStatus() == QMediaPlayer::InvalidMedia;
            };
            QElapsedTimer waited;
            waited.start();
            while (!decided() && waited.elapsed() < 20000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QVERIFY2(decided(), qPrintable(QStringLiteral("status %1, state %2, error %3 %4")
                                               .arg(sound->mediaStatus()).arg(sound->playbackState())
                                               .arg(sound->error()).arg(sound->errorString())));
            QCOMPARE(sound->mediaStatus() == QMediaPlayer::EndOfMedia, plays);
            QCOMPARE(sound->error() == QMediaPlayer::NoError, plays);
        }
        StopCompletionSound(sound, &stopTimer);
        QVERIFY(!stopTimer.isActive());
        QCOMPARE(sound->playbackState(), QMediaPlayer::StoppedState);
    }

    void completionSound_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("playSound");
        QTest::addColumn<bool>("plays");

        QTest::newRow("completed, sound on") << "Process Completed" << true << true;
        QTest::newRow("completed, sound off") << "Process Completed" << false << false;
        QTest::newRow("aborted") << "Process Aborted!" << true << false;
        QTest::newRow("completed with a full stop") << "Process Completed." << true << false;
    }

    void completionSound()
    {
        QFETCH(QString, status);
        QFETCH(bool, playSound);
        QFETCH(bool, plays);
        TestRoot root;
        // The sound file is missing: it plays nothing, quietly, and the stop timer still runs.
        const QString preferences = writePreferences(
            root, {{QStringLiteral("PlaySound"), playSound},
                   {QStringLiteral("SoundFilePath"), QStringLiteral("/System/Library/Sounds/Missing.aiff")}});
        QWidget page;
        QTimer stopTimer(&page);
        QPointer<QMediaPlayer> earlier = new QMediaPlayer(&page);
        QMediaPlayer *sound = earlier;

        PlayCompletionSound(status, sound, &stopTimer, preferences);

        QVERIFY(earlier.isNull()); // the sound of an earlier run is gone
        QCOMPARE(sound != nullptr, plays);
        QCOMPARE(stopTimer.isActive(), plays);
        if (plays) {
            QCOMPARE(stopTimer.interval(), 5000);
            QVERIFY(sound->source().isEmpty());
            StopCompletionSound(sound, &stopTimer);
            QVERIFY(!stopTimer.isActive());
        }
    }
};

QTEST_MAIN(TestCompletion)
#include "tst_completion.moc"
