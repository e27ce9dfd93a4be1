#pragma once

class QTreeWidget;

// Space on the focused list ticks or unticks the check box in `checkColumn` of the current row,
// whatever column the current cell is in: the arrow keys move the current cell within one
// column, from where the view's own Space reaches no check box of another column. The box
// changes as a click changes it (setCheckState), so that the list's itemChanged handler takes
// it as it takes a click. Space with a modifier, and a row without that check box, keep the
// view's own meaning.
void SpaceTicksRow(QTreeWidget *list, int checkColumn);
