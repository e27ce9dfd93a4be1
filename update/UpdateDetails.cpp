/*
 * Puts the version line into a text box and deletes the local version file.
 */
#include "update/UpdateDetails.h"

#include "platform/SystemRoot.h"
#include "update/QCheckUpdate.h"

#include <QFile>
#include <QTextCursor>
#include <QTextEdit>

void AppendUpdateDetails(QTextEdit *textEdit)
{
    const QString details = QStringLiteral("New version details: \n") + QStringLiteral("Update: Norquil Wipe ")
        + ReadVersionFileLine() + QStringLiteral("\n");
    // insertPlainText writes at the cursor and replaces a selection, so moving to the end first
    // keeps the existing text.
    textEdit->moveCursor(QTextCursor::End);
    textEdit->insertPlainText(details);
}

void RemoveVersionFile()
{
    const QString path = platform::hostPath(QString::fromLatin1(VersionFilePath));
    if (QFile::exists(path))
        QFile::remove(path);
}
