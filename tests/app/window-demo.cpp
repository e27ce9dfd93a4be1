// norquil-window-demo: shows one window of the program on the machine at NORQUIL_ROOT, drawn as
// the program draws it, and saves a picture of it. A demo tool for scripts/run, not part of the
// product: it only reads the machine, but for "bootable", which writes a disc image into it.
//   norquil-window-demo agreement|start|about|filewipe PICTURE.png
//   norquil-window-demo browsers|messengers|recent PICTURE.png   the File Wipe page with that trace tree,
//                                                                 and the whole tree (PICTURE-tree.png)
//   norquil-window-demo drives|warning|ssd PICTURE.png           the Drive Wipe page, its confirmation,
//                                                                 its solid-state question
//   norquil-window-demo logsave|openpanel|opendir PICTURE.png  the Log Report's save dialog, the open
//                                                                 panel, the bootable page's Open Directory
//   norquil-window-demo bootable PICTURE.png FOLDER
//   norquil-window-demo bootable|offer PICTURE.png              the bootable page as it opens, and the
//                                                                 drive-wipe page's offer of a bootable disc
// "filewipe" is the main window after Continue on File Wipe, with its menu bar. "bootable" builds
// a disc image into the Mac folder FOLDER from the bootable page, as its Create Image button
// does, and saves PICTURE-during.png while the build runs and PICTURE.png once it has ended.

#include "ModalAnswer.h"

#include "app/MacFileDialog.h"
#include "app/OpenPanel.h"
#include "mainwindow/AboutDlg.h"
#include "mainwindow/QLicenseAgreement.h"
#include "mainwindow/QWipeDlg.h"
#include "app/Resources.h"
#include "app/SystemFont.h"
#include "app/StartupPaths.h"
#include "bootable/QCreateBootable.h"
#include "drivewipe/QCreateBootableAccept.h"
#include "drivewipe/QMessageDialog.h"
#include "drivewipe/QNorquilDriveWipe.h"
#include "drivewipe/QSSDMessage.h"
#include "platform/SystemRoot.h"
#include "wiping/QWiping.h"

#include <QApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QRadioButton>
#include <QTest>
#include <QHeaderView>
#include <QTreeView>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

bool save(QWidget *window, const QString &picture)
{
    if (window->grab().save(picture, "PNG"))
        return true;
    std::fprintf(stderr, "cannot save %s\n", qPrintable(picture));
    return false;
}

// The bootable page as the drive-wipe page shows it, building into `folder`: a picture while the
// build runs (its progress text changed at least twice) and one after it has ended.
int buildDisc(const QString &picture, const QString &folder)
{
    QCreateBootable page(nullptr);
    page.show();
    if (!QTest::qWaitForWindowExposed(&page, 60000))
        return 1;
    ModalAnswer chooseFolder([&](QWidget *modal) {
        auto *dialog = qobject_cast<MacFileDialog *>(modal);
        if (!dialog)
            return;
        dialog->setLookIn(folder);
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    });
    int texts = 0;
    QObject::connect(&page.Builder(), &ThreadBootableTool::CopyInfo, &page, [&] { ++texts; });
    const auto ended = [&] { return page.CloseButton->isVisible() && !page.StopButton->isVisible(); };
    QTest::mouseClick(page.StartButton, Qt::LeftButton);
    QString during = picture;
    during.replace(QLatin1String(".png"), QLatin1String("-during.png"));
    if (!QTest::qWaitFor([&] { return texts >= 2 || (texts > 0 && ended()); }, 120000) || !save(&page, during))
        return 1;
    if (!QTest::qWaitFor(ended, 600000)) {
        std::fprintf(stderr, "the build did not end\n");
        return 1;
    }
    QTest::qWait(200);
    std::printf("%s\n", qPrintable(page.ProgressLabel->text()));
    return save(&page, picture) ? (page.BurnBtn->isVisible() ? 0 : 1) : 1;
}

// Opens a dialog of the Mac the way the program does, takes its picture once its folders are
// read, and cancels it.
int pictureOfDialog(const std::function<void()> &open, const QString &picture)
{
    bool saved = false;
    ModalAnswer answer([&](QWidget *modal) {
        if (auto *dialog = qobject_cast<MacFileDialog *>(modal)) {
            QTreeView *view = dialog->view();
            if (!QTest::qWaitFor([view] { return view->model()->rowCount(view->rootIndex()) > 2; }, 60000))
                std::fprintf(stderr, "the folders were not read\n");
            QTest::qWait(500);
            saved = save(dialog, picture);
        } else {
            std::fprintf(stderr, "not a dialog of the Mac: %s\n", modal->metaObject()->className());
        }
        qobject_cast<QDialog *>(modal)->reject();
    });
    open();
    return saved && answer.answered() ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    UseFormResolution();
    QApplication app(argc, argv);
    InitResources();
    UseSystemFont();
    const QString which = argc >= 3 ? QString::fromLocal8Bit(argv[1]) : QString();
    // Built beside the program, not in a bundle: the resources are read from the source's
    // bundle/, but the two property lists that a window may write (the start page's Continue
    // saves the preferences) are copies in a folder of the demo's own: the checkout is never
    // written.
    ComputeResourcePaths(QApplication::applicationDirPath());
    QTemporaryDir writable;
    if (!writable.isValid()) {
        std::fprintf(stderr, "no temporary folder for the preferences\n");
        return 1;
    }
    for (QString *plist : {&PreferencesPlistPath, &LinkPlistPath}) {
        const QString copy = writable.filePath(QFileInfo(*plist).fileName());
        if (QFile::exists(*plist) && !QFile::copy(*plist, copy)) {
            std::fprintf(stderr, "cannot copy %s\n", qPrintable(*plist));
            return 1;
        }
        QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        *plist = copy;
    }

    std::unique_ptr<QWidget> window;
    bool treeMode = false;
    if (which == QLatin1String("agreement")) {
        window = std::make_unique<QLicenseAgreement>(nullptr);
    } else if (which == QLatin1String("about")) {
        window = std::make_unique<AboutDlg>(nullptr);
    } else if (which == QLatin1String("start") || which == QLatin1String("filewipe")) {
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
    } else if (which == QLatin1String("logsave")) {
        QWipeDlg main(nullptr);
        main.FinishSetup();
        main.show();
        main.OnLogReport();
        return pictureOfDialog([&main] { main.SaveLogs(); }, QString::fromLocal8Bit(argv[2]));
    } else if (which == QLatin1String("openpanel")) {
        return pictureOfDialog([] { ShowOpenPanel(); }, QString::fromLocal8Bit(argv[2]));
    } else if (which == QLatin1String("opendir")) {
        QCreateBootable page(nullptr);
        page.show();
        return pictureOfDialog([&page] { page.StartButton->click(); }, QString::fromLocal8Bit(argv[2]));
    } else if (which == QLatin1String("bootable") && argc == 4) {
        return buildDisc(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    } else if (which == QLatin1String("bootable")) {
        window = std::make_unique<QCreateBootable>(nullptr);
    } else if (which == QLatin1String("offer")) {
        window = std::make_unique<QCreateBootableAccept>(nullptr);
    } else {
        std::fprintf(stderr, "usage: norquil-window-demo agreement|start|about|filewipe|browsers|messengers|recent|drives|warning|ssd|logsave|openpanel|opendir|bootable|offer PICTURE.png\n"
                             "       norquil-window-demo bootable PICTURE.png FOLDER\n");
        return 2;
    }
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get(), 60000)) {
        std::fprintf(stderr, "the window was not shown\n");
        return 1;
    }
    if (which == QLatin1String("filewipe")) {
        auto *main = static_cast<QWipeDlg *>(window.get());
        main->FileWipeRadioButton->setChecked(true);
        QTest::mouseClick(main->NextButton, Qt::LeftButton);
        if (!QTest::qWaitFor([] { return WipingPage && WipingPage->isVisible() && WipingPage->FileRadioButton->isEnabled(); }, 60000)) {
            std::fprintf(stderr, "the File Wipe page was not shown\n");
            return 1;
        }
        WipingPage->FileRadioButton->click();
        QTest::qWait(300);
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
