#pragma once
#include "settings/Options.h"

#include <QColor>
#include <QFont>

class QWidget;

namespace mirelo {

// Colour numbers (0x00BBGGRR) and the options' fonts as the toolkit has them.
QColor ColorFromNumber(int number);
int ColorNumber(const QColor& color);
QFont ViewStyleFont(const ViewStyle& style);
// Background, font and font colour of the tree, the list or the text view.
void ApplyViewStyle(QWidget* widget, const ViewStyle& style);
ViewStyle ViewStyleOf(const QWidget* widget);
// The style shown by a colour and a font with its colour.
ViewStyle MakeViewStyle(const QColor& background, const QFont& font, const QColor& fontColor);
// A font whose family the font database reports as fixed pitch: the system's fixed font when it
// is one, else the first installed of a few common monospace families, else the system's.
QFont FixedPitchFont();
// The preferred text colour when it reads on the background (contrast 4.5:1,
// WCAG 2), else black or white, whichever reads better.
QColor ReadableTextOn(const QColor& background, const QColor& preferred);

} // namespace mirelo
