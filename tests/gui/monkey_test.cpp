// The real wendrel_gui under a minute of random real input: clicks of every
// button, double clicks, drags and wheel turns anywhere in its window, keys and
// shortcuts, sent through the X server (XTEST) as a careless hand sends them, and
// the primary selection left now and then to no program, as other programs do.
// It must neither crash nor end, whatever it is given; under the sanitizers, as
// `scripts/test` builds it, every fault of memory or undefined behaviour along the
// way ends it too. The run is seeded: WENDREL_MONKEY_SEED replays or varies it.
#include "real_window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <random>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace wendrel::test;

using Chord = std::vector<std::uint32_t>;

// Keys a user may press anywhere: letters, digits, editing and moving keys, and
// the window's shortcuts but those that close it (closing is tested apart).
std::vector<Chord> keys()
{
    constexpr std::uint32_t shift = 0xffe1, control = 0xffe3, alt = 0xffe9;
    std::vector<Chord> chords;
    for (char c = 'a'; c <= 'z'; ++c)
        chords.push_back({static_cast<std::uint32_t>(c)});
    for (char c = '0'; c <= '9'; ++c)
        chords.push_back({static_cast<std::uint32_t>(c)});
    for (const std::uint32_t key : {0x20u /* space */, 0xff08u /* BackSpace */, 0xffffu /* Delete */,
                                    0xff09u /* Tab */, 0xff0du /* Return */, 0xff1bu /* Escape */, 0xff51u,
                                    0xff52u, 0xff53u, 0xff54u /* arrows */, 0xff50u /* Home */, 0xff57u /* End */,
                                    0xff55u /* Page Up */, 0xff56u /* Page Down */, 0xffc2u /* F5 */})
        chords.push_back({key});
    chords.push_back({shift, 0xff09u});
    for (const char c : {'z', 'y', 'a', 'n', 's', 'r', 'c', 'v', 'x', ','})
        chords.push_back({control, static_cast<std::uint32_t>(c)});
    chords.push_back({control, shift, 'z'});
    chords.push_back({alt, 0xff54u}); // Alt+Down, a drop-down's menu
    return chords;
}

TEST_F(RealWindow, aMinuteOfRandomInputNeitherCrashesNorEndsTheProgram)
{
    const char* given = std::getenv("WENDREL_MONKEY_SEED");
    const unsigned seed = given ? static_cast<unsigned>(std::strtoul(given, nullptr, 10)) : 20261218u;
    std::cout << "[ seed     ] WENDREL_MONKEY_SEED=" << seed << "\n";
    RecordProperty("seed", static_cast<int>(seed));

    // Rules enough for the list to scroll, and a daemon that is never reached.
    const wendrel::WendrelConfig defaults = wendrel::ConfigStore::defaultConfig();
    auto rules = defaults.rules;
    for (int i = 0; i < 20; ++i) {
        wendrel::PortRule rule = defaults.rules[0];
        rule.name = "rule " + std::to_string(i);
        rule.sourcePort = 9000 + i;
        rules = rules.appended(rule);
    }
    std::filesystem::create_directories(home.configDir());
    writeFile(home.configFile(), defaults.withRules(rules).toYamlString());
    launch();
    if (HasFatalFailure())
        return;
    takeKeyboard();
    if (HasFatalFailure())
        return;

    std::mt19937 random(seed);
    const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    const auto anywhere = [&] { return QPoint(pick(0, 1279), pick(0, 819)); };
    const std::vector<Chord> chords = keys();
    using X = X11Client;
    // QProcess learns of its child's end only in an event loop, which this one
    // does not run: it is asked.
    const auto running = [&] { return !program->waitForFinished(0) && program->state() == QProcess::Running; };
    int events = 0;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
        ASSERT_TRUE(running()) << "the program ended after " << events << " events (seed " << seed << ")\n"
                               << diagnostics();
        const int kind = pick(0, 99);
        std::expected<void, std::string> sent;
        if (kind < 35) {
            sent = x11->click(window, anywhere());
        } else if (kind < 40) {
            const QPoint at = anywhere();
            sent = x11->click(window, at);
            if (sent)
                sent = x11->click(window, at);
        } else if (kind < 46) {
            sent = x11->click(window, anywhere(), X::middle);
        } else if (kind < 49) {
            sent = x11->click(window, anywhere(), X::right);
        } else if (kind < 57) {
            const QPoint from = anywhere();
            sent = x11->drag(window, from, from + QPoint(pick(-300, 300), pick(-300, 300)), X::left, pick(2, 10));
        } else if (kind < 67) {
            sent = x11->wheel(window, anywhere(), pick(-3, 3));
        } else if (kind < 70) {
            // What another program selected, and took with it when it ended.
            sent = x11->clearPrimarySelection();
        } else {
            sent = x11->pressKeys(chords[static_cast<std::size_t>(pick(0, static_cast<int>(chords.size()) - 1))]);
        }
        ASSERT_TRUE(done(sent)) << "after " << events << " events (seed " << seed << "), the program "
                                << (running() ? "running" : "ended") << "\n"
                                << diagnostics();
        ++events;
        std::this_thread::sleep_for(std::chrono::milliseconds(pick(5, 40)));
    }
    RecordProperty("events", events);
    std::cout << "[ events   ] " << events << " in a minute\n";
    ASSERT_TRUE(running()) << "the program ended (seed " << seed << ")\n" << diagnostics();

    // Whatever is open is closed, and the window with it, without saving.
    constexpr std::uint32_t escape = 0xff1b, alt = 0xffe9;
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(done(x11->pressKeys({escape})));
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(done(x11->requestClose(window)));
    if (!program->waitForFinished(3000)) {
        ASSERT_TRUE(done(x11->pressKeys({alt, 'w'}))); // the question before closing
    }
    expectExitCodeZero();
}

} // namespace
