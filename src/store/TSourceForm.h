#pragma once
#include <QWidget>

class QLabel;
class QTextEdit;

namespace mirelo {

// The bytes of a message the source window shows; a longer one is shown cut there.
inline constexpr qint64 kShownSourceBytes = 512 * 1024;

// A message as text, its header names in navy. Any number can be open; closing one destroys it.
class TSourceForm : public QWidget
{
    Q_OBJECT
public:
    explicit TSourceForm(QWidget* parent = nullptr);

    // Shows the message's lines: header names navy up to the end of the header block.
    void SetSource(const QStringList& lines);
    // Shows the message's first bytes, decoded as UTF-8, and when they are not the
    // whole message the note that says so; a line cut short at the end is left out.
    void SetSourceStart(const QByteArray& bytes, bool cut);

    QLabel* lblCut = nullptr; // the note over a message shown cut
    QTextEdit* txtServer = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool m_placed = false;
};

} // namespace mirelo
