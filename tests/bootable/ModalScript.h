#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <functional>

// Answers the modal windows that come up, one answer per window in order: a timer looks for a
// new QApplication::activeModalWidget() shown inside an event loop deeper than the test's, and
// hands it to the next answer. `answered` counts the windows answered; `classes` names them.
class ModalScript : public QObject
{
public:
    using Answer = std::function<void(QWidget *)>;

    explicit ModalScript(QList<Answer> answers)
        : m_answers(std::move(answers))
    {
        m_level = QThread::currentThread()->loopLevel();
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible() || modal == m_last || QThread::currentThread()->loopLevel() <= m_level)
                return;
            if (answered >= m_answers.size()) {
                m_timer.stop();
                return;
            }
            m_last = modal;
            modal->installEventFilter(this);
            classes << QString::fromLatin1(modal->metaObject()->className());
            m_answers.at(answered++)(modal);
        });
        m_timer.start();
    }

    int answered = 0;
    QStringList classes;

protected:
    // A window answered and hidden again may come back (a prompt shown twice): answer it anew.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_last && event->type() == QEvent::Hide)
            m_last = nullptr;
        return false;
    }

private:
    QList<Answer> m_answers;
    QPointer<QWidget> m_last;
    QTimer m_timer;
    int m_level = 0;
};
