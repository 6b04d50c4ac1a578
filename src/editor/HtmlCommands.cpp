// The HTML commands of the editor window and the commands that act on
// whichever page is shown.
#include "editor/TEditMsgForm.h"

#include "ui/Dialogs.h"
#include "editor/ColorSwatch.h"
#include "editor/EditorCore.h"
#include "editor/THTMLBgDialog.h"
#include "editor/THTMLFindBar.h"
#include "editor/THTMLLinkDialog.h"
#include "editor/THTMLTableDialog.h"
#include "editor/THTMLTableSmDialog.h"
#include "html/HtmlEditor.h"
#include "lang/Lang.h"
#include "util/Funcs.h"

#include <QColorDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QRadioButton>
#include <QSpinBox>
#include <QComboBox>

namespace mirelo {

namespace {
using Selection = HtmlEditor::Selection;

QString conversionError(const QString& text)
{
    return QStringLiteral("'%1' is not a valid integer value").arg(text);
}
} // namespace

bool TEditMsgForm::textRangeCommand(const QString& command, const QString& value)
{
    if (!wbHTML)
        return false;
    // m_failed is shared by the HTML commands: cleared before the surface is used and read
    // afterwards. Without the reset, an earlier failure would count against this command.
    m_failed = false;
    return wbHTML->execCommand(command, value) && !m_failed;
}

void TEditMsgForm::actBoldExecute() { textRangeCommand(QStringLiteral("bold")); }
void TEditMsgForm::actItalicExecute() { textRangeCommand(QStringLiteral("italic")); }
void TEditMsgForm::actUnderlineExecute() { textRangeCommand(QStringLiteral("underline")); }
void TEditMsgForm::cboFontChange() { textRangeCommand(QStringLiteral("FontName"), cboFont->currentText()); }
void TEditMsgForm::cboSizeChange() { textRangeCommand(QStringLiteral("FontSize"), QString::number(cboSize->value())); }

void TEditMsgForm::actTxtColorExecute()
{
    QColor color = Qt::black;
    bool ok = false;
    // When ChooseColor is set it replaces the colour dialog and reports the choice by its result;
    // the dialog reports a cancel by an invalid colour.
    if (ChooseColor) {
        ok = ChooseColor(color);
    } else {
        color = QColorDialog::getColor(color, this);
        ok = color.isValid();
    }
    if (!ok)
        return;
    // Red goes into the lowest byte, the order ColorToHex takes. Orange (255, 128, 0) gives 255 +
    // 128 * 256 = 33023, or 0x0080FF.
    const int number = color.red() | (color.green() << 8) | (color.blue() << 16);
    textRangeCommand(QStringLiteral("ForeColor"), u'#' + ColorToHex(number));
}

void TEditMsgForm::actInsertImageExecute()
{
    if (!wbHTML)
        return;
    m_failed = false;
    // Text and a selected picture pass; with another element selected the user is told before a
    // file is asked for.
    if (wbHTML->selectionKind() == Selection::Element && wbHTML->selectedElementTag() != u"IMG") {
        ui::PlainBox(this, QStringLiteral("Not Supported!"), QStringLiteral("Mirelo!"));
        return;
    }
    const QString path =
        chooseOpenFile(QString(), sPictureFilter);
    // An empty path means the chooser was cancelled, so the page stays as it was.
    if (!path.isEmpty())
        wbHTML->execCommand(QStringLiteral("InsertImage"), path);
}

void TEditMsgForm::actInsertLinkExecute()
{
    if (!wbHTML)
        return;
    THTMLLinkDialog dialog(this);
    // An accepted dialog with an empty address counts as a cancel, so no link without a target is
    // made.
    if (execDialog(dialog) != QDialog::Accepted || dialog.address().isEmpty())
        return;
    textRangeCommand(QStringLiteral("CreateLink"), dialog.address());
}

void TEditMsgForm::actInsertTableExecute()
{
    // The table is meant for a place in the text, so with an element selected the command ends
    // without opening the dialog.
    if (!wbHTML || wbHTML->selectionKind() == Selection::Element)
        return;
    THTMLTableDialog dialog(this);
    if (execDialog(dialog) != QDialog::Accepted)
        return;
    m_failed = false;
    wbHTML->pasteHtml(NewTableMarkup(dialog.shape()));
}

bool TEditMsgForm::tableSelected()
{
    // True for any selected element, not just a table: actDeleteTableExecute and
    // actTablePropsExecute compare the tag themselves. It also clears m_failed, so callers can
    // test the flag after their own calls to the surface.
    m_failed = false;
    return wbHTML && wbHTML->selectionKind() == Selection::Element;
}

std::optional<int> TEditMsgForm::askNumber(int last)
{
    QString text;
    // Row and column numbers are counted from 1 for the user; the callers subtract 1 for the
    // surface. A cancelled prompt and an entry that is no whole number both return nothing, the
    // latter after an error box.
    if (!askText(QStringLiteral("Видалити"), QStringLiteral("Номер (%1-%2)").arg(1).arg(last), text))
        return std::nullopt;
    bool ok = false;
    const int k = StrToInt(text, &ok);
    if (!ok) {
        ui::ErrorBox(this, conversionError(text));
        return std::nullopt;
    }
    return k;
}

void TEditMsgForm::actDeleteTableExecute()
{
    if (tableSelected() && wbHTML->selectedElementTag() == u"TABLE")
        wbHTML->execCommand(QStringLiteral("delete"));
}

bool TEditMsgForm::selectedTableSize(int& rows, int& cells)
{
    if (!tableSelected())
        return false;
    rows = wbHTML->tableRowCount();
    // The cells are those of the first row, taken as the width of the whole table. A table without
    // rows has no row 0 to ask, so the count is 0.
    cells = m_failed || rows == 0 ? 0 : wbHTML->tableCellCount(0);
    return !m_failed;
}

void TEditMsgForm::actTableAddStringExecute()
{
    int rows = 0, cells = 0;
    // Rows count from 0, so the row count itself is the place after the last one: a table of 3
    // rows gets its new row at index 3, with as many cells as the first row.
    if (selectedTableSize(rows, cells))
        wbHTML->tableInsertRow(rows, cells, QStringLiteral("70"), QString());
}

void TEditMsgForm::actTableAddColsExecute()
{
    // As a row is added: a cell after the last one of every row.
    int rows = 0, cells = 0;
    if (!selectedTableSize(rows, cells))
        return;
    // Stops at the first failure; rows handled before it keep their new cell. The index -1
    // appends, so rows of different lengths need no count of their own.
    for (int row = 0; row < rows && !m_failed; ++row)
        wbHTML->tableInsertCell(row, -1, QStringLiteral("70"), QString());
}

void TEditMsgForm::actTableDelStringExecute()
{
    int rows = 0, cells = 0;
    if (!selectedTableSize(rows, cells))
        return;
    // An entry of 2 removes the row at index 1. Nothing is removed when the prompt gave no number.
    if (const std::optional<int> k = askNumber(rows))
        wbHTML->tableDeleteRow(*k - 1);
}

void TEditMsgForm::actTableDelColsExecute()
{
    int rows = 0, cells = 0;
    if (!selectedTableSize(rows, cells))
        return;
    // The number is asked once and applied to each row, so a column goes as one cell per row. As
    // with adding, a failure ends the loop midway.
    if (const std::optional<int> k = askNumber(cells))
        for (int row = 0; row < rows && !m_failed; ++row)
            wbHTML->tableDeleteCell(row, *k - 1);
}

void TEditMsgForm::actTablePropsExecute()
{
    if (!tableSelected())
        return;
    if (wbHTML->selectedElementTag() != u"TABLE") {
        ui::ErrorBox(this, QStringLiteral("The selected element is not a table"));
        return;
    }
    THTMLTableSmDialog dialog(this);
    TableShape shape;
    ReadTableWidth(wbHTML->elementAttribute(QStringLiteral("width")), shape);
    // The two arrays pair up by index, so their order must stay the same: padding, spacing,
    // border.
    int* numbers[] = {&shape.cellPadding, &shape.cellSpacing, &shape.border};
    const QString names[] = {QStringLiteral("cellpadding"), QStringLiteral("cellspacing"), QStringLiteral("border")};
    for (int i = 0; i < 3; ++i) {
        const QString value = wbHTML->elementAttribute(names[i]);
        bool ok = false;
        *numbers[i] = StrToInt(value, &ok);
        // These three must be whole numbers, or the dialog does not open: a missing attribute or
        // "5px" ends the command with the error box. The width is read more leniently, with a
        // broken number becoming 0.
        if (!ok) {
            ui::ErrorBox(this, conversionError(value));
            return;
        }
    }
    shape.borderColor = ColorNumberFromHtml(wbHTML->elementAttribute(QStringLiteral("bordercolor")));
    // One test covers all the attribute reads above, since m_failed was cleared in tableSelected
    // and not reset since. The dialog thus never shows values from a failed read.
    if (m_failed)
        return;
    dialog.write(shape);
    if (execDialog(dialog) != QDialog::Accepted)
        return;
    // Read back into the same shape that filled the dialog; up to here the page is untouched, so a
    // cancel changes nothing.
    dialog.read(shape);
    if (shape.widthKind != TableWidth::Auto)
        wbHTML->setElementAttribute(QStringLiteral("width"), TableWidthValue(shape));
    wbHTML->setElementAttribute(QStringLiteral("cellpadding"), QString::number(shape.cellPadding));
    wbHTML->setElementAttribute(QStringLiteral("cellspacing"), QString::number(shape.cellSpacing));
    wbHTML->setElementAttribute(QStringLiteral("border"), QString::number(shape.border));
    wbHTML->setElementAttribute(QStringLiteral("bordercolor"), ColorToHex(shape.borderColor));
}

void TEditMsgForm::alignSelection(const QString& pattern)
{
    if (!wbHTML)
        return;
    m_failed = false;
    // The pattern is wrapped around selected text, which an element does not have, so that case is
    // refused with a message.
    if (wbHTML->selectionKind() == Selection::Element) {
        ui::ErrorBox(this, QStringLiteral("The command works on text; an element is selected"));
        return;
    }
    QString markup = pattern;
    // With "Hi" selected, "<center>%s</center>" becomes "<center>Hi</center>". If reading the
    // selection failed, nothing is pasted, so the text is not overwritten by an empty wrapper.
    markup.replace(QStringLiteral("%s"), wbHTML->selectionText());
    if (!m_failed)
        wbHTML->pasteHtml(markup);
}

void TEditMsgForm::actAlignLeftExecute() { alignSelection(QStringLiteral("<div align=\"left\">%s</div>")); }
void TEditMsgForm::actAlignCenterExecute() { alignSelection(QStringLiteral("<center>%s</center>")); }
void TEditMsgForm::actAlignRightExecute() { alignSelection(QStringLiteral("<div align=\"right\">%s</div>")); }

void TEditMsgForm::actHRExecute()
{
    // The pattern has no "%s", so the selected text is not carried into the markup. The call is
    // used for its checks and the paste.
    alignSelection(QStringLiteral("<HR>"));
}

void TEditMsgForm::actBkExecute()
{
    if (!wbHTML)
        return;
    m_failed = false;
    THTMLBgDialog dialog(this);
    // The dialog starts from the page's present values; a failed read of either one keeps it from
    // opening.
    dialog.sBgColor->setColorNumber(ColorNumberFromHtml(wbHTML->bodyAttribute(QStringLiteral("bgcolor"))));
    dialog.edImage->setText(wbHTML->bodyAttribute(QStringLiteral("background")));
    if (m_failed || execDialog(dialog) != QDialog::Accepted)
        return;
    // Both attributes go first, so that the page ends up with either a colour or a picture and not
    // with a leftover of the other choice.
    wbHTML->removeBodyAttribute(QStringLiteral("bgcolor"));
    wbHTML->removeBodyAttribute(QStringLiteral("background"));
    if (dialog.rbColor->isChecked()) {
        wbHTML->setBodyAttribute(QStringLiteral("bgcolor"), ColorToHex(dialog.sBgColor->colorNumber()));
    } else {
        const QString picture = dialog.edImage->text();
        // Permission comes before the attribute, because setting the attribute is what makes the
        // page ask for the picture.
        wbHTML->allowUserPicture(picture);
        wbHTML->setBodyAttribute(QStringLiteral("background"), picture);
    }
}

// --- the commands on whichever page is shown ----------------------------------

void TEditMsgForm::onShownPage(const std::function<void()>& onText, const QString& htmlCommand)
{
    // Page 0 is the text box. For another page the command name goes to textRangeCommand, which
    // does nothing when there is no HTML surface.
    if (ShownPage() == 0)
        onText();
    else
        textRangeCommand(htmlCommand);
}

void TEditMsgForm::actCutExecute() { onShownPage([this] { txtPlain->cut(); }, QStringLiteral("cut")); }

void TEditMsgForm::actCopyExecute() { onShownPage([this] { txtPlain->copy(); }, QStringLiteral("copy")); }

void TEditMsgForm::actPasteExecute() { onShownPage([this] { txtPlain->paste(); }, QStringLiteral("paste")); }

void TEditMsgForm::actDeleteExecute() { onShownPage([this] { txtPlain->textCursor().removeSelectedText(); }, QStringLiteral("delete")); }

void TEditMsgForm::actSelectAllExecute() { onShownPage([this] { txtPlain->selectAll(); }, QStringLiteral("selectall")); }

void TEditMsgForm::actPrintExecute()
{
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    // The dialog stores the user's choices in printer, which both branches below then print to.
    if (execDialog(dialog) != QDialog::Accepted)
        return;
    if (ShownPage() == 0) {
        printer.setDocName(QStringLiteral("Повідомлення"));
        txtPlain->print(&printer);
    } else if (wbHTML && !wbHTML->print(&printer)) {
        ui::ErrorBox(this, QStringLiteral("The page could not be printed"));
    }
}

void TEditMsgForm::actFindExecute()
{
    // The find bar belongs to the HTML page, so on the text page the command does nothing.
    if (ShownPage() == 1)
        findBar->open();
}

void TEditMsgForm::showHtmlMenu(const QPoint& globalPos)
{
    // Built on first use and then kept, with the window as its owner. It holds the window's own
    // actions, so their enabled and checked states show here without further work.
    if (!pmnuHtml) {
        pmnuHtml = new QMenu(this);
        pmnuHtml->setObjectName(QStringLiteral("pmnuHtml"));
        pmnuHtml->addActions({actCut, actCopy, actPaste, actDelete});
        pmnuHtml->addSeparator();
        pmnuHtml->addAction(actSelectAll);
        pmnuHtml->addSeparator();
        pmnuHtml->addActions({actBold, actItalic, actUnderline, actTxtColor});
    }
    // popup returns at once while the menu is still open, so the menu must outlive this call; a
    // local one would vanish immediately.
    pmnuHtml->popup(globalPos);
}

} // namespace mirelo
