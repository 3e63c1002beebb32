// The real wendrel_gui heard through a real screen reader, as a blind user hears
// it: Orca on an X server, a session bus and an accessibility bus of our own, the
// keys typed through XTEST, and what Orca says read from its debug log, where every
// utterance is a "SPEECH OUTPUT" line. A table of tasks, each with the keys a user
// presses and what must be heard in order, covers what a user must be able to do
// with the screen reader alone: find and select a rule and hear its status, read
// and edit every field, choose the readiness type, save, undo and redo, choose a
// theme, delete and add rules, refresh, and hear errors and transient messages.
//
// Orca's "replace" option ends every other Orca of this user, so this test never
// runs beside another that starts one (CTest's RUN_SERIAL).
#include "accessibility_bus.h"
#include "config/config_store.h"
#include "home/home_page_state.h"
#include "loopback_http_server.h"
#include "sample_config.h"
#include "temp_home.h"
#include "x11_client.h"
#include "xvfb.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTime>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using wendrel::test::processEventsUntil;

// X keysyms of the keys the tasks press; printable ASCII keysyms are the characters.
constexpr std::uint32_t tab = 0xff09, shift = 0xffe1, control = 0xffe3, alt = 0xffe9, up = 0xff52, down = 0xff54,
                        right = 0xff53, space = 0x20, del = 0xffff, f5 = 0xffc2, escape = 0xff1b;
using Chord = std::vector<std::uint32_t>; // pressed together

// The time Orca is given for each key, as a user's pace would.
constexpr auto perKey = 600ms;

// What Orca says, read as it says it. Orca writes its debug log through a buffered
// file that it never flushes, but line by line to a terminal: the log is a
// pseudo-terminal, read here.
class SpeechLog {
public:
    SpeechLog()
    {
        termios raw{};
        cfmakeraw(&raw);
        int secondary = -1;
        if (::openpty(&m_primary, &secondary, nullptr, &raw, nullptr) != 0)
            return;
        m_path = ::ttyname(secondary);
        // The whole log, for a person to read: WENDREL_ORCA_LOG=file.
        if (const char* copy = std::getenv("WENDREL_ORCA_LOG"))
            m_copy = std::fopen(copy, "w");
        // Kept open so that the terminal lives between Orca's writes.
        m_secondary = secondary;
        ::fcntl(m_primary, F_SETFL, ::fcntl(m_primary, F_GETFL) | O_NONBLOCK);
    }
    ~SpeechLog()
    {
        if (m_copy)
            std::fclose(m_copy);
        for (const int fd : {m_primary, m_secondary})
            if (fd >= 0)
                ::close(fd);
    }
    SpeechLog(const SpeechLog&) = delete;
    SpeechLog& operator=(const SpeechLog&) = delete;

    // The terminal's path, for Orca's --debug-file; empty when none could be made.
    const QString& path() const { return m_path; }

    // Reads what Orca wrote since the last call; returns the utterances so far.
    const QStringList& spoken()
    {
        char buffer[65536];
        ssize_t n = 0;
        while ((n = ::read(m_primary, buffer, sizeof buffer)) > 0)
            m_pending.append(buffer, n);
        qsizetype end = 0;
        while ((end = m_pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(m_pending.left(end));
            if (m_copy)
                std::fprintf(m_copy, "%s\n", line.toUtf8().constData());
            m_pending.remove(0, end + 1);
            // 15:05:56.676387 - SPEECH OUTPUT: 'Name text.'{'established': False}
            static const QRegularExpression utterance(
                QStringLiteral("^(\\d\\d:\\d\\d:\\d\\d\\.\\d+) - SPEECH OUTPUT: '(.*)'\\s*\\{'established"));
            const QRegularExpressionMatch match = utterance.match(line);
            if (match.hasMatch()) {
                m_spoken << match.captured(2).trimmed();
                m_times << QTime::fromString(match.captured(1).left(12), QStringLiteral("HH:mm:ss.zzz"));
            }
        }
        return m_spoken;
    }

    // When Orca said the utterance at `index` of spoken(), by its own clock.
    QTime spokenAt(qsizetype index) const { return m_times.at(index); }

private:
    int m_primary = -1;
    int m_secondary = -1;
    QString m_path;
    QByteArray m_pending;
    QStringList m_spoken;
    QList<QTime> m_times;
    std::FILE* m_copy = nullptr;
};

// Whether `heard` holds each of `expected` in this order, each inside one
// utterance; `from` is where the search starts.
bool heardInOrder(const QStringList& heard, qsizetype from, const QStringList& expected)
{
    qsizetype next = from;
    for (const QString& part : expected) {
        while (next < heard.size() && !heard.at(next).contains(part))
            ++next;
        if (next == heard.size())
            return false;
        ++next;
    }
    return true;
}


QProcessEnvironment desktopEnvironment(const std::filesystem::path& home, const std::string& display,
                                       const wendrel::test::AccessibilityBus& bus)
{
    const std::filesystem::path runtimeDir = home / "runtime";
    std::filesystem::create_directories(runtimeDir);
    std::filesystem::permissions(runtimeDir, std::filesystem::perms::owner_all);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), QString::fromStdString(home.string()));
    env.remove(QStringLiteral("USERPROFILE"));
    env.insert(QStringLiteral("DISPLAY"), QString::fromStdString(display));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtimeDir.string()));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.sessionAddress());
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    return env;
}

void stop(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(10'000)) {
        process.kill();
        process.waitForFinished(10'000);
    }
}

// The daemon's answer: the first rule runs, the others have no entry.
QByteArray statusDocument(bool running = true)
{
    if (!running) {
        return R"({"config_path":"config.yaml","started_at":"2025-03-01T08:15:30.250Z","rules":[)"
               R"({"name":"ComfyUI","source_port":8189,"target_port":8188,"enabled":true,"listener_bound":true,)"
               R"("process_running":false,"ready":false,"active_connections":0,)"
               R"("last_activity_at":null,"idle_timeout_seconds":900,"pid":null,"message":"idle"}]})";
    }
    return R"({"config_path":"config.yaml","started_at":"2025-03-01T08:15:30.250Z","rules":[)"
           R"({"name":"ComfyUI","source_port":8189,"target_port":8188,"enabled":true,"listener_bound":true,)"
           R"("process_running":true,"ready":true,"active_connections":2,)"
           R"("last_activity_at":"2025-03-01T09:02:11.004Z","idle_timeout_seconds":900,"pid":812,"message":"running"}]})";
}

struct Task {
    const char* name;
    std::vector<Chord> keys;
    QStringList heard; // each a part of one utterance, in this order
    std::function<void()> before = {};
    std::function<void()> after = {};
};

// An X server, a session bus with an accessibility bus, the program on them with a
// configuration of the test's, and Orca listening; the window has the keyboard.
class ScreenReader : public testing::Test {
protected:
    void SetUp() override
    {
        auto started = wendrel::test::Xvfb::start("1400x900x24");
        ASSERT_TRUE(started.has_value()) << started.error();
        server = std::move(*started);
        auto accessibility = wendrel::test::AccessibilityBus::start();
        ASSERT_TRUE(accessibility.has_value()) << accessibility.error();
        bus = std::move(*accessibility);
        auto client = wendrel::test::X11Client::connect(server->display());
        ASSERT_TRUE(client.has_value()) << client.error();
        x11 = std::move(*client);
        ASSERT_FALSE(log.path().isEmpty()) << "no pseudo-terminal for the screen reader's log";
    }

    void TearDown() override
    {
        stop(reader);
        stop(app);
    }

    // Starts the program on `config` and Orca, and gives the window the keyboard.
    void start(const wendrel::WendrelConfig& config)
    {
        std::filesystem::create_directories(configFile().parent_path());
        wendrel::test::writeFile(configFile(), config.toYamlString());

        QProcessEnvironment appEnv = desktopEnvironment(home.path(), server->display(), *bus);
        appEnv.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        appEnv.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        appEnv.insert(QStringLiteral("LSAN_OPTIONS"), QStringLiteral("suppressions=" WENDREL_LSAN_SUPPRESSIONS));
        // It says when its first frame with the configuration loaded is drawn.
        appEnv.insert(QStringLiteral("WENDREL_STARTUP_PROBE"), QStringLiteral("report"));
        app.setProcessEnvironment(appEnv);
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.start(QStringLiteral(WENDREL_GUI_PROGRAM), {});
        ASSERT_TRUE(app.waitForStarted(10'000)) << app.errorString().toStdString();
        QByteArray said;
        ASSERT_TRUE(processEventsUntil(
            [&] {
                said += app.readAllStandardOutput();
                return said.contains("wendrel-startup-probe");
            },
            120s))
            << "the configuration did not load";
        ASSERT_TRUE(processEventsUntil(
            [&] {
                auto found = x11->waitForWindow(QStringLiteral("wendrel"), 0ms);
                window = found.value_or(0);
                return window != 0;
            },
            60s))
            << "the window did not appear";

        const std::filesystem::path readerHome = home.path() / "screen-reader";
        std::filesystem::create_directories(readerHome / "prefs");
        reader.setProcessEnvironment(desktopEnvironment(readerHome, server->display(), *bus));
        reader.setProcessChannelMode(QProcess::MergedChannels);
        reader.start(QStringLiteral("orca"), {QStringLiteral("--replace"), QStringLiteral("--user-prefs"),
                                              QString::fromStdString((readerHome / "prefs").string()),
                                              QStringLiteral("--debug-file=") + log.path()});
        ASSERT_TRUE(reader.waitForStarted(10'000)) << "orca is not installed (scripts/setup installs it)";
        ASSERT_TRUE(processEventsUntil([&] { return heardInOrder(log.spoken(), 0, {"Screen reader on."}); }, 60s))
            << reader.readAll().toStdString();

        // The window takes the keyboard as a user's click gives it; its first
        // control has the focus then.
        ASSERT_TRUE(x11->click(window, QPoint(4, 4)).has_value());
        ASSERT_TRUE(processEventsUntil([&] { return heardInOrder(log.spoken(), 0, {"Settings push button"}); }, 60s))
            << log.spoken().join(QStringLiteral(" | ")).toStdString();
    }

    std::filesystem::path configFile() const { return home.configFile(); }

    // Waits while the event loop runs, so that the stand-in daemon answers, and
    // reads the log, so that Orca never waits for room to write it.
    void pause(std::chrono::milliseconds duration)
    {
        processEventsUntil(
            [&] {
                log.spoken();
                return false;
            },
            duration);
    }

    std::unique_ptr<wendrel::test::Xvfb> server;
    std::unique_ptr<wendrel::test::AccessibilityBus> bus;
    std::unique_ptr<wendrel::test::X11Client> x11;
    SpeechLog log;
    wendrel::test::TempHome home;
    QProcess app;
    QProcess reader;
    std::uint32_t window = 0;
};

TEST_F(ScreenReader, aUserHearsAndDoesEveryTaskWithTheKeyboardAlone)
{
    wendrel::test::LoopbackHttpServer daemon;
    daemon.setScript(wendrel::test::answer(200, statusDocument()));

    // Three rules; the daemon knows the first.
    wendrel::WendrelConfig config = wendrel::ConfigStore::defaultConfig();
    wendrel::PortRule whisper = config.rules[0];
    whisper.name = "Whisper";
    whisper.sourcePort = 8290;
    wendrel::PortRule ollama = config.rules[0];
    ollama.name = "Ollama";
    ollama.sourcePort = 8391;
    config = config.withRules(config.rules.appended(whisper).appended(ollama));
    config.port = daemon.port();
    const std::filesystem::path configFile = this->configFile();
    const auto savedConfig = [&] { return wendrel::WendrelConfig::fromYaml(wendrel::test::readFile(configFile)); };
    start(config);
    if (HasFatalFailure())
        return;

    // Waits until the saved file holds what `holds` looks for.
    const auto fileHolds = [&](std::function<bool(const wendrel::WendrelConfig&)> holds) {
        return [&, holds] {
            EXPECT_TRUE(processEventsUntil([&] { return !log.spoken().isEmpty() && savedConfig() && holds(*savedConfig()); }, 30s))
                << "config.yaml holds:\n" << wendrel::test::readFile(configFile);
        };
    };
    const std::string brokenFile = "rules: [\n  {name: half\n";
    const auto broken = wendrel::WendrelConfig::fromYaml(brokenFile);
    ASSERT_FALSE(broken.has_value());
    const QString loadError = QString::fromStdString(broken.error().text());

    const Task tasks[] = {
        {"the list, reached with Tab, names its current rule and the daemon's word on it",
         {{tab}, {tab}, {tab}, {tab}},
         {"Add rule push button", "Refresh push button", "Save config push button", "Rules", "table with 3 rows",
          "ComfyUI, 8189 -> 8188, running"}},
        // Each selection brings a new editor, whose fields flood the screen reader
        // with events; it speaks once it is through them, which a user waits for.
        {"an arrow key selects a rule and says it", {{down}}, {"Whisper, 8290 -> 8188, daemon not reached"}},
        {"and back", {{up}}, {"ComfyUI, 8189 -> 8188, running"}},
        {"the daemon stopping the selected rule's process is heard, with no key pressed",
         {},
         {"ComfyUI: process stopped, not ready"},
         [&] { daemon.setScript(wendrel::test::answer(200, statusDocument(false))); }},
        {"and starting it again", {}, {"ComfyUI: process running, ready"},
         [&] { daemon.setScript(wendrel::test::answer(200, statusDocument())); }},
        {"the status chips are one stop that reads all five", {{tab}},
         {"Status: listener: bound, process: running, ready: yes, active: 2, pid: 812"}},
        {"a field says its label and its whole text", {{tab}}, {"Name text", "ComfyUI selected"}},
        {"typing, undo and redo say what the field holds now",
         {{'x'}, {control, 'z'}, {control, shift, 'z'}, {control, 'z'}},
         {"Undid: edit of Name. Name. ComfyUI", "Redid: edit of Name. Name. x", "Undid: edit of Name. Name. ComfyUI"}},
        {"every field on the way says its label and its whole text",
         {{tab}, {tab}, {tab}, {tab}, {tab}, {tab}, {tab}, {tab}, {tab}, {tab}},
         {"Command text", "python3 selected", "Source host text", "127.0.0.1 selected", "Source port text",
          "8189 selected", "Target host text", "127.0.0.1 selected", "Target port text", "8188 selected",
          "Working dir text", "/home/tobren/Projects/ComfyUI selected", "Args (newline separated) text", "8188",
          "Idle timeout (sec) text", "900 selected", "Startup timeout (sec) text", "180 selected",
          "Graceful shutdown (sec) text", "10 selected"}},
        {"the readiness drop-down says its name, its kind and its value", {{tab}},
         {"Readiness check combo box", "stdout_regex"}},
        {"its menu says each item the arrows reach, and the value chosen", {{space}, {up}, {space}},
         {"Readiness check", "List with 2 items", "stdout_regex", "health_url", "Readiness check combo box",
          "health_url"}},
        {"an empty field is heard too", {{tab}}, {"Health URL text"}},
        {"a save is heard", {{control, 's'}}, {"Saved."}},
        {"the theme is a choice of radio buttons in a dialog, and the choice is kept",
         {{control, ','}, {right}, {space}, {tab}, {tab}, {tab}, {space}, {control, 's'}},
         {"Settings dialog", "System", "selected radio button", "Light", "not selected radio button", "selected",
          "Apply push button", "Health URL text", "Saved."},
         {},
         fileHolds([](const wendrel::WendrelConfig& saved) {
             return saved.rules[0].readiness.type == wendrel::ReadinessType::healthUrl
                 && saved.settings.themeMode == wendrel::AppThemeMode::light;
         })},
        {"a rule deleted from the list is heard, and the rule selected then",
         {{tab}, {tab}, {tab}, {tab}, {tab}, {tab}, {del}},
         {"Rules", "ComfyUI, 8189 -> 8188, running", "Removed rule ComfyUI",
          "Whisper, 8290 -> 8188, daemon not reached"}},
        {"and brought back", {{control, 'z'}}, {"ComfyUI, 8189 -> 8188, running"}},
        {"a rule added is heard", {{control, 'n'}}, {"New rule"}},
        {"Ctrl+F finds rules, and how many is heard once typing pauses", {{control, 'f'}, {'w'}, {'h'}},
         {"Find rules text", "1 of 4 rules"}},
        {"Escape closes the search for the list and its selected rule", {{escape}},
         {"New rule, 9000 -> 9001, daemon not reached"}},
        {"a refresh that finds a broken file says what is wrong", {{f5}}, {loadError},
         [&] { wendrel::test::writeFile(configFile, brokenFile); }},
        {"a save over it says so, and where the old text went", {{control, 's'}},
         {wendrel::gui::HomePageState::keptPreviousFileMessage(
              {.path = "config.yaml.bak", .reason = wendrel::BackupReason::changedOnDisk, .unkept = {}}, false)}},
        {"closing with an edit asks first, and the question is read out", {{control, 'n'}, {control, 'w'}},
         {"Save changes before closing?", "Your edits to 1 rule are not saved in ~/.config/wendrel/config.yaml.",
          "Save push button"}},
        {"Tab reads each answer with its key", {{tab}, {tab}, {tab}},
         {"Cancel push button", "Close without saving push button", "Save push button"}},
        {"Escape keeps the window and what was typed", {{escape}}, {"Name text", "New rule"}},
        {"Close without saving, by its key, ends the program", {{control, 'w'}, {alt, 'w'}},
         {"Save changes before closing?"},
         {},
         [&] {
             // Reading the log meanwhile, so that Orca, and the keys it passes on, never wait.
             EXPECT_TRUE(processEventsUntil(
                 [&] {
                     log.spoken();
                     return app.state() == QProcess::NotRunning;
                 },
                 30s))
                 << "the program did not end";
         }},
    };

    const auto started = std::chrono::steady_clock::now();
    for (const Task& task : tasks) {
        SCOPED_TRACE(task.name);
        if (task.before)
            task.before();
        if (HasFatalFailure())
            return;
        const qsizetype from = log.spoken().size();
        for (const Chord& keys : task.keys) {
            ASSERT_TRUE(x11->pressKeys(keys).has_value());
            pause(perKey);
        }
        EXPECT_TRUE(processEventsUntil([&] { return heardInOrder(log.spoken(), from, task.heard); }, 20s))
            << "expected, in order: " << task.heard.join(QStringLiteral(" | ")).toStdString()
            << "\nheard: " << log.spoken().mid(from).join(QStringLiteral(" | ")).toStdString();
        if (task.after)
            task.after();
    }
    // The broken file was kept aside by the last save.
    EXPECT_EQ(wendrel::test::readFile(configFile.parent_path() / "config.yaml.bak"), brokenFile);
    RecordProperty("tasks_seconds",
                   static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(
                                        std::chrono::steady_clock::now() - started)
                                        .count()));

    stop(reader);
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
    // What was not saved stays unsaved: the file holds the three rules and the one
    // added and saved, not the one added before closing.
    ASSERT_TRUE(savedConfig().has_value());
    EXPECT_EQ(savedConfig()->rules.size(), config.rules.size() + 1);
}


// With 10,000 rules every key in the list is heard, Delete says which rule went
// and which is selected now, and the time from each key to what it brings (as
// Orca logs it) is reported.
TEST_F(ScreenReader, tenThousandRulesAreHeardKeyByKey)
{
    constexpr std::uint32_t endKey = 0xff57, homeKey = 0xff50;
    const wendrel::WendrelConfig config = wendrel::bench::sampleConfig(10'000);
    const auto nameOf = [&](std::size_t i) { return QString::fromStdString(config.rules[i].name); };
    start(config);
    if (HasFatalFailure())
        return;

    struct Step {
        const char* name;
        Chord key;
        QStringList heard; // in order
    };
    const std::size_t last = config.rules.size() - 1;
    const Step steps[] = {
        {"Tab", {tab}, {"Add rule push button"}},
        {"Tab", {tab}, {"Refresh push button"}},
        {"Tab", {tab}, {"Save config push button"}},
        {"Tab to the list", {tab}, {"table with 10000 rows", nameOf(0)}},
        {"Down", {down}, {nameOf(1)}},
        {"End", {endKey}, {nameOf(last)}},
        {"Home", {homeKey}, {nameOf(0)}},
        {"Delete", {del}, {"Removed rule " + nameOf(0), nameOf(1)}},
    };
    QStringList timings;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const qsizetype from = log.spoken().size();
        const QTime pressed = QTime::currentTime();
        ASSERT_TRUE(x11->pressKeys(step.key).has_value());
        QStringList expected = step.heard;
        EXPECT_TRUE(processEventsUntil([&] { return heardInOrder(log.spoken(), from, expected); }, 30s))
            << "expected, in order: " << expected.join(QStringLiteral(" | ")).toStdString()
            << "\nheard: " << log.spoken().mid(from).join(QStringLiteral(" | ")).toStdString();
        // From the key to the last of what it must bring, as Orca's log has it.
        qsizetype said = from;
        for (const QString& part : step.heard) {
            while (said < log.spoken().size() && !log.spoken().at(said).contains(part))
                ++said;
        }
        if (said < log.spoken().size()) {
            const int ms = pressed.msecsTo(log.spokenAt(said));
            timings << QStringLiteral("%1 %2 ms").arg(QString::fromUtf8(step.name)).arg(ms);
        }
        pause(perKey);
    }
    // Reported, not checked: times belong to no pass or fail. What made them long
    // (the screen reader asking each of 10,000 cards) the list's own tests rule out.
    std::cout << "[ timings  ] " << timings.join(QStringLiteral(", ")).toStdString() << "\n";
    RecordProperty("timings", timings.join(QStringLiteral(", ")).toStdString());
}

} // namespace
