// Frames that move: the theme's change from light to dark with its animation, the
// window dragged narrower and wider across the page's breakpoints, and a long rule
// list scrolled by the wheel. Each frame is timed from the change until the window
// has been painted, on Qt's offscreen platform with the application's theme and
// fonts, in a window of 1280x820.
//
//   frame_bench [theme|resize|scroll] [--xcb]
//
// With --xcb the frames are drawn on an X server of its own (Xvfb) through Qt's xcb
// platform, as users on X11 see them: there Qt keeps its window image while the
// window shrinks and flushes every frame to the server.
#include "page_bench.h"
#include "sample_config.h"
#include "xvfb.h"

#include "home/home_page.h"
#include "home/rule_list.h"
#include "theme/fonts.h"
#include "theme/theme.h"

#include <QApplication>
#include <QScrollBar>
#include <QWheelEvent>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using namespace wendrel;
using namespace wendrel::gui;

namespace {

// Counts the paint events of the whole application, so that a step that painted
// nothing is reported instead of being timed as a fast frame.
class PaintCounter : public QObject {
public:
    PaintCounter() { qApp->installEventFilter(this); }
    ~PaintCounter() override { qApp->removeEventFilter(this); }
    long long paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

long minorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// A frame that touched this many fresh pages was painted into a newly allocated
// window image (a 1280x820 one is about 1,000 pages).
constexpr long freshImageFaults = 500;

struct Series {
    std::vector<double> times;
    std::vector<double> freshImageTimes;
    int unpainted = 0;
};

// Times `change` and everything it sets off until the event loop is idle again:
// layout requests, update requests and the paint they lead to.
void timeFrame(Series& series, PaintCounter& counter, const std::function<void()>& change)
{
    const long long paintsBefore = counter.paints;
    const long faultsBefore = minorFaults();
    const auto start = std::chrono::steady_clock::now();
    change();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents(); // what the first pass posted (layout, then paint)
    const auto end = std::chrono::steady_clock::now();
    const double ms = std::chrono::duration<double, std::milli>(end - start).count();
    if (counter.paints == paintsBefore)
        ++series.unpainted;
    if (minorFaults() - faultsBefore >= freshImageFaults)
        series.freshImageTimes.push_back(ms);
    series.times.push_back(ms);
}

// Light to dark and back, frame by frame at 60 Hz along the 200 ms animation.
Series themeChanges(int rounds)
{
    bench::ShownPage shown(bench::sampleConfig(100));
    shown.page->state().select(0);
    QCoreApplication::processEvents();

    PaintCounter counter;
    Series series;
    QVariantAnimation& animation = shown.theme.animation();
    for (int round = 0; round < rounds; ++round) {
        const Brightness to = round % 2 == 0 ? Brightness::dark : Brightness::light;
        shown.theme.setTheme(Theme::build(to));
        animation.pause(); // stepped by hand below, one frame per step
        QCoreApplication::processEvents();
        const int duration = animation.duration();
        for (int frame = 1; (frame - 1) * 1000 / 60 < duration; ++frame) {
            const int at = std::min(duration, frame * 1000 / 60);
            timeFrame(series, counter, [&] { animation.setCurrentTime(at); });
        }
    }
    return series;
}

// 1400 pixels wide down to 720 and back up, 10 pixels a step.
Series resizeSweep(int rounds)
{
    bench::ShownPage shown(bench::sampleConfig(100));
    shown.page->state().select(0);
    shown.window.resize(1400, 820);
    QCoreApplication::processEvents();

    PaintCounter counter;
    Series series;
    std::vector<int> widths;
    for (int width = 1390; width >= 720; width -= 10)
        widths.push_back(width);
    for (int width = 730; width <= 1400; width += 10)
        widths.push_back(width);
    for (int round = 0; round < rounds; ++round) {
        for (int width : widths)
            timeFrame(series, counter, [&] { shown.window.resize(width, 820); });
    }
    return series;
}

// 10,000 rules from the top of the list to its bottom, one wheel notch at a time,
// with a rule selected so that the editor is shown beside the list.
Series wheelScroll()
{
    bench::ShownPage shown(bench::sampleConfig(10000));
    shown.page->state().select(0);
    QCoreApplication::processEvents();

    auto* list = shown.page->findChild<RuleListView*>();
    if (!list) {
        std::fprintf(stderr, "no rule list on the page\n");
        return {};
    }
    QWidget* viewport = list->viewport();
    QScrollBar* bar = list->verticalScrollBar();
    const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);

    PaintCounter counter;
    Series series;
    while (bar->value() < bar->maximum()) {
        timeFrame(series, counter, [&] {
            QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(viewport, &wheel);
        });
    }
    return series;
}

void print(const char* name, const Series& series)
{
    if (series.times.empty()) {
        std::printf("%-34s no frames\n", name);
        return;
    }
    const bench::Figures f = bench::figuresOf(series.times);
    const bool met = f.p99 < 8 && f.worst < 16;
    std::printf("%-34s %7zu %9.2f %9.2f %9.2f   p99 < 8, worst < 16%s\n", name, series.times.size(), f.median,
                f.p99, f.worst, met ? "" : "   MISSED");
    if (!series.freshImageTimes.empty()) {
        const bench::Figures fresh = bench::figuresOf(series.freshImageTimes);
        std::printf("%-34s %7zu %9.2f %9s %9.2f   (frames painted into a newly allocated window image)\n",
                    "  of which in fresh memory", series.freshImageTimes.size(), fresh.median, "", fresh.worst);
    }
    if (series.unpainted)
        std::printf("%-34s %d steps painted nothing\n", "", series.unpainted);
}

} // namespace

int main(int argc, char** argv)
{
    QString only; // one series alone when named (theme, resize, scroll), for profiling
    bool xcb = false;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == u"--xcb")
            xcb = true;
        else
            only = arg;
    }
    std::unique_ptr<wendrel::test::Xvfb> server;
    if (xcb) {
        auto started = wendrel::test::Xvfb::start("1600x1000x24");
        if (!started) {
            std::fprintf(stderr, "frame_bench: %s\n", started.error().c_str());
            return 1;
        }
        server = std::move(*started);
        qputenv("DISPLAY", QByteArray::fromStdString(server->display()));
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    bench::preferOffscreenPlatform();
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    registerAppFonts();
    std::printf("%-34s %7s %9s %9s %9s   %s\n", xcb ? "frames (ms), xcb on Xvfb" : "frames (ms)", "frames",
                "median", "p99", "worst", "target");
    if (only.isEmpty() || only == u"theme")
        print("theme light <-> dark, animated", themeChanges(40));
    if (only.isEmpty() || only == u"resize")
        print("resize 1400 -> 720 -> 1400 wide", resizeSweep(3));
    if (only.isEmpty() || only == u"scroll")
        print("wheel scroll, 10,000 rules", wheelScroll());
    return 0;
}
