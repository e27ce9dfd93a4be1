#pragma once

class QTextEdit;

// Appends the details of the offered version to an update dialog's text box, as plain text: the
// version line comes from the server.
void AppendUpdateDetails(QTextEdit *textEdit);

// Removes the local version file when it exists.
void RemoveVersionFile();
