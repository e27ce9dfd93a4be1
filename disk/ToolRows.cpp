/*
 * Reads a row's number with one static pattern, built on first use and kept.
 */
#include "disk/ToolRows.h"

#include <QRegularExpression>

QString ToolRowNumber(const QString &line)
{
    static const QRegularExpression row(QStringLiteral("^\\s*\\*?(\\d+):"));
    const QRegularExpressionMatch match = row.match(line);
    return match.hasMatch() ? match.captured(1) : QString();
}
