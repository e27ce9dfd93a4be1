#pragma once

// A wiping page on a test machine: the log window it writes to, the preference file, and an
// answerer that closes every message box the page raises, in order, recording what each said.

#include "TestRoot.h"
#include "app/LogDlg.h"
#include "app/StartupPaths.h"
#include "engine/WipeFlags.h"
#include "platform/PlistSettings.h"
#include "wiping/QWiping.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <functional>

struct SeenBox
{
    QString title;
    QString text;
    QString informative;
};

// Answers message boxes as they show up (once their own loop runs): by default Yes where there
// is one, else OK; `choose` may pick another button. `beforeEach` runs on every tick without a
// box (a test uses it to press Stop at the right moment).
class BoxAnswerer : public QObject
{
public:
    BoxAnswerer()
    {
        base = QThread::currentThread()->loopLevel();
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, this, [this] { tick(); });
        timer.start();
    }

    QList<SeenBox> seen;
    std::function<QMessageBox::StandardButton(const QMessageBox *)> choose;
    std::function<void()> idle;

private:
    void tick()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || QThread::currentThread()->loopLevel() <= base || box == answered) {
            if (idle && !box) {
                // Scheduled apart from this tick, so that a box it raises is answered by the next.
                auto act = idle;
                QTimer::singleShot(0, this, act);
            }
            return;
        }
        answered = box;
        seen.append({box->windowTitle(), box->text(), box->informativeText()});
        QMessageBox::StandardButton button = choose ? choose(box) : QMessageBox::NoButton;
        if (button == QMessageBox::NoButton)
            button = box->button(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok;
        box->button(button)->click();
    }

    QTimer timer;
    QPointer<QMessageBox> answered;
    int base = 0;
};

struct WipingPageFixture
{
    explicit WipingPageFixture(const QVariantMap &preferences = {})
    {
        ResourcesDir = QStringLiteral("/Resources");
        PreferencesPlistPath = root.host(QStringLiteral("/Preferences.plist"));
        auto settings = platform::openPlistSettings(PreferencesPlistPath);
        for (auto it = preferences.begin(); it != preferences.end(); ++it)
            settings->setValue(it.key(), it.value());
        settings->sync();
        if (!LogWindow)
            LogWindow = new LogDlg;
        LogWindow->textEdit_Log->clear();
        StopRequested = false;
        ProcessAborted = false;
        window.resize(900, 610);
        page = new QWiping(&window);
    }
    ~WipingPageFixture() { delete page; }

    // The log's paragraphs, one per line as the window holds them.
    QString log() const { return LogWindow->textEdit_Log->toPlainText(); }

    TestRoot root;
    QWidget window;
    QWiping *page = nullptr;
};
