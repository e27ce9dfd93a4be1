#pragma once

#include <QLabel>

class QMouseEvent;

// The label that shows an item's name and path in a row of a file list. A press on it is its
// own: the tree beneath does not see it, so the press neither selects nor makes current the row.
class MyLabel : public QLabel
{
    Q_OBJECT

public:
    // The label starts without text; the caller sets it after construction.
    MyLabel(const QString &text, QWidget *parent);

signals:
    void clicked();

public slots:
    void slotClicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
};
