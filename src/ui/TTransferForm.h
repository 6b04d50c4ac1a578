#pragma once
#include <QList>
#include <QString>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace mirelo {

// The frame the receive and send windows share: account and status lines, the
// run's bar, the counts, the current message with its bar, and a stop / stop
// all pair. The close box does not close it (a failure leaves it up until a
// button does). It deletes itself once it is closed and its run has returned.
class TTransferForm : public QWidget
{
    Q_OBJECT
public:
    // The run no longer uses the window.
    void runReturned();

    QLabel* Label1 = nullptr;
    QLabel* lblChecks = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* lblStatus = nullptr;
    QProgressBar* pbMail = nullptr;
    QLabel* lblTotal = nullptr;
    QLabel* lblSize = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* lblCur = nullptr;
    QProgressBar* pbCurLetter = nullptr;

protected:
    // What differs between the windows; the names are the language file's.
    struct Texts {
        const char* window;
        QString title;
        QString checks;
        QString status;
        QString total;
        QString size;
        const char* stopButton;
        const char* stopAllButton;
    };
    enum class CountsFlow { Row, Lines };

    TTransferForm(const Texts& texts, QWidget* parent);

    QLabel* addLabel(const char* name, const QString& text);
    // Lays the controls out with counts between the bars, applies the language
    // and fixes the size. Called last by the window itself: the language goes by its class.
    void finish(const QList<QLabel*>& counts, CountsFlow flow, int width);
    void closeWindow();
    void closeEvent(QCloseEvent* event) override;
    // QProgressBar holds int; message sizes may not fit.
    static int barValue(qint64 v);

    QPushButton* m_stopButton = nullptr;
    QPushButton* m_stopAllButton = nullptr;
    bool m_stopped = false;
    bool m_closing = false;
    bool m_runOver = false;
};

} // namespace mirelo
