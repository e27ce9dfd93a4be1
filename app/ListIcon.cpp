/*
 * Loads one picture as both modes of an icon.
 */
#include "app/ListIcon.h"

#include <QPixmap>

QIcon ListIcon(const QString &picture)
{
    // A picture that fails to load yields a null icon.
    const QPixmap pixmap(picture);
    QIcon icon;
    icon.addPixmap(pixmap, QIcon::Normal);
    icon.addPixmap(pixmap, QIcon::Selected);
    return icon;
}
