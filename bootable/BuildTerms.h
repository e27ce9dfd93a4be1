#pragma once

#include <QString>
#include <QStringList>

// The terms a step's argument templates name (BuildStep.h), formed at the moment of use.
struct BuildTerms
{
    QString image;        // the image file (Mac path)
    QString volumeName;   // the volume name; replaced by the mounted name after the attach
    QString version;      // "10.4" ... "10.7": names the reserved items folder
    QString appDir;       // the program's executable folder (inner bundle's Contents/MacOS)

    QString mountPoint() const { return QStringLiteral("/Volumes/") + volumeName; }
    QString proddbFolder() const;
    QString reservedFolder() const { return proddbFolder() + QLatin1Char('/') + version; }
    QString outerBundle() const;
    QString outerBundleName() const;

    QString expand(const QString &argument) const;
    QStringList expand(const QStringList &arguments) const;
};

// The program's executable folder: NORQUIL_APP_DIR when set (tests and the demo run the program
// outside its bundle), else the application's own folder.
QString ProgramAppDir();
