// The status refresh as the window runs it all day: the real control client and
// page (Qt's offscreen platform) against a daemon stand-in in a child process, so
// that what is measured of this process is the window's work alone. With 10 and
// with 10,000 rules:
//  - per refresh whose answer changes ten rules (the selected one among them): the
//    longest the event loop stalls (gaps between the ticks of a 1 ms timer), and
//    the main thread's CPU time, painting included;
//  - the whole process's CPU over a minute, the window shown and active (a refresh
//    every 2 s) and shown behind another window (every 10 s), nobody typing;
//  - over 1,000 refreshes in a row, the growth of memory, open files and threads.
//
//   status_refresh_bench [--minute=SECONDS] [--refreshes=N]
#include "page_bench.h"
#include "sample_config.h"
#include "sample_status.h"

#include "home/home_page.h"
#include "home/home_page_state.h"
#include "home/home_services.h"
#include "home/status_polling.h"
#include "theme/fonts.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

using namespace wendrel;
using namespace std::chrono_literals;

namespace {

constexpr int changingRules = 10;

// The daemon's answer for `rules` rules, the `turn`th time it is asked: the first
// ten rules' processes start and stop by turns, the others stay as they are.
QByteArray statusAnswer(int rules, int turn, const std::string& configPath)
{
    nlohmann::ordered_json entries = nlohmann::ordered_json::array();
    for (int i = 0; i < rules; ++i) {
        const bool running = i < changingRules ? turn % 2 == 0 : i % 2 == 0;
        entries.push_back(bench::sampleStatusEntry(i, running, running ? "serving" : "idle"));
    }
    const std::string body = nlohmann::ordered_json{{"config_path", configPath},
                                                    {"started_at", "2025-03-01T08:15:30.250Z"},
                                                    {"rules", std::move(entries)}}
                                 .dump();
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size())
        + "\r\nConnection: close\r\n\r\n" + QByteArray::fromStdString(body);
}

// The child process: answers every request on the loopback interface with the
// two answers by turns, and prints its port.
int serve(int rules, const std::string& configPath)
{
    const QByteArray answers[] = {statusAnswer(rules, 0, configPath), statusAnswer(rules, 1, configPath)};
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost))
        return 1;
    int turn = 0;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            auto* head = new QByteArray;
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [&, socket, head] {
                *head += socket->readAll();
                if (!head->contains("\r\n\r\n"))
                    return;
                socket->write(answers[turn++ % 2]);
                socket->disconnectFromHost();
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, [socket, head] {
                delete head;
                socket->deleteLater();
            });
        }
    });
    std::printf("%d\n", server.serverPort());
    std::fflush(stdout);
    return QCoreApplication::exec();
}

double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::size_t entriesIn(const char* directory)
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(directory))
        ++count;
    return count;
}

double residentMegabytes()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1e6;
}

struct Resources {
    double residentMb;
    double heapMb;
    std::size_t openFiles;
    std::size_t threads;
};

Resources resourcesNow()
{
    malloc_trim(0);
    return {residentMegabytes(), static_cast<double>(mallinfo2().uordblks) / 1e6, entriesIn("/proc/self/fd"),
            entriesIn("/proc/self/task")};
}

// The longest gap between the ticks of a 1 ms timer while it runs: how long the
// event loop could not attend to anything else.
class StallProbe {
public:
    StallProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const double gap = static_cast<double>(m_clock.nsecsElapsed()) / 1e6;
            m_longest = std::max(m_longest, gap);
            m_clock.restart();
        });
    }
    void start()
    {
        m_longest = 0;
        m_clock.start();
        m_timer.start();
    }
    double stop()
    {
        m_timer.stop();
        return std::max(0.0, m_longest - 1.0);
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    double m_longest = 0;
};

// One refresh, until whatever it changed has been painted.
void refreshOnce(gui::HomePage& page)
{
    QCoro::waitFor(page.state().refreshStatus());
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

void measure(int rules, const char* program, std::chrono::seconds minute, int refreshes)
{
    QTemporaryDir home;
    const std::filesystem::path configFile = home.path().toStdString() + "/.config/wendrel/config.yaml";
    QProcess daemon;
    daemon.start(QString::fromLocal8Bit(program),
                 {QStringLiteral("--serve=%1").arg(rules), QString::fromStdString(configFile.string())});
    if (!daemon.waitForReadyRead(30'000)) {
        std::fprintf(stderr, "the daemon stand-in did not start\n");
        return;
    }
    WendrelConfig config = bench::sampleConfig(rules);
    config.port = daemon.readLine().trimmed().toInt();
    std::filesystem::create_directories(configFile.parent_path());
    std::ofstream(configFile) << config.toYamlString();
    qputenv("HOME", home.path().toLocal8Bit());

    QWidget window;
    gui::ThemeContext theme;
    theme.install(&window);
    window.resize(1280, 820);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* page = new gui::HomePage(gui::makeDefaultHomeServices(), &window);
    layout->addWidget(page);
    window.show();
    QApplication::setActiveWindow(&window);
    if (!QTest::qWaitForWindowActive(&window) || !QTest::qWaitFor([&] { return page->editor() != nullptr; }, 60'000)) {
        std::fprintf(stderr, "the page did not load\n");
        return;
    }
    // Refreshes come only when called for, until the minute.
    page->statusPolling().setIntervals({.active = 24h, .inactive = 24h});
    for (int i = 0; i < 4; ++i)
        refreshOnce(*page); // warm: fonts, caches, the pool's threads

    std::vector<double> stalls;
    StallProbe probe;
    for (int i = 0; i < 30; ++i) {
        probe.start();
        refreshOnce(*page);
        stalls.push_back(probe.stop());
    }
    std::vector<double> cpu;
    for (int i = 0; i < 30; ++i) {
        const double before = threadCpuSeconds();
        refreshOnce(*page);
        cpu.push_back((threadCpuSeconds() - before) * 1e3);
    }
    const bench::Figures stall = bench::figuresOf(stalls);
    const bench::Figures thread = bench::figuresOf(cpu);
    std::printf("%6d rules: longest event-loop stall per refresh: median %.1f ms, worst %.1f ms (of 30)\n", rules,
                stall.median, stall.worst);
    std::printf("%6d rules: main-thread CPU per refresh: median %.2f ms, worst %.2f ms (of 30)\n", rules,
                thread.median, thread.worst);

    const auto cpuOverMinute = [&](const char* how, gui::StatusPolling::Intervals intervals = {}) {
        page->statusPolling().setIntervals(intervals);
        const double before = processCpuSeconds();
        // The event loop alone, as the application runs it (QTest::qWait would
        // wake every few milliseconds itself).
        QEventLoop idle;
        QTimer::singleShot(minute, &idle, &QEventLoop::quit);
        idle.exec();
        const double used = processCpuSeconds() - before;
        page->statusPolling().setIntervals({.active = 24h, .inactive = 24h});
        std::printf("%6d rules: whole process over %llds, %s: %.3f s of CPU, %.2f %% of one core\n", rules,
                    static_cast<long long>(minute.count()), how, used,
                    100.0 * used / static_cast<double>(minute.count()));
    };
    cpuOverMinute("window active, no refresh at all (for comparison)", {.active = 24h, .inactive = 24h});
    cpuOverMinute("window active, nobody typing (a refresh every 2 s)");
    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    if (!QTest::qWaitForWindowActive(&other))
        std::fprintf(stderr, "another window did not come to the front\n");
    cpuOverMinute("window behind another (a refresh every 10 s)");
    other.hide();
    QApplication::setActiveWindow(&window);

    for (int i = 0; i < 20; ++i)
        refreshOnce(*page);
    const Resources before = resourcesNow();
    for (int i = 0; i < refreshes; ++i)
        refreshOnce(*page);
    const Resources after = resourcesNow();
    std::printf("%6d rules: over %d refreshes: resident %.1f -> %.1f MB, heap in use %.1f -> %.1f MB, "
                "open files %zu -> %zu, threads %zu -> %zu\n",
                rules, refreshes, before.residentMb, after.residentMb, before.heapMb, after.heapMb, before.openFiles,
                after.openFiles, before.threads, after.threads);

    daemon.kill();
    daemon.waitForFinished();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string_view(argv[1]).starts_with("--serve=")) {
        QCoreApplication app(argc, argv);
        return serve(std::atoi(argv[1] + std::strlen("--serve=")), argv[2]);
    }
    std::chrono::seconds minute = 60s;
    int refreshes = 1000;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.starts_with("--minute="))
            minute = std::chrono::seconds(std::atoi(argv[i] + std::strlen("--minute=")));
        else if (arg.starts_with("--refreshes="))
            refreshes = std::atoi(argv[i] + std::strlen("--refreshes="));
    }
    bench::preferOffscreenPlatform();
    QApplication app(argc, argv);
    gui::registerAppFonts();
    for (const int rules : {10, 10'000})
        measure(rules, argv[0], minute, refreshes);
    return 0;
}
