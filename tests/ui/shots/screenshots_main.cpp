// quillex-screenshots OUTDIR: renders every window and dialog of the program with
// sample data into OUTDIR, one PNG each. scripts/screenshots.sh runs it on a
// virtual X display with a window manager, so the pictures carry real frames.
// Settings, log and data folders live in a scratch HOME, never the user's.

#include "shots/shot.h"
#include "support/sandbox.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <QWindow>
#include <cstdio>
#include <filesystem>

namespace {

void settle(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

// Waits until the window manager has mapped and framed the window at its
// real size: a loaded machine may take longer than the settle time.
bool waitUntilShown(QWidget& widget, int timeoutMs = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        const QWindow* window = widget.windowHandle();
        const QRect frame = widget.frameGeometry();
        if (window && window->isExposed() && frame.width() > 1 && frame.height() > 1 &&
            frame.width() >= widget.width() && frame.height() >= widget.height())
            return true;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "Usage: quillex-screenshots OUTDIR\n");
        return 2;
    }
    const std::filesystem::path outDir = std::filesystem::absolute(argv[1]);
    quillex::test::IsolatedHome home; // HOME and the XDG folders point into it
    QApplication app(argc, argv);
    std::filesystem::create_directories(outDir);

    std::vector<quillex::test::Shot> shots = quillex::test::coreShots();
    for (auto& shot : quillex::test::extraShots())
        shots.push_back(std::move(shot));
    for (auto& shot : quillex::test::settingsShots())
        shots.push_back(std::move(shot));

    int failures = 0;
    for (const auto& shot : shots) {
        std::unique_ptr<QWidget> widget = shot.make();
        if (!widget) {
            std::fprintf(stderr, "%s: nothing to show\n", shot.fileName.c_str());
            ++failures;
            continue;
        }
        widget->show();
        widget->raise();
        widget->activateWindow();
        if (!waitUntilShown(*widget))
            std::fprintf(stderr, "%s: the window did not appear in time\n", shot.fileName.c_str());
        settle(600);
        const QRect frame = widget->frameGeometry();
        QPixmap picture =
            widget->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
        if (picture.isNull() || picture.width() <= 1 || picture.height() <= 1)
            picture = widget->grab();
        if (picture.width() <= 1 || picture.height() <= 1) {
            std::fprintf(stderr, "%s: empty picture\n", shot.fileName.c_str());
            ++failures;
            continue;
        }
        const auto file = outDir / shot.fileName;
        if (!picture.save(QString::fromStdString(file.string()))) {
            std::fprintf(stderr, "%s: could not be written\n", file.c_str());
            ++failures;
        } else {
            std::printf("%s\n", file.c_str());
        }
        widget->hide();
        widget.reset();
        settle(100);
    }
    return failures == 0 ? 0 : 1;
}
