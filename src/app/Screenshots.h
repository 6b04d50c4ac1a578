#pragma once
#include <QString>

namespace mirelo {

class TMainForm;

// Walks the main windows once and writes a PNG of each into `dir` (named
// PREFIX-main.png, -html.png, -view.png, -source.png, -account.png, -about.png),
// then exits the program. Used by bench/screens.sh under a virtual display: the
// pictures come from the screen, so the HTML view shows as drawn.
void StartScreenshots(TMainForm* form, const QString& dir, const QString& prefix);

} // namespace mirelo
