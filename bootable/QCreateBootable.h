#pragma once

#include <QDialog>

#include <atomic>

// Set while the bootable-disc page has work under way (just opened, building or burning).
extern std::atomic<bool> BootPageBusy;

// The bootable-disc page: builds a bootable image that carries the program and burns it to DVD.
// The drive-wipe page makes it and shows it; it stays its parent's child until the parent goes.
class QCreateBootable : public QDialog
{
    Q_OBJECT

public:
    explicit QCreateBootable(QWidget *parent = nullptr);
};
