#include "MyFrame.h"

#include "app/Resources.h"

#include "app/MacStyle.h"

#include <QColor>
#include <QPalette>

MyFrame::MyFrame(QWidget *parent)
    : QWidget(parent)
{
    InitResources();
    setupUi(this);

    stopButton->setStyleSheet(QStringLiteral(
        "QPushButton:enabled {border-image: url(:/images/img_Stop.png);}"
        "QPushButton:pressed { border-image: url(:/images/img_StopPressed.png);}"
        "QPushButton:disabled { border-image: url(:/images/img_StopDisable.png);}"));
    startButton->setStyleSheet(QStringLiteral(
        "QPushButton:enabled {border-image: url(:/images/img_Start.png);}"
        "QPushButton:pressed { border-image: url(:/images/img_StartPressed.png);}"));
    pauseButton->setStyleSheet(QStringLiteral(
        "QPushButton:enabled {border-image: url(:/images/img_Pause.png);}"
        "QPushButton:pressed { border-image: url(:/images/img_Pause.png);}"));

    // Each widget gets a style of its own: the style resizes the very widget it draws. The row
    // owns both, and they go with it.
    auto *barStyle = new MacStyle;
    barStyle->setParent(this);
    myProgressBar->setStyle(barStyle);
    // The row lives in the page's list, whose selection colour is its background grey; the bar
    // keeps a fill of its own, so that its progress can be read.
    QPalette barPalette = myProgressBar->palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        barPalette.setColor(group, QPalette::Highlight, QColor(56, 117, 215));
        barPalette.setColor(group, QPalette::HighlightedText, Qt::white);
    }
    myProgressBar->setPalette(barPalette);
    auto *rowStyle = new MacStyle;
    rowStyle->setParent(this);
    setStyle(rowStyle);

    myLabelLine->setPixmap(QPixmap(QStringLiteral(":/images/img_Line.png")));

    connect(stopButton, &QPushButton::clicked, this, &MyFrame::OnStop);
    connect(startButton, &QPushButton::clicked, this, &MyFrame::OnPlayPause);
    connect(pauseButton, &QPushButton::clicked, this, &MyFrame::OnPlayPause);
}

void MyFrame::OnStop()
{
    emit StopThread(id);
}

void MyFrame::OnPlayPause()
{
    emit PlayPauseThread(id);
}
