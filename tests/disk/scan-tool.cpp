// norquil-scan: runs the disk scan on the machine at NORQUIL_ROOT (or the root given as the
// first argument) and prints the lists one record a line, so that a scan can be compared with
// the disk tools' own view of the same machine. A test tool, not part of the product.

#include "disk/DiskRecords.h"
#include "disk/DiskScanLock.h"
#include "disk/GetVolume.h"
#include "disk/TextFields.h"
#include "disk/WholeDisks.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc > 1)
        qputenv("NORQUIL_ROOT", argv[1]);
    QCoreApplication app(argc, argv);
    {
        QWriteLocker scanning(&DiskListLock());
        EnumerateWholeDisks();
        GetVol volumes;
        volumes.GetVolumes();
    }
    std::printf("\n");
    for (const DriveItem *d = DriveItemList.head; d; d = d->next) {
        const QString name = Text16(d->displayName, 128);
        std::printf("item=%u parent=%u name=\"%s\" nameBytes=%u device=%s media=\"%s\" bsd=%s "
                    "start=%llu count=%llu volumeStart=%llu size=%llu sizeText=\"%s\" blockSize=%u "
                    "mediaKind=%u fsKind=%u fsName=\"%s\" scheme=%u startup=%u free=%u ipod=%u\n",
                    d->itemNumber, d->parentNumber, name.toUtf8().constData(), d->displayNameBytes,
                    d->devicePath, d->mediaName, d->bsdName, (unsigned long long)d->startSector,
                    (unsigned long long)d->sectorCount, (unsigned long long)d->volumeStart, (unsigned long long)d->sizeBytes,
                    d->sizeText, d->blockSize, d->mediaKind, d->fsKind, d->fsName, d->scheme,
                    d->isStartupVolume, d->isFreeSpace, d->isIpod);
    }
    for (const VolumeNameEntry *v = VolumeNameList; v; v = v->next)
        std::printf("volume bsd=%s name=\"%s\"\n", v->bsdName, Text16(v->volumeName, 128).toUtf8().constData());
    std::printf("SectorSize=%u HostIsPowerPC=%u\n", SectorSize, HostIsPowerPC);
    return 0;
}
