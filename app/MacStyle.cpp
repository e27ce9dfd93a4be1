#include "app/MacStyle.h"

#include <QPainter>
#include <QStyleOption>
#include <QWidget>

namespace {

// The Mac's keyboard focus ring.
const QColor FocusRingColor(94, 154, 230);

// The style shrinks the widget it works on; the size attribute is all it changes.
void makeSize(const QWidget *widget, Qt::WidgetAttribute size)
{
    if (widget && !widget->testAttribute(size))
        const_cast<QWidget *>(widget)->setAttribute(size);
}

} // namespace

MacStyle::MacStyle()
    : QProxyStyle()
{
}

void MacStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                           const QWidget *widget) const
{
    if (element == CE_ProgressBar) {
        if (const auto *bar = qstyleoption_cast<const QStyleOptionProgressBar *>(option)) {
            makeSize(widget, Qt::WA_MacMiniSize);
            const QStyleOptionProgressBar copy(*bar);
            QProxyStyle::drawControl(element, &copy, painter, widget);
            return;
        }
    }
    if (element == CE_PushButton) {
        QProxyStyle::drawControl(element, option, painter, widget);
        // A button that the keyboard's focus reached shows a ring, as on a Mac, a flat one with
        // only its picture too; a click gives it none.
        const State focused = State_HasFocus | State_KeyboardFocusChange;
        if ((option->state & focused) == focused && (option->state & State_Enabled)) {
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(QPen(FocusRingColor, 2));
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(QRectF(option->rect).adjusted(1, 1, -1, -1), 4, 4);
            painter->restore();
        }
        return;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

int MacStyle::pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const
{
    switch (metric) {
    case PM_ButtonDefaultIndicator:
        return 0;
    case PM_DefaultFrameWidth:
    case PM_HeaderMargin:
        return 2;
    case PM_ComboBoxFrameWidth:
    case PM_CheckBoxLabelSpacing:
        return 8;
    case PM_IndicatorWidth:
    case PM_IndicatorHeight:
        makeSize(widget, Qt::WA_MacMiniSize);
        return 8;
    case PM_ScrollBarExtent:
        makeSize(widget, Qt::WA_MacSmallSize);
        return QProxyStyle::pixelMetric(metric, option, widget);
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}
