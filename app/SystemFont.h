#pragma once

// The forms give their fonts in Mac points, one pixel each (72 dots per inch): called before the
// application object is made, it sets that resolution unless QT_FONT_DPI says otherwise.
void UseFormResolution();

// The forms are laid out for the Mac's system font; where it is missing, a face of similar width
// stands in. Called once the application object exists.
void UseSystemFont();
