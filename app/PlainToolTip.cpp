#include "app/PlainToolTip.h"

QString PlainToolTip(const QString &text)
{
    // Qt reads a tooltip as rich text when it looks like markup; escaped text inside a
    // paragraph that keeps blanks is shown as written, whatever it holds.
    return QStringLiteral("<p style=\"white-space:pre\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}
