/*
 * Builds the markup and converts the values the editor window works with, and loads and stores its
 * geometry, without touching a window. The table functions turn a TableShape into markup or a
 * width value and read a width back. Colours pass between HTML text and a number with red in the
 * lowest byte. Nothing is kept between calls, and broken numbers end as 0 rather than as an error,
 * except that StrToInt can report them through ok.
 */
#include "editor/EditorCore.h"

#include "util/Funcs.h"
#include "util/IniFile.h"

#include <QRegularExpression>

namespace mirelo {

namespace {
const QString kPosMsg = QStringLiteral("PosMsg");
} // namespace

QString TextLinesToHtmlPage(const QStringList& lines)
{
    QString body;
    // The lines "a<b" and "" become "a&lt;b<BR><BR>"; an empty list gives an empty body.
    for (const QString& line : lines)
        body += line.toHtmlEscaped() + QStringLiteral("<BR>");
    return QStringLiteral("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional/EN\"><HTML><HEAD></HEAD><BODY>")
           + body + QStringLiteral("</BODY></HTML>");
}

QString TableWidthValue(const TableShape& shape)
{
    switch (shape.widthKind) {
    case TableWidth::Percent:
        return QString::number(shape.percent) + u'%';
    case TableWidth::Exact:
        return QString::number(shape.exact);
    case TableWidth::Auto:
        break;
    }
    return {};
}

QString NewTableMarkup(const TableShape& shape)
{
    QString attributes = QStringLiteral(" id=\"\"");
    const QString width = TableWidthValue(shape);
    if (!width.isEmpty())
        attributes += QStringLiteral(" width=\"%1\"").arg(width);
    attributes += QStringLiteral(" cellpadding=\"%1\" cellspacing=\"%2\" border=\"%3\" bordercolor=\"%4\"")
                      .arg(shape.cellPadding)
                      .arg(shape.cellSpacing)
                      .arg(shape.border)
                      .arg(ColorToHex(shape.borderColor));
    QString rows;
    for (int i = 0; i < shape.rows; ++i) {
        rows += QStringLiteral("<tr>");
        for (int j = 0; j < shape.cols; ++j)
            rows += QStringLiteral("<td valign=\"%1\" width=\"70\"><br></td>").arg(shape.cellAlign.toHtmlEscaped());
        rows += QStringLiteral("</tr>");
    }
    // Both places are filled in a single pass, so a "%2" inside the attributes would not be
    // replaced by the rows.
    return QStringLiteral("<table%1><tbody>%2</tbody></table>").arg(attributes, rows);
}

int StrToInt(const QString& text, bool* ok)
{
    // The pattern admits one optional sign, digits and outer blanks: " +12 " gives 12 and "5px"
    // fails. A number too large for int passes the pattern, but toInt then clears good and the
    // result is 0.
    static const QRegularExpression whole(QStringLiteral("^\\s*[+-]?\\d+\\s*$"));
    bool good = whole.match(text).hasMatch();
    int value = good ? text.trimmed().toInt(&good) : 0;
    if (ok)
        *ok = good;
    return good ? value : 0;
}

void ReadTableWidth(const QString& width, TableShape& shape)
{
    // "80%" gives Percent 80, "300" gives Exact 300, and an empty value stays Auto. The number of
    // the kind not chosen keeps its earlier value.
    shape.widthKind = TableWidth::Auto;
    const qsizetype percent = width.indexOf(u'%');
    if (percent >= 0) {
        shape.widthKind = TableWidth::Percent;
        shape.percent = StrToInt(width.left(percent), nullptr);
    } else if (!width.isEmpty()) {
        shape.widthKind = TableWidth::Exact;
        shape.exact = StrToInt(width, nullptr);
    }
}

QString HtmlColorAttribute(const QString& value)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{6}$"));
    const QString v = value.trimmed();
    // Six bare hex digits get their "#", as "FF8000" becomes "#ff8000"; a name such as "Red" is
    // only lower-cased.
    if (hex.match(v).hasMatch())
        return u'#' + v.toLower();
    return v.toLower();
}

int ColorNumberFromHtml(const QString& htmlColor)
{
    // Red, "FF0000", comes back as "$000000FF", which without the "$" reads as 255.
    const QString number = HexToColor(HtmlColorAttribute(htmlColor)).mid(1); // without "$"
    bool ok = false;
    const int value = number.toInt(&ok, 16);
    return ok ? value : 0;
}

EditorGeometry ReadEditorGeometry(const IniFile& config)
{
    EditorGeometry g;
    // Each default passed is the struct's own, so a missing key leaves that value.
    g.top = config.readInteger(kPosMsg, QStringLiteral("Top"), g.top);
    g.left = config.readInteger(kPosMsg, QStringLiteral("Left"), g.left);
    g.width = config.readInteger(kPosMsg, QStringLiteral("Width"), g.width);
    g.height = config.readInteger(kPosMsg, QStringLiteral("Height"), g.height);
    g.maxi = config.readBool(kPosMsg, QStringLiteral("Maxi"), g.maxi);
    return g;
}

void WriteEditorGeometry(IniFile& config, const EditorGeometry& geometry, bool maximised)
{
    config.writeBool(kPosMsg, QStringLiteral("Maxi"), maximised);
    // Leaves the four stored numbers alone, so the last normal size and place survive a maximised
    // close.
    if (maximised)
        return;
    config.writeInteger(kPosMsg, QStringLiteral("Top"), geometry.top);
    config.writeInteger(kPosMsg, QStringLiteral("Left"), geometry.left);
    config.writeInteger(kPosMsg, QStringLiteral("Width"), geometry.width);
    config.writeInteger(kPosMsg, QStringLiteral("Height"), geometry.height);
}

} // namespace mirelo
