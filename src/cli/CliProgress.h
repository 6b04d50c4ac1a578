// The progress of a fetch or send run on standard error.
#pragma once

#include <QElapsedTimer>
#include <QString>

namespace mirelo::cli {

// On a terminal: a bar redrawn in place (messages, bytes, rate, the current step)
// under a line per account; else one line per step, for logs. --quiet leaves
// errors only.
class Progress
{
public:
    Progress();
    ~Progress();

    // A new account: its own line, and the bar starts again.
    void account(const QString& text);
    // A step: a line of its own, or the bar's tail on a terminal.
    void step(const QString& text);
    void error(const QString& text);
    void setTotal(int total);
    void setDone(int done);
    // The next message starts: what the last one read counts as done.
    void nextMessage();
    // Bytes of the current message so far.
    void setMessageBytes(qint64 bytes);
    void endBar();

private:
    void line(const QString& text);
    void clearBar();
    static int columns();
    static QString bytesText(double bytes);
    void draw(bool force);

    const bool m_terminal;
    int m_total = 0;
    int m_done = 0;
    qint64 m_bytesBefore = 0;
    qint64 m_bytesNow = 0;
    QString m_step;
    QElapsedTimer m_clock;
    QElapsedTimer m_lastDraw;
    QElapsedTimer m_lastFlush;
    bool m_barShown = false;
};

} // namespace mirelo::cli
