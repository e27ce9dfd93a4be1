#include "disk/ScanMessages.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>

#include <cstdio>

void PostSizeMissingMessage()
{
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app) {
        // Without a user interface (tools, the agent's scans) the message goes to the error stream.
        std::fputs("Size Missing: kIOMediaSizeKey property missing\n", stderr);
        return;
    }
    // Queued to the application object, which lives on the user-interface thread.
    QMetaObject::invokeMethod(app, [] {
        QMessageBox::information(nullptr, QStringLiteral("Size Missing"),
                                 QStringLiteral("kIOMediaSizeKey property missing"), QMessageBox::Ok);
    }, Qt::QueuedConnection);
}
