#pragma once

#include <QProxyStyle>

// The compact look of progress bars, check boxes, scroll bars and headers, and the focus ring of
// push buttons reached by the keyboard. Each widget that uses it gets an instance of its own; the
// style shrinks the very widget it draws or measures.
class MacStyle : public QProxyStyle
{
    Q_OBJECT

public:
    MacStyle();

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption *option = nullptr,
                    const QWidget *widget = nullptr) const override;
};
