#include "app/SystemFont.h"

#include <QApplication>
#include <QFont>

void UseFormResolution()
{
    if (!qEnvironmentVariableIsSet("QT_FONT_DPI"))
        qputenv("QT_FONT_DPI", "72");
}

// Lucida Grande; where it is missing, a narrow face of similar width stands in.
void UseSystemFont()
{
    const QString system = QStringLiteral("Lucida Grande");
    QFont::insertSubstitutions(system, {QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("Liberation Sans Narrow")});
    QFont font = QApplication::font();
    font.setFamily(system);
    QApplication::setFont(font);
}
