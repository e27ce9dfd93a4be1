#pragma once

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

// Answers the next modal window: a timer polls QApplication::activeModalWidget() and hands the
// first one it finds to the answer (which clicks a button, closes it...). Records what it saw.
class ModalAnswer : public QObject
{
public:
    explicit ModalAnswer(std::function<void(QWidget *)> answer)
        : m_answer(std::move(answer))
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal)
                return;
            m_timer.stop();
            m_seen = modal;
            m_title = modal->windowTitle();
            m_answer(modal);
        });
        m_timer.start(20);
    }

    bool answered() const { return !m_timer.isActive(); }
    QString title() const { return m_title; }
    QWidget *seen() const { return m_seen; }

private:
    std::function<void(QWidget *)> m_answer;
    QTimer m_timer;
    QPointer<QWidget> m_seen;
    QString m_title;
};
