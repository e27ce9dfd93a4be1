#pragma once

#include <QString>

// A tooltip that shows the text as the characters it is: a name or a path that holds markup
// is never read as rich text. Line breaks and runs of blanks are kept.
QString PlainToolTip(const QString &text);
