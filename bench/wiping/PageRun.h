#pragma once

// The wiping page's file run as a user starts it, for the benchmarks that time it: the page's
// message boxes answered, the run timed from the Start button to the end message.

#include "wiping/QWiping.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

namespace pagerun {

// Answers the page's message boxes as a user would: Yes where there is one, else OK.
inline void answerBoxes(QTimer &timer)
{
    timer.setInterval(1);
    QObject::connect(&timer, &QTimer::timeout, [] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        QAbstractButton *button = box->button(QMessageBox::Yes);
        if (!button)
            button = box->button(QMessageBox::Ok);
        if (button)
            button->click();
    });
    timer.start();
}

// The page's file run over one folder, from the Start button to the end message; leftovers
// says whether the folder is still there or the run did not end as wiped.
inline double timePageFolder(QWidget *window, const QString &macFolder, bool *leftovers, const QString &hostFolder)
{
    QWiping page(window);
    page.FileRadioButton->setEnabled(true);
    page.FileRadioButton->click();
    page.AddChosenItems({macFolder});
    QTimer answers;
    answerBoxes(answers);
    QElapsedTimer timer;
    timer.start();
    page.StartWipingButton->click();
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    *leftovers = QFileInfo::exists(hostFolder) || page.LastEndMessage != QLatin1String("\nSuccessfully wiped");
    return seconds;
}

} // namespace pagerun
