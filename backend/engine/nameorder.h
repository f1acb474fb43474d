// The order names are listed in: by their upper-case form (Unicode simple
// upper case, one code point for one), then by their own code points, so the
// order is total and stable, and names that differ only in letter case sit
// together.
#pragma once

#include <QString>
#include <QStringView>

namespace plinkard {

// Negative, zero or positive as a sorts before, with or after b.
int CompareNames(QStringView a, QStringView b);

// Each code point of text replaced by its simple upper case.
QString SimpleUpperCase(QStringView text);

// Statements on any connection the engine opened may call upper_name(text),
// the simple upper case of text as SimpleUpperCase gives it (sqlfunctions.h).
// The engine compares text by code point, so ORDER BY upper_name(x), x is the
// order of CompareNames.

} // namespace plinkard
