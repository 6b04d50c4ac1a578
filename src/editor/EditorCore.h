#pragma once
#include <QString>
#include <QStringList>

namespace mirelo {

class IniFile;

// What the editor window needs that has no window in it: page markup, table
// and colour rules, and the stored window geometry.

// The format actions' tags.
enum EditorFormat { FormatText = 0, FormatHtml = 1, FormatTextHtml = 2 };

// The page built from the text box's lines: every line followed by "<BR>",
// shown as typed (a "<" typed in the text is a "<" on the page, not markup).
QString TextLinesToHtmlPage(const QStringList& lines);

// Width choice of the table dialogs ("rgPlace").
enum class TableWidth { Auto = 0, Percent = 1, Exact = 2 };

struct TableShape {
    int rows = 2;
    int cols = 2;
    TableWidth widthKind = TableWidth::Auto;
    int percent = 100;
    int exact = 0;
    QString cellAlign = QStringLiteral("Top");
    int borderColor = 0; // 0x00BBGGRR
    int border = 1;
    int cellSpacing = 0;
    int cellPadding = 0;
};

// The markup of a new table as the new-table command builds it. Each cell holds
// a line break: an empty cell has no height to click into.
QString NewTableMarkup(const TableShape& shape);
// The "width" attribute for the choice; empty for Auto (no attribute).
QString TableWidthValue(const TableShape& shape);
// Reads a "width" attribute into the choice and its number ("80%" -> Percent 80).
void ReadTableWidth(const QString& width, TableShape& shape);

// A colour attribute as the document answers it ("#RRGGBB"): the engine gives
// back what was written, and what we write has no "#".
QString HtmlColorAttribute(const QString& value);
// HexToColor's "$00BBGGRR" as a colour number; an empty or broken value is 0 (black).
int ColorNumberFromHtml(const QString& htmlColor);

// A whole number as the conversion of a dialog entry reads it; ok false when it is not one.
int StrToInt(const QString& text, bool* ok);

// The editor's geometry, config [PosMsg].
struct EditorGeometry {
    int top = 130;
    int left = 309;
    int width = 578;
    int height = 448;
    bool maxi = false;
};
EditorGeometry ReadEditorGeometry(const IniFile& config);
// A maximised window writes only "Maxi" = 1; otherwise "Maxi" = 0 and the four numbers.
void WriteEditorGeometry(IniFile& config, const EditorGeometry& geometry, bool maximised);

} // namespace mirelo
