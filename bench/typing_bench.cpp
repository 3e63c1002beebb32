// One keystroke in the editor's "Name" field until the page has been drawn again:
// the state replaced, the list and the editor brought up to date, and the dirty
// parts painted. Runs with 100, 1,000 and 10,000 rules on Qt's offscreen platform.
// Then one keystroke in the rule list's "Find rules" field at 10,000 rules, the
// list searched and drawn again: typing "service-4", deleting it, and again.
#include "page_bench.h"
#include "sample_config.h"

#include "home/home_page.h"
#include "home/rule_editor.h"
#include "home/rule_list.h"
#include "controls/text_field.h"
#include "theme/fonts.h"
#include "theme/theme_context.h"

#include <QApplication>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace wendrel;
using namespace wendrel::gui;

namespace {

bench::Figures typeInto(int rules, int keystrokes)
{
    bench::ShownPage shown(bench::sampleConfig(rules));
    gui::HomePage* page = shown.page;
    page->state().select(rules / 2);
    QCoreApplication::processEvents();

    TextField* name = page->editor()->field("Name");
    name->setFocus();
    QWidget* keys = name->editor();
    std::vector<double> times;
    times.reserve(static_cast<std::size_t>(keystrokes));
    for (int i = 0; i < keystrokes; ++i) {
        const char key = static_cast<char>('a' + i % 26);
        const auto start = std::chrono::steady_clock::now();
        QTest::keyClick(keys, key);
        QCoreApplication::processEvents(); // delivers the update requests: the paint
        const auto end = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        if (i % 40 == 39) { // keep the name short: clear it without timing that
            QTest::keyClick(keys, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(keys, Qt::Key_Backspace);
            QCoreApplication::processEvents();
        }
    }
    return bench::figuresOf(std::move(times));
}

bench::Figures searchFor(int rules, int keystrokes)
{
    bench::ShownPage shown(bench::sampleConfig(rules));
    gui::HomePage* page = shown.page;
    QCoreApplication::processEvents();
    RuleListPanel& list = page->ruleList();
    list.openSearch();
    QWidget* keys = list.searchField().editor();
    const QString text = QStringLiteral("service-4");
    std::vector<double> times;
    times.reserve(static_cast<std::size_t>(keystrokes));
    for (int i = 0; static_cast<int>(times.size()) < keystrokes; ++i) {
        // Typed letter by letter, then taken back letter by letter: each key
        // searches all the rules and draws the cards found.
        const int step = i % (2 * static_cast<int>(text.size()));
        const bool typing = step < text.size();
        const auto start = std::chrono::steady_clock::now();
        if (typing)
            QTest::keyClicks(keys, text.mid(step, 1));
        else
            QTest::keyClick(keys, Qt::Key_Backspace);
        QCoreApplication::processEvents();
        const auto end = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    return bench::figuresOf(std::move(times));
}

} // namespace

int main(int argc, char** argv)
{
    bench::preferOffscreenPlatform();
    QApplication app(argc, argv);
    registerAppFonts();
    // One size alone when given, for profiling.
    std::vector<int> sizes = {100, 1000, 10000};
    if (argc > 1)
        sizes = {std::atoi(argv[1])};
    std::printf("%-8s %12s %12s\n", "rules", "median ms", "p99 ms");
    for (int rules : sizes) {
        const bench::Figures f = typeInto(rules, 400);
        std::printf("%-8d %12.3f %12.3f%s\n", rules, f.median, f.p99, rules == 10000 ? "   target: p99 < 2" : "");
    }
    const bench::Figures search = searchFor(10000, 360);
    std::printf("find rules, one keystroke at 10,000 rules: median %.3f ms, p99 %.3f ms, worst %.3f ms"
                "   target: within a frame (16 ms)\n",
                search.median, search.p99, search.worst);
    return 0;
}
