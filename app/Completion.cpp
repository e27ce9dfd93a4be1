#include "app/Completion.h"

#include "platform/FreshFile.h"
#include "platform/PlistSettings.h"
#include "platform/SystemRoot.h"
#include "platform/ToolRunner.h"

#include <QFileInfo>
#include <QAudioOutput>
#include <QMediaPlayer>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWidget>

bool CloseWithoutAsking = false;

namespace {

const QString ScriptFile = QStringLiteral("/var/tmp/slpScpt");

// The AppleScript that tells an application one command, as a script file run by the shell.
QByteArray completionScript(const char *application, const char *command)
{
    return QByteArray("#!/bin/bash\nosascript << EOT\ntell application \"") + application
        + "\"\n" + command + "\nend\nEOT";
}

void runScript(const QByteArray &script)
{
    // Readable, writable and executable by its owner only; a failure to write it is silent.
    if (platform::writeFreshFile(ScriptFile, script, 0700))
        platform::runTool(ScriptFile, {});
    platform::removeCaptureFile(ScriptFile);
}

} // namespace

void PlayCompletionSound(const QString &status, QMediaPlayer *&sound, QTimer *stopTimer,
                         const QString &preferencesFile)
{
    delete sound;
    sound = nullptr;
    if (status != QLatin1String("Process Completed"))
        return;
    const auto preferences = platform::openPlistSettings(preferencesFile);
    if (!preferences->value(QStringLiteral("PlaySound")).toBool())
        return;

    const QString path = preferences->value(QStringLiteral("SoundFilePath")).toString();
    // A media player, not a sound effect: the preferences offer AIFF and MP3 besides WAV, and
    // the player decodes each of them through the system's media back end.
    sound = new QMediaPlayer(stopTimer ? stopTimer->parent() : nullptr);
    sound->setAudioOutput(new QAudioOutput(sound));
    // A file that is missing or unreadable plays nothing; the stop timer runs all the same.
    const QString host = platform::hostPath(path);
    if (!path.isEmpty() && QFileInfo(host).isFile() && QFileInfo(host).isReadable()) {
        sound->setSource(QUrl::fromLocalFile(host));
        sound->play();
        // The media back end can lose the start of a stream whose parser sends data before its
        // output is linked (seen with AIFF under load): the player then stays "loading" for good
        // and says nothing. Such a start is made again, once a second, while the sound may play.
        auto *restart = new QTimer(sound);
        const QPointer<QTimer> stopping(stopTimer);
        QObject::connect(restart, &QTimer::timeout, sound, [sound, restart, stopping, timed = stopTimer != nullptr] {
            if (sound->mediaStatus() != QMediaPlayer::LoadingMedia || (timed && (!stopping || !stopping->isActive()))) {
                restart->stop();
                return;
            }
            const QUrl source = sound->source();
            sound->setSource(QUrl());
            sound->setSource(source);
            sound->play();
        });
        restart->start(1000);
    }
    if (stopTimer)
        stopTimer->start(5000);
}

void StopCompletionSound(QMediaPlayer *sound, QTimer *stopTimer)
{
    if (stopTimer)
        stopTimer->stop();
    if (sound)
        sound->stop();
}

void RunCompletionAction(QWidget *page, const QString &preferencesFile)
{
    CloseWithoutAsking = false;
    const auto preferences = platform::openPlistSettings(preferencesFile);
    const bool sleep = preferences->value(QStringLiteral("ComputerSleep")).toBool();
    const bool turnOff = preferences->value(QStringLiteral("ComputerTurnOff")).toBool();

    if (sleep) {
        runScript(completionScript("System Events", "sleep"));
    } else if (turnOff) {
        runScript(completionScript("Finder", "shut down"));
        CloseWithoutAsking = true;
        if (page)
            page->close();
    }
}
