#include "app/StartUp.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // The forms give their fonts in Mac points, one pixel each (72 dots per inch); the same
    // resolution here keeps every text within the place its form gives it.
    if (!qEnvironmentVariableIsSet("QT_FONT_DPI"))
        qputenv("QT_FONT_DPI", "72");
    QApplication app(argc, argv);
    return RunNorquilWipe(app);
}
