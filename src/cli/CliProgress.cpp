/*
 * Keeps one progress line up to date on standard error. account() clears the counters and starts
 * m_clock, the setters change the counters, and draw() turns them into a line that is rewritten in
 * place. Without a terminal draw() does nothing and steps come out as plain lines. m_barShown
 * means the cursor still stands on an unfinished bar, so other text goes through clearBar() or
 * endBar() first.
 */
#include "cli/CliProgress.h"

#include "cli/CliCommands.h"

#include <QTextStream>

#include <sys/ioctl.h>
#include <unistd.h>

namespace mirelo::cli {

Progress::Progress()
    : m_terminal(::isatty(STDERR_FILENO) == 1)
{
}

Progress::~Progress()
{
    // Also pushes out lines that line() was still holding back in its batch.
    endBar();
    err().flush();
}

void Progress::account(const QString& text)
{
    // Comes before the reset, because endBar() redraws the old account's bar from these counters.
    endBar();
    m_total = m_done = 0;
    m_bytesBefore = m_bytesNow = 0;
    m_step.clear();
    m_clock.start();
    line(text);
}

void Progress::step(const QString& text)
{
    if (!m_terminal) {
        line(QStringLiteral("  ") + text);
        return;
    }
    m_step = text;
    draw(true);
}

void Progress::error(const QString& text)
{
    clearBar();
    err() << "error: " << text << '\n';
    err().flush();
    draw(true);
}

void Progress::setTotal(int total)
{
    m_total = total;
    draw(true);
}

void Progress::setDone(int done)
{
    m_done = done;
    draw(true);
}

void Progress::nextMessage()
{
    m_bytesBefore += m_bytesNow;
    m_bytesNow = 0;
}

void Progress::setMessageBytes(qint64 bytes)
{
    m_bytesNow = bytes;
    // Not forced: this may be called many times within a message, so draw() limits it.
    draw(false);
}

void Progress::endBar()
{
    if (m_barShown) {
        draw(true);
        err() << '\n';
        err().flush();
        m_barShown = false;
    }
}

void Progress::line(const QString& text)
{
    if (g_options.quiet)
        return;
    clearBar();
    err() << text << '\n';
    // Into a pipe or a log, lines go out in batches a tenth of a second
    // apart: a write per message line costs a run of thousands a tenth of its time.
    if (m_terminal || !m_lastFlush.isValid() || m_lastFlush.elapsed() >= 100) {
        err().flush();
        m_lastFlush.start();
    }
    draw(true);
}

void Progress::clearBar()
{
    if (m_barShown) {
        err() << "\r\x1b[K";
        m_barShown = false;
    }
}

int Progress::columns()
{
    winsize ws{};
    // A reported width below 40, 0 included, counts as unknown and gives 80.
    return ::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col >= 40 ? ws.ws_col : 80;
}

QString Progress::bytesText(double bytes)
{
    if (bytes < 1024)
        return QStringLiteral("%1 B").arg(qint64(bytes));
    if (bytes < 1024 * 1024)
        return QStringLiteral("%1 KB").arg(bytes / 1024, 0, 'f', 1);
    return QStringLiteral("%1 MB").arg(bytes / (1024 * 1024), 0, 'f', 1);
}

void Progress::draw(bool force)
{
    if (!m_terminal || g_options.quiet || !m_clock.isValid())
        return;
    // A redraw ten times a second is enough for the eye and cheap for the run.
    if (!force && m_lastDraw.isValid() && m_lastDraw.elapsed() < 100)
        return;
    m_lastDraw.start();
    const qint64 bytes = m_bytesBefore + m_bytesNow;
    // At least 1 ms, so the rate never divides by zero.
    const double seconds = qMax<qint64>(m_clock.elapsed(), 1) / 1000.0;
    constexpr int kWidth = 24;
    // With 3 of 10 done, 24 * 3 / 10 gives 7 hashes and 17 dashes. qMin() keeps the dash count
    // from going negative when done exceeds the total.
    const int filled = m_total > 0 ? int(qint64(kWidth) * qMin(m_done, m_total) / m_total) : 0;
    QString text = QStringLiteral("  [") + QString(filled, u'#') + QString(kWidth - filled, u'-')
        + QStringLiteral("] %1/%2  %3  %4/s").arg(m_done).arg(m_total).arg(bytesText(double(bytes)),
                                                                          bytesText(bytes / seconds));
    if (!m_step.isEmpty())
        text += QStringLiteral("  ") + m_step;
    // One column stays free: a wrapped bar could not be rewritten with a carriage return.
    text = text.left(columns() - 1);
    err() << "\r" << text << "\x1b[K";
    err().flush();
    m_barShown = true;
}

} // namespace mirelo::cli
