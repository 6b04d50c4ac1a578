#pragma once
#include "html/HtmlDocument.h"

#include <QPoint>
#include <QString>

#include <functional>

class QPrinter;

namespace mirelo {

// The editing surface: a view whose document is in design mode. It keeps every
// rule of the message view (HtmlDocument): no script of the page runs (our own
// calls run in a world of their own), nothing remote loads unless the page's
// content allows it, and no local file loads but the page's own files, its
// "cid:" parts and the pictures the user inserted.
//
// Every call below that answers something waits for the engine's answer before
// it returns (window messages other than user input go on meanwhile).
class HtmlEditor
{
public:
    virtual ~HtmlEditor() = default;

    // The view: its widget and the page calls of the message view.
    virtual HtmlDocument* document() = 0;
    QWidget* widget() { return document()->widget(); }

    // Replaces the page with this markup (an "about:" page) or a message page,
    // waits until it has loaded and turns design mode on. False when the page did not load.
    virtual bool loadHtml(const QString& markup) = 0;
    virtual bool loadContent(const HtmlContent& content) = 0;
    virtual void setDesignMode(bool on) = 0;
    // A page has loaded (loadHtml, loadContent): until then there is nothing to ask.
    virtual bool hasDocument() const = 0;

    // Commands on the selection by their usual names ("bold", "italic",
    // "underline", "FontName", "FontSize", "ForeColor" with "#RRGGBB",
    // "InsertImage" with a file path, "CreateLink" with an address, "delete",
    // "selectall", "Unselect", "cut", "copy", "paste", "undo").
    virtual bool execCommand(const QString& command, const QString& value = QString()) = 0;
    // "FontSize" (1..7), "FontName"; empty when the engine has no answer.
    virtual QString queryCommandValue(const QString& command) = 0;

    enum class Selection { None, Text, Element };
    // Element: a picture or a table selected as a whole (clicked, or reached by
    // Escape from inside a table cell, or a range holding exactly that element).
    virtual Selection selectionKind() = 0;
    // The selected element's tag name in capitals ("IMG", "TABLE"); empty without one.
    virtual QString selectedElementTag() = 0;
    virtual QString selectionText() = 0;
    virtual QString selectionHtml() = 0;
    // Puts markup in place of the selection; the caret ends after it.
    virtual void pasteHtml(const QString& markup) = 0;

    // Attributes of the selected element and of the body; empty when missing.
    virtual QString elementAttribute(const QString& name) = 0;
    virtual void setElementAttribute(const QString& name, const QString& value) = 0;
    virtual QString bodyAttribute(const QString& name) = 0;
    virtual void setBodyAttribute(const QString& name, const QString& value) = 0;
    virtual void removeBodyAttribute(const QString& name) = 0;

    // The selected table: rows, cells of a row, and the row and cell operations.
    virtual int tableRowCount() = 0;
    virtual int tableCellCount(int row) = 0;
    // Inserts a row at `index` with `cells` empty cells of this width and vertical alignment.
    // A new cell holds a line break, so it has a line's height to click and type into.
    virtual void tableInsertRow(int index, int cells, const QString& width, const QString& vAlign) = 0;
    // Inserts such a cell into row `row` at `index` (-1: after its last cell).
    virtual void tableInsertCell(int row, int index, const QString& width, const QString& vAlign) = 0;
    virtual void tableDeleteRow(int index) = 0;
    virtual void tableDeleteCell(int row, int index) = 0;

    // A local picture the user chose elsewhere (a page background): it may load.
    // Pictures inserted by "InsertImage" are allowed by that command.
    virtual void allowUserPicture(const QString& path) = 0;

    // The whole page as markup, with its doctype.
    virtual QString source() = 0;

    // Finds text from the selection on; false when there is no match.
    virtual bool findText(const QString& text, bool backward) = 0;
    // Prints the page; false when printing failed.
    virtual bool print(QPrinter* printer) = 0;

    // The surface opens no menu of the engine; this is called instead, with the
    // position on the screen.
    virtual void setContextMenu(std::function<void(const QPoint& globalPos)> callback) = 0;
    // A failing call (an element command without an element, a table command on
    // a picture, ...) ends there and reports its text here.
    virtual void setErrorHandler(std::function<void(const QString& text)> callback) = 0;
};

} // namespace mirelo

extern "C" {
using MireloHtmlCreateEditorFn = mirelo::HtmlEditor* (*)(QWidget* parent);
}
