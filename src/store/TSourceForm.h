#pragma once
#include <QWidget>

class QTextEdit;

namespace mirelo {

// A message as text, its header names in navy. Any number can be open; closing one destroys it.
class TSourceForm : public QWidget
{
    Q_OBJECT
public:
    explicit TSourceForm(QWidget* parent = nullptr);

    // Shows the message's lines: header names navy up to the end of the header block.
    void SetSource(const QStringList& lines);

    QTextEdit* txtServer = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool m_placed = false;
};

} // namespace mirelo
