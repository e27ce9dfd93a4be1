#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>
#include <QString>
#include <QTemporaryDir>

// A machine root of a test's own: a temporary folder that stands for the Mac's "/", with the
// usual folders made and NORQUIL_ROOT pointing at it for as long as the object lives.
class TestRoot
{
public:
    explicit TestRoot(const QJsonObject &machine = defaultMachine());
    ~TestRoot();

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    // Host path of a Mac path inside this root.
    QString host(const QString &macPath) const { return m_dir.path() + macPath; }
    void writeMachine(const QJsonObject &machine) const;
    // The lines of .macsim/calls.log, in order.
    QStringList calls() const;
    void clearCalls() const;

    static QJsonObject defaultMachine();

private:
    QTemporaryDir m_dir;
    QByteArray m_previousRoot;
    bool m_hadRoot = false;
};
