#pragma once

#include "engine/FolderWalk.h"

#include <QObject>
#include <QString>

#include <cstdint>

class MediumWriter;

// Overwrites one file with the passes of the current method, then truncates and removes it.
// Runs on the user-interface thread and lets events through between the 1 MiB pieces of its
// fixed-byte passes, so that a stop request (StopRequested) can arrive.
class QNorquilWipe : public QObject
{
    Q_OBJECT

public:
    QNorquilWipe();
    ~QNorquilWipe() override;

    // Wipes and removes what is at path (a path of this Mac): a file is overwritten and removed,
    // a link removed as a link, a folder walked (FolderWalk) with every entry wiped and each folder
    // removed once empty. True only when everything was overwritten and nothing is left; false
    // when nothing exists at the path, something could not be opened, written or removed, a file
    // had other hard links (its name is removed, its data not touched), or a stop cut the work
    // short. The reason is in errorString().
    bool WipeFile(const QString &path);
    // Wipes one entry handed over by a FolderWalk (never a folder), with the same outcome.
    bool WipeEntry(const FolderWalk::Entry &entry);
    QString errorString() const { return error; }

signals:
    void ProgressMaximumValue(qint64 maximum);
    void SetProgressValue(QString text, unsigned long amount);

private:
    bool WriteFixedPass(MediumWriter &writer, uint8_t byte, int pass);
    bool WritePatternPass(MediumWriter &writer, int pass);
    bool WriteRandomPass(MediumWriter &writer, int pass);
    bool WriteTripletPass(MediumWriter &writer, uint8_t a, uint8_t b, uint8_t c, int pass);

    enum class Fill { Byte, Triplet, RandomPieces };
    bool writePass(MediumWriter &writer, Fill fill, const uint8_t pattern[3], bool letEventsThrough, int pass);
    bool removeWithTool(int folder, const QByteArray &name, const QByteArray &hostPath);
    void setError(const QString &what, int errnum);

    QString path;
    QString error;
};
