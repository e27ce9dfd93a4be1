// norquil-agent-demo: the agent's progress window and its status-bar icon as the agent makes them
// for a scheduled wipe, saved as one picture: a status-bar strip holding the icon at the size a
// status bar draws it, above the window. A demo tool for scripts/run, not part of the product
// (a private X server has no status bar to show the icon in). With a second picture it also draws
// the Finder service's notice that none of the chosen items can be wiped, with two items listed.
//   norquil-agent-demo PICTURE.png [NOTICE.png]

#include "agent/ProgressInfo.h"
#include "app/SystemFont.h"
#include "service/ServiceDialogs.h"

#include <QApplication>
#include <QPainter>
#include <QSystemTrayIcon>
#include <QTest>

#include <cstdio>

int main(int argc, char **argv)
{
    // As the agent starts: the forms' resolution and font.
    UseFormResolution();
    QApplication app(argc, argv);
    UseSystemFont();
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: norquil-agent-demo PICTURE.png [NOTICE.png]\n");
        return 2;
    }
    if (argc == 3) {
        QNotValidItemsDialog notice;
        notice.ShowItems({{QStringLiteral("/Users/Shared/Printer Setup"), QStringLiteral("owned by another user")},
                          {QStringLiteral("/Volumes/Backup"), QStringLiteral("a volume")}});
        notice.show();
        if (!QTest::qWaitForWindowExposed(&notice, 60000) || !notice.grab().save(QString::fromLocal8Bit(argv[2]), "PNG"))
            return 1;
    }
    agent::ProgressInfo window;
    if (!QTest::qWaitForWindowExposed(&window, 60000))
        return 1;
    const QIcon icon = window.trayIcon->icon();
    if (icon.isNull()) {
        std::fprintf(stderr, "the status-bar icon has no picture\n");
        return 1;
    }
    const QPixmap shot = window.grab();
    const int bar = 26;
    QPixmap picture(qMax(shot.width(), 320), shot.height() + bar + 8);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.fillRect(QRect(0, 0, picture.width(), bar), QColor(236, 236, 236));
    painter.setPen(QColor(180, 180, 180));
    painter.drawLine(0, bar - 1, picture.width(), bar - 1);
    icon.paint(&painter, QRect(picture.width() - 4 - 22, 2, 22, 22));
    painter.drawPixmap(0, bar + 8, shot);
    painter.end();
    return picture.save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 1;
}
