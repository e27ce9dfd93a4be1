#pragma once

#include <QString>

// The entry number a row of the disk tools' tables starts with: "   4:" in diskutil's list and
// pdisk's dump, " 1:" or "*1:" in fdisk's table (the star marks the active entry). A type wider
// than diskutil's column may follow the colon without a blank ("   4:0FC63DAF-..."): the number
// is read all the same. Empty when the row does not start with a number and a colon.
QString ToolRowNumber(const QString &line);
