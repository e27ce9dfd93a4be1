#pragma once

#include <QString>

// A name or a path as a report line, a message or a log shows it: always one line. Every
// character that a text view, the saved report or a terminal could take for a line or paragraph
// break or for a control is shown escaped, in plain ASCII: "\n", "\r", "\t", "\v" and "\f" for
// their characters, "\xHH" for the other C0 and C1 controls, DEL and ESC among them (U+0085 is
// "\x85"), "\uHHHH" or "\UHHHHHHHH" for the line and paragraph separators U+2028 and U+2029, for
// the direction controls (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069), which
// would turn the rest of a line around, and for the noncharacters (U+FDD0 to U+FDEF, U+FFFE,
// U+FFFF and their kin in every plane), which the text views use as block and frame marks.
// Everything else, a backslash too, is kept as it is, so a plain name reads unchanged.
QString ShownName(const QString &name);
