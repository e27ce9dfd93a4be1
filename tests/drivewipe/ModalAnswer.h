#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <functional>

// Answers the next modal dialog: a timer looks for QApplication::activeModalWidget() and hands
// it to the answer once it is there and its own event loop runs (a dialog is shown before
// exec() enters its loop; an answer given in between would never end the loop). The answer runs at most once; a dialog that never shows
// leaves `answered` false, which the test checks.
class ModalAnswer : public QObject
{
public:
    explicit ModalAnswer(std::function<void(QWidget *)> answer, QWidget *skip = nullptr)
        : m_answer(std::move(answer)), m_skip(skip)
    {
        m_level = QThread::currentThread()->loopLevel();
        m_clock.start();
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            QWidget *modal = QApplication::activeModalWidget();
            if (modal && modal != m_skip && modal->isVisible()
                && QThread::currentThread()->loopLevel() > m_level) {
                m_timer.stop();
                answered = true;
                dialogClass = QString::fromLatin1(modal->metaObject()->className());
                m_answer(modal);
            } else if (m_clock.elapsed() > 20000) {
                m_timer.stop();
            }
        });
        m_timer.start();
    }

    bool answered = false;
    QString dialogClass;

private:
    std::function<void(QWidget *)> m_answer;
    QPointer<QWidget> m_skip;
    QTimer m_timer;
    QElapsedTimer m_clock;
    int m_level = 0;
};
