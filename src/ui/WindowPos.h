#pragma once
#include <QString>

class QHeaderView;
class QWidget;

namespace mirelo {

class IniFile;

// A window's place in a config section: "Top", "Left", "Width", "Height" and "Maxi".
// A maximised window writes only "Maxi" = 1, so its normal bounds stay as they were.
void LoadWindowBounds(const IniFile& config, const QString& section, QWidget* window);
void SaveWindowBounds(IniFile& config, const QString& section, const QWidget* window);
// The widths of the first `count` columns as "ColWidth0" ...
void LoadColumnWidths(const IniFile& config, const QString& section, QHeaderView* header, int count);
void SaveColumnWidths(IniFile& config, const QString& section, const QHeaderView* header, int count);

} // namespace mirelo
