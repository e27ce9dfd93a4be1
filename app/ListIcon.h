#pragma once

#include <QIcon>
#include <QString>

// The icon of a list row, drawn the same whether the row is selected or not. The lists mark a
// chosen row by switching its picture (a highlighted, checked drive), not by the toolkit's tint
// of a selected icon, which would wash the picture out in the lists' grey highlight.
QIcon ListIcon(const QString &picture);
