#include "mainwindow/StartUp.h"

#include "app/SystemFont.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // The same resolution as the forms' keeps every text within the place its form gives it.
    UseFormResolution();
    QApplication app(argc, argv);
    return RunNorquilWipe(app);
}
