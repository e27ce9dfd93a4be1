// norquil-window-demo: shows one window of the program on the machine at NORQUIL_ROOT, drawn as
// the program draws it, and saves a picture of it. A demo tool for scripts/run, not part of the
// product: it only reads the machine.
//   norquil-window-demo agreement|start|about PICTURE.png

#include "app/AboutDlg.h"
#include "app/QLicenseAgreement.h"
#include "app/QWipeDlg.h"
#include "app/Resources.h"
#include "app/StartUp.h"
#include "app/StartupPaths.h"

#include <QApplication>
#include <QTest>

#include <cstdio>
#include <memory>

int main(int argc, char **argv)
{
    UseFormResolution();
    QApplication app(argc, argv);
    InitResources();
    UseSystemFont();
    const QString which = argc == 3 ? QString::fromLocal8Bit(argv[1]) : QString();
    // Built beside the program, not in a bundle: the resources come from the source's bundle/.
    ComputeResourcePaths(QApplication::applicationDirPath());

    std::unique_ptr<QWidget> window;
    if (which == QLatin1String("agreement")) {
        window = std::make_unique<QLicenseAgreement>(nullptr);
    } else if (which == QLatin1String("about")) {
        window = std::make_unique<AboutDlg>(nullptr);
    } else if (which == QLatin1String("start")) {
        auto main = std::make_unique<QWipeDlg>(nullptr);
        main->FinishSetup();
        window = std::move(main);
    } else {
        std::fprintf(stderr, "usage: norquil-window-demo agreement|start|about PICTURE.png\n");
        return 2;
    }
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get(), 60000)) {
        std::fprintf(stderr, "the window was not shown\n");
        return 1;
    }
    const QString picture = QString::fromLocal8Bit(argv[2]);
    if (!window->grab().save(picture, "PNG")) {
        std::fprintf(stderr, "cannot save %s\n", argv[2]);
        return 1;
    }
    return 0;
}
