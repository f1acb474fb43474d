// List rows as tall as their font's letters: accented capitals and
// descenders are drawn whole.
#pragma once

class QAbstractItemView;
class QFont;

namespace plinkard {

// The height a row of text in font needs so that no letter is clipped: the
// font's line, grown by as much as the tallest accented capitals ("ÉÅÇ")
// reach above its ascent or the deepest descenders ("gjpqy", the cedilla)
// below its descent, on both sides since the line is centred in the row,
// and a pixel of room above and below.
int WholeLettersRowHeight(const QFont& font);

// Gives view's rows at least that height, in the font each row is drawn in.
void ShowWholeLetters(QAbstractItemView* view);

} // namespace plinkard
