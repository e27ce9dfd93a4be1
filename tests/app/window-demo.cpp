// norquil-window-demo: shows one window of the program on the machine at NORQUIL_ROOT, drawn as
// the program draws it, and saves a picture of it. A demo tool for scripts/run, not part of the
// product: it only reads the machine.
//   norquil-window-demo agreement|start|about PICTURE.png
//   norquil-window-demo browsers|messengers|recent PICTURE.png   the File Wipe page with that trace tree,
//                                                                 and the whole tree (PICTURE-tree.png)
//   norquil-window-demo drives|warning|ssd PICTURE.png           the Drive Wipe page, its confirmation,
//                                                                 its solid-state question

#include "app/AboutDlg.h"
#include "app/QLicenseAgreement.h"
#include "app/QWipeDlg.h"
#include "app/StartUp.h"
#include "app/StartupPaths.h"
#include "drivewipe/QMessageDialog.h"
#include "drivewipe/QNorquilDriveWipe.h"
#include "drivewipe/QSSDMessage.h"
#include "wiping/QWiping.h"

#include <QApplication>
#include <QRadioButton>
#include <QTest>
#include <QHeaderView>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <cstdio>
#include <memory>

int main(int argc, char **argv)
{
    UseFormResolution();
    QApplication app(argc, argv);
    InitShellResources();
    UseSystemFont();
    const QString which = argc == 3 ? QString::fromLocal8Bit(argv[1]) : QString();
    // Built beside the program, not in a bundle: the resources come from the source's bundle/.
    ComputeResourcePaths(QApplication::applicationDirPath());

    std::unique_ptr<QWidget> window;
    bool treeMode = false;
    if (which == QLatin1String("agreement")) {
        window = std::make_unique<QLicenseAgreement>(nullptr);
    } else if (which == QLatin1String("about")) {
        window = std::make_unique<AboutDlg>(nullptr);
    } else if (which == QLatin1String("start")) {
        auto main = std::make_unique<QWipeDlg>(nullptr);
        main->FinishSetup();
        window = std::move(main);
    } else if (which == QLatin1String("browsers") || which == QLatin1String("messengers") || which == QLatin1String("recent")) {
        auto page = std::make_unique<QWiping>(nullptr);
        // As the main window opens the page.
        page->PrepareFreeSpaceMode();
        page->LoadDisks();
        QRadioButton *mode = which == QLatin1String("browsers") ? page->InternetActRadioButton
            : which == QLatin1String("messengers")              ? page->InstantMessagingRadioButton
                                                                : page->RecentFileHistoryRadioButton;
        page->show();
        // The modes are offered once the volumes are read.
        if (!QTest::qWaitFor([mode] { return mode->isEnabled(); }, 60000)) {
            std::fprintf(stderr, "the volume scan did not finish\n");
            return 1;
        }
        mode->click();
        for (QTreeWidget *tree : page->findChildren<QTreeWidget *>())
            tree->expandAll();
        window = std::move(page);
        treeMode = true;
    } else if (which == QLatin1String("drives")) {
        auto page = std::make_unique<QNorquilDriveWipe>(nullptr);
        page->Init();
        QNorquilDriveWipe *shown = page.get();
        window = std::move(page);
        window->show();
        if (!QTest::qWaitFor([shown] { return shown->treeWidgetDrive->isVisible(); }, 60000)) {
            std::fprintf(stderr, "the disk scan did not finish\n");
            return 1;
        }
    } else if (which == QLatin1String("warning")) {
        window = std::make_unique<QMessageDialog>(nullptr);
    } else if (which == QLatin1String("ssd")) {
        window = std::make_unique<QSSDMessage>(nullptr);
    } else {
        std::fprintf(stderr, "usage: norquil-window-demo agreement|start|about|browsers|messengers|recent|drives|warning|ssd PICTURE.png\n");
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
    // The shown tree once more, tall enough for every row: PICTURE-tree.png.
    if (treeMode) {
        for (QTreeWidget *tree : window->findChildren<QTreeWidget *>()) {
            if (!tree->isVisible())
                continue;
            int height = tree->header()->isHidden() ? 0 : tree->header()->height();
            for (QTreeWidgetItemIterator it(tree); *it; ++it)
                height += tree->visualItemRect(*it).height();
            tree->resize(tree->width(), height + 2 * tree->frameWidth() + 8);
            QString whole = picture;
            whole.insert(whole.endsWith(QLatin1String(".png")) ? whole.size() - 4 : whole.size(), QLatin1String("-tree"));
            if (!tree->grab().save(whole, "PNG")) {
                std::fprintf(stderr, "cannot save %s\n", qPrintable(whole));
                return 1;
            }
        }
    }
    return 0;
}
