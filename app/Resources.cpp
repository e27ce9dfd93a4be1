/*
 * Registers the compiled-in pictures once per process and scales the logo into a label.
 */
#include "app/Resources.h"

#include <QLabel>
#include <QPixmap>
#include <QtGlobal>

// Outside any namespace: Q_INIT_RESOURCE declares the registration function it calls.
static bool registerAllResources()
{
    Q_INIT_RESOURCE(shell);
    Q_INIT_RESOURCE(agent);
    Q_INIT_RESOURCE(bootable);
    Q_INIT_RESOURCE(drivewipe);
    Q_INIT_RESOURCE(traces);
    Q_INIT_RESOURCE(update);
    return true;
}

void InitResources()
{
    // The initializer of a local static runs on the first call only.
    static const bool registered = registerAllResources();
    Q_UNUSED(registered);
}

void ShowWholeLogo(QLabel *label)
{
    InitResources();
    // A 100 by 40 label leaves the picture at most 96 by 36.
    const QSize room = label->size() - QSize(4, 4);
    label->setPixmap(QPixmap(QStringLiteral(":/images/img_Wipe.png")).scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    label->setAlignment(Qt::AlignCenter);
}
