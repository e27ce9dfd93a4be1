#include "app/LogDlg.h"

#include <QFile>
#include <QKeyEvent>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

LogDlg *LogWindow = nullptr;

LogDlg::LogDlg(QWidget *parent)
    : QDialog(parent)
{
    setupUi(this);
}

bool LogDlg::SaveLogFile(const QString &fileName) const
{
    // Latin-1 by hand: every character outside it becomes '?', as an 8-bit text codec writes it.
    const QString text = textEdit_Log->toPlainText();
    QByteArray bytes;
    bytes.reserve(text.size());
    for (const QChar c : text)
        bytes.append(c.unicode() <= 0xFF ? char(c.unicode()) : '?');

    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(bytes) == bytes.size() && file.flush();
}

void LogDlg::ClearLog()
{
    textEdit_Log->clear();
}

void LogDlg::keyPressEvent(QKeyEvent *event)
{
    // No key closes the window: Escape is handed on, everything else is swallowed.
    if (event->key() == Qt::Key_Escape)
        event->ignore();
    else
        event->accept();
}

namespace {

// Appends text as a new paragraph at the end of the log in the given format, as plain text:
// a name in a report line is never taken for markup.
void appendParagraph(QTextEdit *edit, const QString &text, int pointSize, QFont::Weight weight)
{
    QTextCharFormat format;
    format.setFontPointSize(pointSize);
    format.setFontWeight(weight);
    edit->setCurrentCharFormat(format);

    QTextCursor cursor(edit->document());
    cursor.movePosition(QTextCursor::End);
    if (!edit->document()->isEmpty())
        cursor.insertBlock(cursor.blockFormat(), format);
    cursor.insertText(text, format);
}

} // namespace

void AppendReportBlock(const QString &header, const QStringList &strings)
{
    if (!LogWindow)
        return;
    QTextEdit *edit = LogWindow->textEdit_Log;
    appendParagraph(edit, header, 12, QFont::Bold);
    QString body;
    for (const QString &s : strings)
        body += s + QLatin1Char('\n');
    appendParagraph(edit, body, 11, QFont::Normal);
}
