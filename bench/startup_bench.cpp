// Start-up of wendrel_gui against a bare Qt Widgets window, in the same run, on an
// X server of our own: the time from just before exec to the first frame drawn
// with the configuration loaded (the bare window: its first frame), and the peak
// resident memory of the process. Both programs report their first frame through
// the start-up probe (WENDREL_STARTUP_PROBE=1) and then quit; the peak comes from
// wait4(). Runs alternate between the two programs so drift hits both alike.
// A third series, after them, starts wendrel_gui on a file of 10,000 rules.
//
//   startup_bench [--runs=N]
#include "config/config_store.h"
#include "sample_config.h"
#include "xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Sample {
    double firstFrameMs;
    double peakRssMiB;
};

struct Program {
    std::string name;
    std::string path;
    std::filesystem::path home;
    std::vector<Sample> samples;
};

std::int64_t monotonicNs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// A home whose configuration file already exists, so every run loads it.
std::filesystem::path makeHome(const wendrel::WendrelConfig& config)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "wendrel-startup-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    const std::filesystem::path home = pattern;
    std::filesystem::create_directories(home / ".config" / "wendrel");
    std::filesystem::create_directories(home / "runtime");
    std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
    std::ofstream(home / ".config" / "wendrel" / "config.yaml") << config.toYamlString();
    return home;
}

std::optional<Sample> runOnce(const std::string& program, const std::string& display,
                              const std::filesystem::path& home)
{
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return std::nullopt;

    std::vector<std::string> env = {
        "HOME=" + home.string(),
        "DISPLAY=" + display,
        "QT_QPA_PLATFORM=xcb",
        "XDG_RUNTIME_DIR=" + (home / "runtime").string(),
        // No desktop session: nothing to reach, and no bus started on demand.
        "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (home / "no-bus").string(),
        "WENDREL_STARTUP_PROBE=1",
    };
    if (const char* path = std::getenv("PATH"))
        env.push_back(std::string("PATH=") + path);
    env.push_back("WENDREL_STARTUP_T0_NS=");  // filled in just before fork
    std::vector<char*> argv = {const_cast<char*>(program.c_str()), nullptr};

    const std::int64_t t0 = monotonicNs();
    env.back() += std::to_string(t0);
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid < 0)
        return std::nullopt;
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        const int devNull = ::open("/dev/null", O_RDWR);
        ::dup2(devNull, STDIN_FILENO);
        ::dup2(devNull, STDERR_FILENO);
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);

    std::string output;
    const std::int64_t deadline = t0 + 60'000'000'000;
    for (;;) {
        const std::int64_t left = (deadline - monotonicNs()) / 1'000'000;
        if (left <= 0) {
            ::kill(pid, SIGKILL);
            break;
        }
        pollfd p{out[0], POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0)
            continue;
        char buffer[512];
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);

    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    const auto at = output.find("first-frame-ms=");
    if (at == std::string::npos || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s: no first frame reported (exit status %d)\n", program.c_str(), status);
        return std::nullopt;
    }
    return Sample{std::strtod(output.c_str() + at + std::strlen("first-frame-ms="), nullptr),
                  static_cast<double>(usage.ru_maxrss) / 1024.0};
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char* argv[])
{
    int runs = 10;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--runs=", 7) == 0)
            runs = std::max(1, std::atoi(argv[i] + 7));
    }

    auto xvfb = wendrel::test::Xvfb::start("1600x1000x24");
    if (!xvfb) {
        std::fprintf(stderr, "startup_bench: %s\n", xvfb.error().c_str());
        return 1;
    }
    std::vector<Program> programs = {
        {"wendrel_gui", WENDREL_GUI_PROGRAM, makeHome(wendrel::ConfigStore::defaultConfig()), {}},
        {"bare window", BARE_WINDOW_PROGRAM, makeHome(wendrel::ConfigStore::defaultConfig()), {}},
        {"10,000 rules", WENDREL_GUI_PROGRAM, makeHome(wendrel::bench::sampleConfig(10000)), {}},
    };
    // One unmeasured run each brings libraries, fonts and the files into the page cache.
    for (auto& p : programs)
        if (!runOnce(p.path, (*xvfb)->display(), p.home))
            return 1;
    // The two compared programs alternate; the large file's runs come after them,
    // since the X server and the kernel are still clearing up after such a run
    // when the next program starts.
    const auto measure = [&](Program& p) {
        auto sample = runOnce(p.path, (*xvfb)->display(), p.home);
        if (sample)
            p.samples.push_back(*sample);
        return sample.has_value();
    };
    for (int run = 0; run < runs; ++run) {
        if (!measure(programs[0]) || !measure(programs[1]))
            return 1;
    }
    for (int run = 0; run < runs; ++run) {
        if (!measure(programs[2]))
            return 1;
    }
    for (const auto& p : programs)
        std::filesystem::remove_all(p.home);

    std::printf("%-14s %22s %18s   (medians of %d runs, Xvfb %s)\n", "program", "first frame (ms)",
                "peak RSS (MiB)", runs, (*xvfb)->display().c_str());
    std::vector<std::pair<double, double>> medians;
    for (const auto& p : programs) {
        std::vector<double> frames, rss;
        for (const auto& s : p.samples) {
            frames.push_back(s.firstFrameMs);
            rss.push_back(s.peakRssMiB);
        }
        medians.emplace_back(median(frames), median(rss));
    }
    const auto row = [&](std::size_t i, const char* target) {
        std::printf("%-14s %22.1f %18.1f   %s\n", programs[i].name.c_str(), medians[i].first, medians[i].second,
                    target);
    };
    row(0, "");
    row(1, "");
    const double frameRatio = medians[0].first / medians[1].first;
    const double rssRatio = medians[0].second / medians[1].second;
    std::printf("%-14s %21.2fx %17.2fx   target: at most 1.3x on both%s\n", "ratio", frameRatio, rssRatio,
                frameRatio <= 1.3 && rssRatio <= 1.3 ? "" : "   MISSED");
    row(2, medians[2].first <= 400 ? "target: first frame within 400 ms" : "target: first frame within 400 ms   MISSED");
    return 0;
}
