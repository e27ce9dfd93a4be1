#pragma once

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

    // Wipes and removes the file at path (a path of this Mac). True when nothing is left at the
    // path and, for a file, every pass reached the medium; false when the file could not be
    // opened, written or removed, or a stop cut the passes short. The reason is in errorString().
    bool WipeFile(const QString &path);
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
    bool removeWithTool(const QByteArray &hostPath, const char *option);
    void setError(const QString &what, int errnum);

    QString path;
    QString error;
};
