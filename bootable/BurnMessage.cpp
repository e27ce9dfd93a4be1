/*
 * Fills the burn prompt from its generated form; callers drive the widgets.
 */
#include "bootable/BurnMessage.h"

BurnMessage::BurnMessage(QWidget *parent)
    : QDialog(parent)
{
    setupUi(this);
}
