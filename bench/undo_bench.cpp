// The undo history with 10,000 rules loaded: the memory that 1,000 steps hold (each
// an edit of another rule, so that none merge), and one undo until the page has been
// drawn again. On Qt's offscreen platform.
#include "page_bench.h"
#include "sample_config.h"

#include "home/home_page.h"
#include "theme/fonts.h"
#include "theme/theme_context.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QTest>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace wendrel;
using namespace wendrel::gui;

namespace {

constexpr int ruleCount = 10'000;
constexpr int steps = 1'000;

std::size_t heapInUse()
{
    return mallinfo2().uordblks;
}

void editRules(HomePageState& state, int count)
{
    for (int i = 0; i < count; ++i) {
        state.select(i * (ruleCount / count));
        PortRule rule = *state.selectedRule();
        rule.name += " edited";
        state.updateSelectedRule(rule);
    }
}

} // namespace

int main(int argc, char** argv)
{
    bench::preferOffscreenPlatform();
    QApplication app(argc, argv);
    registerAppFonts();
    const WendrelConfig config = bench::sampleConfig(ruleCount);

    {
        HomePageState state(std::make_shared<bench::MemoryServices>(config));
        QCoro::waitFor(state.load());
        const std::size_t before = heapInUse();
        editRules(state, steps);
        const std::size_t after = heapInUse();
        std::printf("%d steps at %d rules hold %.2f MB (%.1f KB a step)\n", steps, ruleCount,
                    static_cast<double>(after - before) / 1e6, static_cast<double>(after - before) / steps / 1e3);
        std::vector<double> times;
        while (state.canUndo()) {
            const auto start = std::chrono::steady_clock::now();
            state.undo();
            times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        }
        std::ranges::sort(times);
        std::printf("one undo at %d rules, the state alone: median %.1f us, p99 %.1f us\n", ruleCount,
                    times[times.size() / 2], times[times.size() * 99 / 100]);
    }

    bench::ShownPage shown(config);
    HomePage* page = shown.page;
    QCoreApplication::processEvents();
    editRules(page->state(), steps);
    QCoreApplication::processEvents();

    std::vector<double> times;
    for (int i = 0; i < steps / 2; ++i) {
        const auto start = std::chrono::steady_clock::now();
        page->state().undo();
        QCoreApplication::processEvents(); // delivers the update requests: the paint
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    // Each undo here selects another rule, so the editor is built again, as a click
    // on another card builds it.
    const bench::Figures drawn = bench::figuresOf(std::move(times));
    std::printf("one undo at %d rules, until drawn: median %.3f ms, p99 %.3f ms\n", ruleCount, drawn.median, drawn.p99);
    return 0;
}
