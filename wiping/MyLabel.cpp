#include "wiping/MyLabel.h"

#include <QMouseEvent>

MyLabel::MyLabel(const QString &text, QWidget *parent)
    : QLabel(parent)
{
    Q_UNUSED(text);
    connect(this, &MyLabel::clicked, this, &MyLabel::slotClicked);
}

void MyLabel::mousePressEvent(QMouseEvent *event)
{
    // Neither the base handler nor ignore(): the press stays with the label.
    Q_UNUSED(event);
    emit clicked();
}

void MyLabel::slotClicked()
{
    setFocus(Qt::OtherFocusReason);
}
