#pragma once
#include <QWidget>

class QLabel;
class QLineEdit;
class QToolButton;

namespace mirelo {

class HtmlEditor;

// The find bar over the HTML page: the engine's find, next and previous, and a
// plain "no match" when the text is not there.
class THTMLFindBar : public QWidget
{
    Q_OBJECT
public:
    explicit THTMLFindBar(QWidget* parent = nullptr);
    void setEditor(HtmlEditor* editor) { m_editor = editor; }
    // Shows the bar with the focus in its box.
    void open();
    // Finds the box's text; false when there is no match (then the bar says so).
    bool find(bool backward);

    QLineEdit* edFind = nullptr;
    QToolButton* btnNext = nullptr;
    QToolButton* btnPrev = nullptr;
    QLabel* lblNoMatch = nullptr;

private:
    HtmlEditor* m_editor = nullptr;
};

} // namespace mirelo
