// The baseline of bench/startup.py: an empty Qt Widgets main window that says
// "shown" at its first paint and leaves, measured the same way as Mirelo.
#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QTimer>

#include <cstdio>

namespace {
class Window : public QMainWindow
{
protected:
    bool event(QEvent* e) override
    {
        const bool r = QMainWindow::event(e);
        if (!m_done && e->type() == QEvent::Paint) {
            m_done = true;
            QTimer::singleShot(0, [] {
                std::printf("shown\n");
                std::fflush(stdout);
                QApplication::quit();
            });
        }
        return r;
    }

private:
    bool m_done = false;
};
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Window w;
    w.resize(645, 533);
    w.show();
    return app.exec();
}
