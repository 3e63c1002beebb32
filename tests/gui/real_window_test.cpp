// The real wendrel_gui, as a user starts it, in a window on an X server of our
// own: it creates the default configuration in an empty home, draws its window,
// takes a new rule name typed on the keyboard, saves it when "Save config" is
// clicked, lays the page out again when the window narrows, and ends with exit
// code 0 when the window is asked to close. And what undo takes back from the
// pointer and the keyboard is what the next save writes.
#include "real_window.h"

#include "contrast.h"

#include "controls/button.h"
#include "controls/segmented_button.h"
#include "controls/text_field.h"
#include "home/header.h"
#include "home/home_page.h"
#include "home/home_page_state.h"
#include "home/rule_editor.h"
#include "home/rule_list.h"
#include "home/settings_dialog.h"
#include "loopback_http_server.h"
#include "session_manager.h"
#include "wait_until.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QSet>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using namespace wendrel::test;

// A daemon that takes every connection and never answers: the kernel completes the
// handshake into the listening queue, and nobody ever reads. Port 0 when the socket
// could not be made.
class SilentDaemon {
public:
    SilentDaemon()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(m_fd, 64) != 0 || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
    }
    ~SilentDaemon()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    SilentDaemon(const SilentDaemon&) = delete;
    SilentDaemon& operator=(const SilentDaemon&) = delete;
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

// What the page shows, at `windowSize`, once Ctrl+N has added a rule to the
// default configuration, `name` has been typed, and each Tab after it has moved the
// focus on through the new rule's form: for each text field that takes the focus, where it lies in the
// window, whether the window shows it whole, and a few pixels of its outline (on
// the straight parts of its sides, near the top and the bottom) as the page draws
// them. The page fills the window.
struct FocusStep {
    int tabs; // since the step before (the drop-down between fields takes one)
    QString field;
    QRect rect;
    bool whole;
    std::vector<std::pair<QPoint, QRgb>> outline;
};

std::optional<std::vector<FocusStep>> focusStepsThroughANewRule(const std::filesystem::path& configFile,
                                                                 QSize windowSize, const QString& name)
{
    auto services = std::make_shared<wendrel::test::FakeHomeServices>();
    services->path = configFile.string();
    services->fileContent = wendrel::ConfigStore::defaultConfig();
    wendrel::gui::HomePage page(services);
    page.resize(windowSize);
    page.show();
    QApplication::setActiveWindow(&page);
    if (!QTest::qWaitForWindowActive(&page) || !QTest::qWaitFor([&] { return page.editor() != nullptr; }))
        return std::nullopt;
    const auto inPage = [&page](const QWidget& widget) {
        return QRect(widget.mapTo(&page, QPoint(0, 0)), widget.size());
    };
    std::vector<FocusStep> steps;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_N, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), name);
    int tabs = 0;
    for (int tab = 0; tab < 40; ++tab, ++tabs) {
        // Layouts finish in posted events, as in the program before it paints.
        QCoreApplication::processEvents();
        QWidget* focused = QApplication::focusWidget();
        if (!focused || !page.editor() || !page.editor()->isAncestorOf(focused)) {
            if (!steps.empty())
                break; // past the form
        } else if (auto* field = qobject_cast<wendrel::gui::TextField*>(focused->parentWidget())) {
            const QRect rect = inPage(*field);
            QRect shown = rect;
            for (const QWidget* ancestor = field->parentWidget(); ancestor; ancestor = ancestor->parentWidget())
                shown &= inPage(*ancestor);
            const QImage picture = page.grab().toImage();
            FocusStep step{.tabs = tabs, .field = field->label(), .rect = rect, .whole = shown == rect, .outline = {}};
            tabs = 0;
            // Inside the 2-pixel outline of a focused field, below its label and its
            // 16-pixel corners.
            for (const int x : {rect.left() + 1, rect.right() - 1}) {
                for (const int y : {rect.top() + 28, rect.bottom() - 20})
                    step.outline.emplace_back(QPoint(x, y), picture.pixel(x, y));
            }
            steps.push_back(std::move(step));
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    return steps;
}

// Whether `picture`, taken at `scale` device pixels to the window's pixel, shows
// `step`'s outline pixels in the colours the page drew them in.
bool showsOutline(const QImage& picture, const FocusStep& step, qreal scale)
{
    return std::ranges::all_of(step.outline, [&](const auto& point) {
        const QPoint at(static_cast<int>((point.first.x() + 0.5) * scale),
                        static_cast<int>((point.first.y() + 0.5) * scale));
        if (!picture.rect().contains(at))
            return false;
        const QColor shown = picture.pixelColor(at);
        const QColor drawn = QColor::fromRgb(point.second);
        return std::abs(shown.red() - drawn.red()) <= 8 && std::abs(shown.green() - drawn.green()) <= 8
            && std::abs(shown.blue() - drawn.blue()) <= 8;
    });
}

TEST_F(RealWindow, writesTheDefaultConfigurationSavesATypedNameFollowsTheWindowsWidthAndClosesWithExitCodeZero)
{
    launch();
    if (HasFatalFailure())
        return;

    // First start: the default configuration, exactly as the writer writes it.
    const std::filesystem::path configFile = home.configFile();
    const wendrel::WendrelConfig defaults = wendrel::ConfigStore::defaultConfig();
    ASSERT_TRUE(waitUntil([&] { return wendrel::test::readFile(configFile) == defaults.toYamlString(); }, 60s))
        << "config.yaml holds:\n" << wendrel::test::readFile(configFile) << "\n" << diagnostics();

    // The wide layout, at the window's first size.
    const QSize firstSize(1280, 820);
    auto wide = x11->grab(window);
    ASSERT_TRUE(wide.has_value()) << wide.error();
    EXPECT_EQ(wide->size(), firstSize);
    const QString widePicture = saveArtefact(*wide, "wendrel_gui_wide.png");
    EXPECT_FALSE(widePicture.isEmpty());
    EXPECT_GT(colourCount(*wide), 16) << "the window looks empty; see " << widePicture.toStdString();

    // A new name for the default rule, typed over the old one, then saved with the button.
    const std::optional<Targets> targets = clickTargets(configFile, firstSize);
    ASSERT_TRUE(targets.has_value()) << "the page did not lay out here";
    ASSERT_TRUE(done(x11->click(window, targets->nameField)));
    ASSERT_TRUE(done(x11->pressKeys({0xffe3 /* Control_L */, 'a'})));
    ASSERT_TRUE(done(x11->type("renamed by keyboard")));
    ASSERT_TRUE(done(x11->click(window, targets->saveButton)));

    wendrel::PortRule renamed = defaults.rules[0];
    renamed.name = "renamed by keyboard";
    const std::string expected = defaults.withRules(defaults.rules.replaced(0, renamed)).toYamlString();
    ASSERT_TRUE(waitUntil([&] { return wendrel::test::readFile(configFile) == expected; }, 60s))
        << "config.yaml holds:\n" << wendrel::test::readFile(configFile) << "\n" << diagnostics();

    // The narrow layout: the header and the panels stack when the window narrows.
    // The window opened centred; at the top left it stays on the screen, whole,
    // for the pictures.
    const QSize narrowSize(900, 900);
    ASSERT_TRUE(x11->setGeometry(window, QRect(QPoint(0, 0), narrowSize)).has_value());
    std::optional<QImage> narrow;
    // Settled when two pictures a moment apart agree.
    ASSERT_TRUE(waitUntil(
        [&] {
            auto before = x11->grab(window);
            std::this_thread::sleep_for(200ms);
            auto after = x11->grab(window);
            if (!before || !after || after->size() != narrowSize || *before != *after)
                return false;
            narrow = *after;
            return true;
        },
        30s))
        << "the window did not settle at 900x900\n" << diagnostics();
    const QString narrowPicture = saveArtefact(*narrow, "wendrel_gui_narrow.png");
    EXPECT_FALSE(narrowPicture.isEmpty());
    EXPECT_GT(colourCount(*narrow), 16) << "the window looks empty; see " << narrowPicture.toStdString();

    closeAndExpectExitCodeZero();
    // Closing does not write the file: it still holds what was saved.
    EXPECT_EQ(wendrel::test::readFile(configFile), expected);
}

// On small screens, and on a large one scaled up, the form shows and can be used
// from the keyboard alone: Ctrl+N puts the keyboard in the new rule's name, typing
// names it, Tab goes through every field of the form with each one in view in
// turn (where the page, laid out here at the window's size, has it), Ctrl+S saves,
// and Ctrl+Q, Ctrl+W or the close button ask about the rule added since, and
// Alt+W ("Close without saving") ends the program with exit code 0 without
// writing it. The pictures of the form and of the question are left as artefacts.
TEST_F(RealWindow, onSmallScreensTheKeyboardNamesANewRuleTabsThroughTheFormInViewSavesAndCloses)
{
    struct Case {
        const char* name;
        std::string screen;
        QString scaleFactor;
        std::optional<QSize> resizeTo; // as a user would; else the size the program chose
        std::optional<std::uint32_t> closeKey; // with Control; else the close button
        const char* picture;
        const char* questionPicture;
    };
    const std::uint32_t control = 0xffe3, alt = 0xffe9, tab = 0xff09;
    const Case cases[] = {
        {"the window's minimum size", "1600x1000x24", {}, QSize(720, 560), 'q', "wendrel_gui_720x560.png",
         "wendrel_gui_close_question_720x560.png"},
        {"a 1024x600 screen", "1024x600x24", {}, std::nullopt, 'w', "wendrel_gui_1024x600.png",
         "wendrel_gui_close_question_1024x600.png"},
        {"a 1400x900 screen at a scale of 1.5", "1400x900x24", "1.5", std::nullopt, std::nullopt,
         "wendrel_gui_1400x900_scale_1.5.png", "wendrel_gui_close_question_scale_1.5.png"},
    };
    const wendrel::WendrelConfig defaults = wendrel::ConfigStore::defaultConfig();
    wendrel::PortRule named = wendrel::gui::HomePageState::newRuleTemplate();
    named.name = "typed by keyboard";
    const std::string expected = defaults.withRules(defaults.rules.appended(named)).toYamlString();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useScreen(c.screen);
        if (HasFatalFailure())
            return;
        wendrel::test::TempHome caseHome;
        launch(caseHome, {.scaleFactor = c.scaleFactor});
        if (HasFatalFailure())
            return;
        const qreal scale = c.scaleFactor.isEmpty() ? 1.0 : c.scaleFactor.toDouble();
        if (c.resizeTo) {
            ASSERT_TRUE(x11->setGeometry(window, QRect(QPoint(0, 0), *c.resizeTo)).has_value());
            ASSERT_TRUE(waitUntil(
                [&] {
                    auto picture = x11->grab(window);
                    return picture && picture->size() == *c.resizeTo;
                },
                30s));
        }
        auto first = x11->grab(window);
        ASSERT_TRUE(first.has_value()) << first.error();
        const QSize windowSize = (QSizeF(first->size()) / scale).toSize();

        const std::optional<std::vector<FocusStep>> steps =
            focusStepsThroughANewRule(caseHome.configFile(), windowSize, QString::fromStdString(named.name));
        ASSERT_TRUE(steps.has_value() && !steps->empty()) << "the page did not lay out here";
        EXPECT_EQ(steps->size(), 13u) << "every text field of the form";

        takeKeyboard();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(done(x11->pressKeys({control, 'n'})));
        ASSERT_TRUE(done(x11->type(named.name)));
        const std::optional<QImage> picture = settledPicture(first->size());
        ASSERT_TRUE(picture.has_value()) << "the window did not settle\n" << diagnostics();
        const QString picturePath = saveArtefact(*picture, c.picture);
        EXPECT_FALSE(picturePath.isEmpty());
        for (std::size_t i = 0; i < steps->size(); ++i) {
            const FocusStep& step = (*steps)[i];
            SCOPED_TRACE(step.field.toStdString());
            EXPECT_TRUE(step.whole) << "the page shows it cut off at " << step.rect.y() << "+" << step.rect.height();
            for (int pressed = 0; pressed < step.tabs; ++pressed) {
                ASSERT_TRUE(done(x11->pressKeys({tab})));
            }
            std::optional<QImage> shown;
            const bool inView = waitUntil(
                [&] {
                    auto now = x11->grab(window);
                    if (now)
                        shown = *now;
                    return now && showsOutline(*now, step, scale);
                },
                10s);
            if (!inView && shown)
                saveArtefact(*shown, "wendrel_gui_focus_not_in_view.png");
            ASSERT_TRUE(inView) << "the focused field is not where the page has it; see "
                                   "wendrel_gui_focus_not_in_view.png";
        }

        const std::filesystem::path configFile = caseHome.configFile();
        ASSERT_TRUE(done(x11->pressKeys({control, 's'})));
        ASSERT_TRUE(waitUntil([&] { return wendrel::test::readFile(configFile) == expected; }, 60s))
            << "config.yaml holds:\n" << wendrel::test::readFile(configFile) << "\n" << diagnostics();
        std::this_thread::sleep_for(500ms); // the reload after the save
        ASSERT_TRUE(done(x11->pressKeys({control, 'n'}))); // not saved
        const std::optional<QImage> beforeClosing = settledPicture(first->size());
        ASSERT_TRUE(beforeClosing.has_value()) << diagnostics();
        if (c.closeKey) {
            ASSERT_TRUE(done(x11->pressKeys({control, *c.closeKey})));
        } else {
            ASSERT_TRUE(done(x11->requestClose(window)));
        }
        // The question dims the page: the window changes and stays open.
        ASSERT_TRUE(waitUntil(
            [&] {
                const auto now = x11->grab(window);
                return now && *now != *beforeClosing;
            },
            30s))
            << diagnostics();
        const std::optional<QImage> question = settledPicture(first->size());
        ASSERT_TRUE(question.has_value()) << diagnostics();
        EXPECT_EQ(program->state(), QProcess::Running) << "closed without asking";
        EXPECT_FALSE(saveArtefact(*question, c.questionPicture).isEmpty());
        ASSERT_TRUE(done(x11->pressKeys({alt, 'w'})));
        expectExitCodeZero();
        EXPECT_EQ(wendrel::test::readFile(configFile), expected);
    }
}

// A rule deleted with its button and brought back with Ctrl+Z is saved again; a
// name typed, thrown away by F5 and brought back with Ctrl+Z is saved too.
TEST_F(RealWindow, whatUndoBringsBackIsWhatTheNextSaveWrites)
{
    const wendrel::WendrelConfig defaults = wendrel::ConfigStore::defaultConfig();
    wendrel::PortRule second = wendrel::gui::HomePageState::newRuleTemplate();
    second.name = "second";
    const wendrel::WendrelConfig twoRules = defaults.withRules(defaults.rules.appended(second));
    const std::filesystem::path configFile = home.configFile();
    std::filesystem::create_directories(configFile.parent_path());
    wendrel::test::writeFile(configFile, twoRules.toYamlString());

    launch();
    if (HasFatalFailure())
        return;
    const std::optional<Targets> targets = clickTargets(configFile, QSize(1280, 820), twoRules);
    ASSERT_TRUE(targets.has_value()) << "the page did not lay out here";
    const std::uint32_t control = 0xffe3, f5 = 0xffc2;

    // Saves with the button and waits until the file is new (a save replaces it) and
    // holds `config`, and for the reload that follows: edits made before it ends
    // are replaced by it.
    const auto saveAndWait = [&](const wendrel::WendrelConfig& config) {
        const std::uintmax_t inode = fileId(configFile);
        if (!done(x11->click(window, targets->saveButton)))
            return false;
        const bool written = waitUntil(
            [&] { return fileId(configFile) != inode && wendrel::test::readFile(configFile) == config.toYamlString(); },
            60s);
        std::this_thread::sleep_for(500ms);
        return written;
    };
    // The first rule, deleted and back: the file written is the one read. The click
    // makes the window take the keyboard; its shortcuts work once it has.
    ASSERT_TRUE(done(x11->click(window, targets->firstDeleteButton)));
    ASSERT_TRUE(waitUntil([&] { return x11->inputFocus() == window; }, 10s)) << x11->inputFocus();
    ASSERT_TRUE(done(x11->pressKeys({control, 'z'})));
    ASSERT_TRUE(saveAndWait(twoRules)) << "config.yaml holds:\n" << wendrel::test::readFile(configFile) << diagnostics();
    // Deleting without undo does write one rule: the click did reach the button.
    ASSERT_TRUE(done(x11->click(window, targets->firstDeleteButton)));
    ASSERT_TRUE(saveAndWait(defaults.withRules({second})))
        << "config.yaml holds:\n" << wendrel::test::readFile(configFile) << diagnostics();

    // A name typed, Refresh from the keyboard, and Ctrl+Z: the typed name is saved.
    const auto nameStart = [&]() -> std::optional<QImage> {
        auto picture = x11->grab(window);
        return picture ? std::optional(picture->copy(targets->nameFieldStart)) : std::nullopt;
    };
    ASSERT_TRUE(waitUntil([&] { return nameStart().has_value(); }, 10s));
    const QImage secondStart = *nameStart();
    ASSERT_TRUE(done(x11->click(window, targets->nameField)));
    ASSERT_TRUE(done(x11->pressKeys({control, 'a'})));
    ASSERT_TRUE(done(x11->type("typed")));
    // On a busy machine the keys may still be on their way: the name shows what was
    // typed once it no longer starts as "second" did, and a moment later it is whole.
    ASSERT_TRUE(waitUntil([&] { return nameStart() != secondStart; }, 30s)) << diagnostics();
    std::this_thread::sleep_for(500ms);
    const QImage typedStart = *nameStart();
    ASSERT_TRUE(done(x11->pressKeys({f5})));
    // The refresh reads the file on another thread: done when "second" shows again.
    ASSERT_TRUE(waitUntil([&] { return nameStart() != typedStart; }, 30s)) << diagnostics();
    ASSERT_TRUE(done(x11->pressKeys({control, 'z'})));
    wendrel::PortRule renamed = second;
    renamed.name = "typed";
    ASSERT_TRUE(saveAndWait(defaults.withRules({renamed})))
        << "config.yaml holds:\n" << wendrel::test::readFile(configFile) << diagnostics();

    closeAndExpectExitCodeZero();
}

// A save replaces only what the window showed. A file it could not load, one it had
// read but not yet shown (the daemon took the connection and did not answer), and
// one holding text the writer does not keep are first kept as config.yaml.bak, and
// the window says so in a snackbar that screen readers are told of. A second save
// of what is now shown keeps nothing more.
TEST_F(RealWindow, aSaveKeepsTextTheWindowNeverShowedBesideTheFileAndSaysSo)
{
    auto bus = wendrel::test::AccessibilityBus::start();
    ASSERT_TRUE(bus.has_value()) << bus.error();
    SilentDaemon silent;
    ASSERT_NE(silent.port(), 0);

    const wendrel::WendrelConfig defaults = wendrel::ConfigStore::defaultConfig();
    const wendrel::WendrelConfig defaultsAndNewRule =
        defaults.withRules(defaults.rules.appended(wendrel::gui::HomePageState::newRuleTemplate()));
    wendrel::PortRule onlyOnDisk = defaults.rules[0];
    onlyOnDisk.name = "only on disk";
    wendrel::WendrelConfig silentDaemonsFile = defaults.withRules({onlyOnDisk});
    silentDaemonsFile.port = silent.port();
    const std::string handWritten = "# written by hand\n"
                                    "control: {host: 127.0.0.1, port: 1}\n"
                                    "log_level: debug # a newer daemon's option\n"
                                    "rules:\n"
                                    "  - &web {name: web, source_port: 8080, target_port: 18080}\n"
                                    "  - *web\n";
    const auto handWrittenConfig = wendrel::WendrelConfig::fromYaml(handWritten);
    ASSERT_TRUE(handWrittenConfig.has_value()) << handWrittenConfig.error().text();

    struct Case {
        const char* name;
        std::string file;
        enum class Page { loadFailed, readNotShown, shown } page; // before the clicks
        std::string expectedFile;
        const char* expectedMessage;
    };
    using Page = Case::Page;
    const Case cases[] = {
        {"a file with a syntax error", "rules: [\n  {name: half\n", Page::loadFailed, defaultsAndNewRule.toYamlString(),
         "Saved. The previous file could not be loaded: its text is in config.yaml.bak."},
        {"a file whose root is a list", "- name: a\n- name: b\n", Page::loadFailed, defaultsAndNewRule.toYamlString(),
         "Saved. The previous file could not be loaded: its text is in config.yaml.bak."},
        {"a good file while the daemon does not answer", silentDaemonsFile.toYamlString(), Page::readNotShown,
         defaultsAndNewRule.toYamlString(),
         "Saved. The previous file had not finished loading: its text is in config.yaml.bak."},
        {"comments, an unknown key and anchors", handWritten, Page::shown, handWrittenConfig->toYamlString(),
         "Saved. The previous file held comments, unknown keys and anchors, which this editor does not keep: its "
         "text is in config.yaml.bak."},
    };
    const QSize windowSize(1280, 820);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString expectedMessage = QString::fromUtf8(c.expectedMessage);
        wendrel::test::TempHome caseHome;
        const std::filesystem::path configFile = caseHome.configFile();
        const std::filesystem::path backup = configFile.parent_path() / "config.yaml.bak";
        std::filesystem::create_directories(configFile.parent_path());
        wendrel::test::writeFile(configFile, c.file);

        // Where the buttons are in the state the page will be in when clicked.
        auto fake = std::make_shared<wendrel::test::FakeHomeServices>();
        fake->path = configFile.string();
        wendrel::test::Gate never;
        const auto read = wendrel::ConfigStore::readConfigFile(configFile.string());
        if (c.page == Page::readNotShown)
            fake->nextLoadGate = &never;
        else
            fake->fileContent = read;
        const std::optional<HeaderTargets> targets = headerTargets(fake, windowSize);
        never.open(); // the load it held finds its page gone
        ASSERT_TRUE(targets.has_value()) << "the page did not lay out here";

        program = startProgram(caseHome, xvfb->display(), {.accessibilityBus = bus->get()});
        ASSERT_TRUE(program->waitForStarted(10'000)) << program->errorString().toStdString();
        auto found = x11->waitForWindow(QStringLiteral("wendrel"), 60s);
        ASSERT_TRUE(found.has_value()) << found.error() << "\n" << diagnostics();
        window = *found;
        // The silent daemon holds the first load for 3 s after the file was read:
        // the clicks go in as soon as the page is drawn, before it gives up.
        const auto drawn = std::chrono::steady_clock::now();
        if (c.page == Page::readNotShown) {
            ASSERT_TRUE(waitUntil(
                [&] {
                    auto picture = x11->grab(window);
                    return picture && colourCount(*picture) > 16;
                },
                30s));
        } else {
            QByteArray output;
            ASSERT_TRUE(waitForLine(*program, "wendrel-startup-probe", 60s, output)) << diagnostics();
        }
        if (c.page != Page::shown) {
            ASSERT_TRUE(done(x11->click(window, targets->addRule)));
        }
        ASSERT_TRUE(done(x11->click(window, targets->save)));
        const auto clicked = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - drawn);

        ASSERT_TRUE(waitUntil([&] { return wendrel::test::readFile(configFile) == c.expectedFile; }, 60s))
            << "config.yaml holds:\n" << wendrel::test::readFile(configFile) << "\n" << diagnostics();
        ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(backup); }, 10s))
            << "no config.yaml.bak; the clicks went in " << clicked.count() << " ms after the window was drawn";
        EXPECT_EQ(wendrel::test::readFile(backup), c.file);
        QStringList heard;
        EXPECT_TRUE(waitUntil(
            [&] {
                auto notifications = (*bus)->notificationsOf(QStringLiteral("wendrel"));
                if (notifications)
                    heard = *notifications;
                return heard.contains(expectedMessage);
            },
            30s))
            << "notifications: " << heard.join(QStringLiteral(" | ")).toStdString() << "\n" << diagnostics();
        if (c.page == Page::shown) {
            auto picture = x11->grab(window);
            ASSERT_TRUE(picture.has_value()) << picture.error();
            EXPECT_FALSE(saveArtefact(*picture, "wendrel_gui_snackbar.png").isEmpty());
        }

        // The file is now the writer's text of what the window shows: saving it
        // again keeps no other copy. (Not after the silent daemon: its first load
        // ends last and so decides what the window shows, the file it had read.)
        if (c.page == Page::readNotShown) {
            // A status call still waiting when the program ends is never resumed,
            // and the sanitizer counts its frames as leaked: let the first load's
            // call to the silent daemon reach its limit first.
            std::this_thread::sleep_until(drawn + 4s);
            closeAndExpectExitCodeZero();
            continue;
        }
        const std::uintmax_t backupId = fileId(backup);
        const std::uintmax_t configId = fileId(configFile);
        const std::optional<HeaderTargets> loaded = [&] {
            auto shown = std::make_shared<wendrel::test::FakeHomeServices>();
            shown->path = configFile.string();
            shown->fileContent = *wendrel::WendrelConfig::fromYaml(c.expectedFile);
            return headerTargets(shown, windowSize);
        }();
        ASSERT_TRUE(loaded.has_value());
        std::this_thread::sleep_for(500ms); // the reload after the first save
        ASSERT_TRUE(done(x11->click(window, loaded->save)));
        ASSERT_TRUE(waitUntil([&] { return fileId(configFile) != configId; }, 60s)) << "the second save did not write";
        EXPECT_EQ(wendrel::test::readFile(configFile), c.expectedFile);
        EXPECT_EQ(fileId(backup), backupId) << "the second save replaced config.yaml.bak";
        EXPECT_EQ(wendrel::test::readFile(backup), c.file);

        // The reload that follows the write asks the daemon too; a call still
        // waiting when the program ends is never resumed and counts as leaked.
        std::this_thread::sleep_for(1500ms);
        closeAndExpectExitCodeZero();
    }
}

// Closing asks before it throws edits away, whichever way it is asked (the close
// button, Ctrl+Q, Ctrl+W), and each answer, clicked or pressed, does what it says:
// Cancel, Escape and a click on the scrim keep the window and the edits, Close
// without saving ends the program without writing them, Save writes them and
// ends it. With nothing to lose, or an edit undone, the window closes at once.
// Every program that ends does so with exit code 0.
TEST_F(RealWindow, closingAsksBeforeEditsAreLostAndEachAnswerDoesWhatItSays)
{
    const std::uint32_t control = 0xffe3, alt = 0xffe9, escape = 0xff1b;
    enum class Way { closeButton, ctrlQ, ctrlW };
    // One step after the question has opened; all but the last keep it open.
    enum class Answer { clickCancel, pressEscape, clickScrim, clickCloseWithoutSaving, clickSave, pressAltS };
    struct Case {
        const char* name;
        Way way;
        bool edit;
        bool undo;
        std::vector<Answer> answers; // empty: no question
        bool saved;
    };
    const Case cases[] = {
        {"the close button without edits", Way::closeButton, false, false, {}, false},
        {"Ctrl+Q with an edit undone", Way::ctrlQ, true, true, {}, false},
        {"Ctrl+W, Cancel, then Close without saving", Way::ctrlW, true, false,
         {Answer::clickCancel, Answer::clickCloseWithoutSaving}, false},
        {"the close button, Escape, the scrim, then Save", Way::closeButton, true, false,
         {Answer::pressEscape, Answer::clickScrim, Answer::clickSave}, true},
        {"Ctrl+Q, then Alt+S", Way::ctrlQ, true, false, {Answer::pressAltS}, true},
    };
    const QSize windowSize(1280, 820);
    const QString question = QStringLiteral("Your edits to 1 rule are not saved in ~/.config/wendrel/config.yaml.");
    const std::optional<QuestionTargets> answers = questionTargets(question, windowSize);
    ASSERT_TRUE(answers.has_value()) << "the question did not lay out here";
    const wendrel::WendrelConfig defaults = wendrel::ConfigStore::defaultConfig();
    wendrel::PortRule renamed = defaults.rules[0];
    renamed.name = "renamed";
    const std::string edited = defaults.withRules({renamed}).toYamlString();

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wendrel::test::TempHome caseHome;
        const std::filesystem::path configFile = caseHome.configFile();
        launch(caseHome);
        if (HasFatalFailure())
            return;
        const std::optional<Targets> targets = clickTargets(configFile, windowSize);
        ASSERT_TRUE(targets.has_value()) << "the page did not lay out here";
        if (c.edit) {
            ASSERT_TRUE(done(x11->click(window, targets->nameField)));
            ASSERT_TRUE(done(x11->pressKeys({control, 'a'})));
            ASSERT_TRUE(done(x11->type("renamed")));
        } else {
            takeKeyboard();
        }
        if (c.undo) {
            ASSERT_TRUE(done(x11->pressKeys({control, 'z'})));
        }
        const std::optional<QImage> page = settledPicture(windowSize);
        ASSERT_TRUE(page.has_value()) << diagnostics();
        // Whether the scrim dims the page: its top left corner, where nothing
        // reacts to the pointer, is darker than it was.
        const QPoint corner(4, 4);
        const auto dimmed = [&] {
            const auto now = x11->grab(window);
            return now && now->pixel(corner) != page->pixel(corner);
        };

        const auto askToClose = [&] {
            switch (c.way) {
            case Way::closeButton: return x11->requestClose(window);
            case Way::ctrlQ: return x11->pressKeys({control, 'q'});
            case Way::ctrlW: return x11->pressKeys({control, 'w'});
            }
            return std::expected<void, std::string>();
        };
        ASSERT_TRUE(done(askToClose()));
        for (std::size_t i = 0; i < c.answers.size(); ++i) {
            SCOPED_TRACE("answer " + std::to_string(i + 1));
            // The question is up once the page is dimmed and still.
            ASSERT_TRUE(waitUntil(dimmed, 30s)) << diagnostics();
            ASSERT_TRUE(settledPicture(windowSize).has_value());
            ASSERT_EQ(program->state(), QProcess::Running) << "closed without asking\n" << diagnostics();
            switch (c.answers[i]) {
            case Answer::clickCancel: ASSERT_TRUE(done(x11->click(window, answers->cancel))); break;
            case Answer::pressEscape: ASSERT_TRUE(done(x11->pressKeys({escape}))); break;
            case Answer::clickScrim: ASSERT_TRUE(done(x11->click(window, answers->scrim))); break;
            case Answer::clickCloseWithoutSaving:
                ASSERT_TRUE(done(x11->click(window, answers->closeWithoutSaving)));
                break;
            case Answer::clickSave: ASSERT_TRUE(done(x11->click(window, answers->save))); break;
            case Answer::pressAltS: ASSERT_TRUE(done(x11->pressKeys({alt, 's'}))); break;
            }
            if (i + 1 < c.answers.size()) {
                // Kept: the page without the question, and the next close asks again.
                ASSERT_TRUE(waitUntil([&] { return !dimmed(); }, 30s))
                    << "the question did not go\n" << diagnostics();
                EXPECT_EQ(program->state(), QProcess::Running);
                ASSERT_TRUE(done(askToClose()));
            }
        }
        expectExitCodeZero();
        EXPECT_EQ(wendrel::test::readFile(configFile), c.saved ? edited : defaults.toYamlString());
    }
}

// Logging out of the desktop: the session manager asks the program to save itself
// for the end of the session. Where it lets the program ask, edits bring the
// same question as the close button, and the answer decides (Cancel cancels the
// logout and keeps the window); where it does not, nothing is saved. Without
// edits nothing is asked. Whenever the session ends, the program ends with exit
// code 0.
TEST_F(RealWindow, aLogoutAsksWhenTheSessionLetsItAndSavesNothingWhenItDoesNot)
{
    enum class Answer { none, clickCloseWithoutSaving, clickCancel, clickSave };
    struct Case {
        const char* name;
        bool edit;
        bool interaction;
        Answer answer;
        wendrel::test::SessionManager::Outcome outcome;
        bool saved;
    };
    using Outcome = wendrel::test::SessionManager::Outcome;
    const Case cases[] = {
        {"no edits", false, true, Answer::none, Outcome::ended, false},
        {"edits, and the session lets nobody ask", true, false, Answer::none, Outcome::ended, false},
        {"edits, Close without saving", true, true, Answer::clickCloseWithoutSaving, Outcome::ended, false},
        {"edits, Save", true, true, Answer::clickSave, Outcome::ended, true},
        {"edits, Cancel", true, true, Answer::clickCancel, Outcome::cancelled, false},
    };
    const QSize windowSize(1280, 820);
    const std::optional<QuestionTargets> answers = questionTargets(
        QStringLiteral("Your edits to 1 rule are not saved in ~/.config/wendrel/config.yaml."), windowSize);
    ASSERT_TRUE(answers.has_value()) << "the question did not lay out here";
    const wendrel::WendrelConfig defaults = wendrel::ConfigStore::defaultConfig();
    wendrel::PortRule renamed = defaults.rules[0];
    renamed.name = "renamed";
    const std::string edited = defaults.withRules({renamed}).toYamlString();
    const std::uint32_t control = 0xffe3, alt = 0xffe9;

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto session = wendrel::test::SessionManager::start();
        ASSERT_TRUE(session.has_value()) << session.error();
        wendrel::test::TempHome caseHome;
        launch(caseHome, {.sessionManager = (*session)->address()});
        if (HasFatalFailure())
            return;
        ASSERT_TRUE((*session)->waitForClient(30s)) << "the program did not join the session\n" << diagnostics();
        const std::optional<Targets> targets = clickTargets(caseHome.configFile(), windowSize);
        ASSERT_TRUE(targets.has_value()) << "the page did not lay out here";
        if (c.edit) {
            ASSERT_TRUE(done(x11->click(window, targets->nameField)));
            ASSERT_TRUE(done(x11->pressKeys({control, 'a'})));
            ASSERT_TRUE(done(x11->type("renamed")));
        }
        const std::optional<QImage> page = settledPicture(windowSize);
        ASSERT_TRUE(page.has_value()) << diagnostics();

        (*session)->endSession(c.interaction);
        if (c.answer != Answer::none) {
            const QPoint corner(4, 4);
            ASSERT_TRUE(waitUntil(
                [&] {
                    const auto now = x11->grab(window);
                    return now && now->pixel(corner) != page->pixel(corner);
                },
                30s))
                << "no question\n" << diagnostics();
            ASSERT_TRUE(settledPicture(windowSize).has_value());
            const QPoint at = c.answer == Answer::clickSave     ? answers->save
                : c.answer == Answer::clickCancel             ? answers->cancel
                                                              : answers->closeWithoutSaving;
            ASSERT_TRUE(done(x11->click(window, at)));
        }
        EXPECT_EQ((*session)->waitForOutcome(60s), c.outcome) << diagnostics();
        EXPECT_EQ((*session)->clientAskedToInteract(), c.answer != Answer::none);
        if (c.outcome == Outcome::cancelled) {
            // The window stays, edits and all: the next close asks again.
            std::this_thread::sleep_for(1s);
            ASSERT_EQ(program->state(), QProcess::Running) << diagnostics();
            ASSERT_TRUE(done(x11->requestClose(window)));
            std::this_thread::sleep_for(1s);
            ASSERT_EQ(program->state(), QProcess::Running) << "closed without asking\n" << diagnostics();
            ASSERT_TRUE(done(x11->pressKeys({alt, 'w'})));
        }
        expectExitCodeZero();
        EXPECT_EQ(wendrel::test::readFile(caseHome.configFile()), c.saved ? edited : defaults.toYamlString());
    }
}


// The focus rings as the real window draws them, reached the way a keyboard user
// reaches them: the filled "Save config" button's after Tab, and the settings
// dialog's chosen segment as soon as the dialog opens. Each stands out at least 3:1
// from the colours on both sides of it; the pictures are left as artefacts.
TEST_F(RealWindow, focusRingsStandOutInTheRealWindowFromTheMomentTheFocusArrives)
{
    launch();
    if (HasFatalFailure())
        return;
    const QSize windowSize(1280, 820);
    auto services = std::make_shared<FakeHomeServices>();
    services->path = home.configFile().string();
    services->fileContent = wendrel::ConfigStore::defaultConfig();
    const std::optional<HeaderTargets> targets = headerTargets(services, windowSize);
    ASSERT_TRUE(targets.has_value());
    takeKeyboard();
    if (HasFatalFailure())
        return;
    const std::uint32_t tab = 0xff09, control = 0xffe3;
    const auto contrastAcross = [](const QImage& picture, QPoint outside, QPoint ring, QPoint inside) {
        const QColor r = picture.pixelColor(ring);
        return std::pair{wendrel::test::contrastRatio(r, picture.pixelColor(outside)),
                         wendrel::test::contrastRatio(r, picture.pixelColor(inside))};
    };
    // Tab walks the header; on Save config the ring lies inside the filled button's
    // edge with a band of the button's colour around it. Where the walk starts is the
    // program's choice, so the test tabs until the ring shows, within one round.
    const QRect save = targets->saveButton;
    const int middle = save.center().y();
    const auto ringOnSave = [&](const QImage& picture) {
        const auto [outside, inside] = contrastAcross(picture, QPoint(save.left() + 1, middle),
                                                      QPoint(save.left() + 4, middle), QPoint(save.left() + 7, middle));
        return outside >= 3.0 && inside >= 3.0;
    };
    std::optional<QImage> picture;
    bool ringSeen = false;
    for (int presses = 0; presses < 8 && !ringSeen; ++presses) {
        ASSERT_TRUE(done(x11->pressKeys({tab})));
        picture = settledPicture(windowSize);
        ASSERT_TRUE(picture.has_value());
        ringSeen = ringOnSave(*picture);
    }
    const QString savePicture = saveArtefact(picture->copy(save.adjusted(-40, -30, 40, 30)), "wendrel_gui_focus_save_config.png");
    EXPECT_TRUE(ringSeen) << "no ring that stands out on Save config; see " << savePicture.toStdString();

    // The settings, opened with the keyboard's shortcut: the chosen segment shows its
    // ring at once, without a key pressed in the dialog. Where it is, the dialog's
    // own layout over a page of the window's size tells.
    QRect segment;
    {
        QWidget page;
        page.resize(windowSize);
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
        auto asking = wendrel::gui::SettingsDialog::ask(wendrel::AppThemeMode::system, &page);
        QCoreApplication::processEvents();
        auto* dialog = page.findChild<wendrel::gui::SettingsDialog*>();
        ASSERT_NE(dialog, nullptr);
        const QWidget* chosen = dialog->segments()->segment(0);
        segment = QRect(chosen->mapTo(&page, QPoint(0, 0)), chosen->size());
        dialog->reject();
        QCoro::waitFor(asking);
    }
    ASSERT_TRUE(done(x11->pressKeys({control, ','})));
    const int x = segment.center().x();
    const bool segmentRing = waitUntil(
        [&] {
            picture = settledPicture(windowSize);
            if (!picture)
                return false;
            const auto [outside, inside] = contrastAcross(*picture, QPoint(x, segment.top() - 2),
                                                          QPoint(x, segment.top() + 1), QPoint(x, segment.top() + 4));
            return outside >= 3.0 && inside >= 3.0;
        },
        20s);
    ASSERT_TRUE(picture.has_value());
    const QString settingsPicture = saveArtefact(*picture, "wendrel_gui_focus_settings.png");
    EXPECT_TRUE(segmentRing) << "no ring that stands out on the chosen segment; see " << settingsPicture.toStdString();
    ASSERT_TRUE(done(x11->pressKeys({0xff1b}))); // Escape
    closeAndExpectExitCodeZero();
}

} // namespace

namespace {

// The loopback daemon on a thread of its own, so that it answers while the test
// waits in ways that run no event loop (sleeping, or a screen reader's client).
class DaemonThread {
public:
    DaemonThread()
    {
        m_context.moveToThread(&m_thread);
        m_thread.start();
        run([this] { m_server = std::make_unique<LoopbackHttpServer>(); });
    }
    ~DaemonThread()
    {
        run([this] {
            m_server.reset();
            m_context.moveToThread(QCoreApplication::instance()->thread());
        });
        m_thread.quit();
        m_thread.wait();
    }
    DaemonThread(const DaemonThread&) = delete;
    DaemonThread& operator=(const DaemonThread&) = delete;

    std::string host()
    {
        std::string host;
        run([&] { host = m_server->host(); });
        return host;
    }
    std::uint16_t port()
    {
        std::uint16_t port = 0;
        run([&] { port = m_server->port(); });
        return port;
    }
    // How each request is answered from now on.
    void setScript(Script script)
    {
        run([&] { m_server->setScript(std::move(script)); });
    }
    std::size_t requestCount()
    {
        std::size_t count = 0;
        run([&] { count = m_server->requests().size(); });
        return count;
    }

private:
    void run(const std::function<void()>& step)
    {
        QMetaObject::invokeMethod(&m_context, step, Qt::BlockingQueuedConnection);
    }

    QThread m_thread;
    QObject m_context;
    std::unique_ptr<LoopbackHttpServer> m_server;
};

// A rule's entry as the daemon serves it: a running process is ready.
wendrel::RuleStatus ruleState(std::int64_t sourcePort, bool running, std::string message,
                              std::optional<std::int64_t> pid = std::nullopt)
{
    wendrel::RuleStatus state = statusWith({{sourcePort, std::move(message)}}).rules[0];
    state.processRunning = running;
    state.ready = running;
    state.pid = pid;
    return state;
}

QByteArray statusBody(std::vector<wendrel::RuleStatus> entries, const std::string& configPath)
{
    wendrel::DaemonStatus status = statusWith({});
    status.configPath = configPath;
    wendrel::ImmutableList<wendrel::RuleStatus>::Builder rules;
    for (wendrel::RuleStatus& entry : entries)
        rules.append(std::move(entry));
    status.rules = std::move(rules).build();
    return QByteArray::fromStdString(status.toJson().dump());
}

} // namespace

// The daemon's state changes by itself while the user works: the window follows
// it, card and chips, within the refresh's interval, and leaves what the user is
// doing alone (an open drop-down, typing and its caret, the undo history). A
// refresh that a Refresh overtakes is dropped, a minimised window asks nothing,
// a daemon gone reads "daemon not reached" and one come back its state again.
TEST_F(RealWindow, theDaemonsStateStaysLiveWhileTheUserWorks)
{
    auto bus = AccessibilityBus::start();
    ASSERT_TRUE(bus.has_value()) << bus.error();
    DaemonThread daemon;
    const std::filesystem::path configFile = home.configFile();
    wendrel::WendrelConfig config = configWithRules({"notes-app", "docs"});
    config.host = daemon.host();
    config.port = daemon.port();
    std::filesystem::create_directories(configFile.parent_path());
    std::ofstream(configFile) << config.toYamlString();
    const std::string ownFile = configFile.string();
    const auto serve = [&](std::vector<wendrel::RuleStatus> entries, const std::string& path) {
        daemon.setScript(answer(200, statusBody(std::move(entries), path)));
    };
    serve({ruleState(1, false, "idle"), ruleState(2, false, "idle")}, ownFile);
    const QSize windowSize(1280, 1000);
    const std::optional<Targets> targets = clickTargets(configFile, windowSize, config);
    ASSERT_TRUE(targets && targets->readinessDropDown && targets->readinessItems.size() == 2)
        << "the drop-down is not in view at this size";

    launch(home, {.accessibilityBus = bus->get()});
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(x11->setGeometry(window, QRect(QPoint(0, 0), windowSize)).has_value());
    ASSERT_TRUE(settledPicture(windowSize).has_value());
    takeKeyboard();

    // What a screen reader finds in the window, waited for.
    QStringList names;
    const auto shows = [&](const QStringList& wanted, std::chrono::seconds limit = 15s) {
        return waitUntil(
            [&] {
                auto found = (*bus)->allNamesOf(QStringLiteral("wendrel"));
                names = found ? *found : QStringList{QString::fromStdString(found.error())};
                return std::ranges::all_of(wanted, [&](const QString& name) { return names.contains(name); });
            },
            limit);
    };
    const auto shown = [&] { return names.join(QStringLiteral(" | ")).toStdString(); };
    const QString idleChips = "Status: listener: bound, process: stopped, ready: no, active: 0, pid: -";
    ASSERT_TRUE(shows({"notes-app, 1 -> 9001, idle", "docs, 2 -> 9001, idle", idleChips})) << shown();

    // The drop-down stays open through a refresh, and its item is chosen.
    ASSERT_TRUE(done(x11->click(window, *targets->readinessDropDown)));
    serve({ruleState(1, true, "serving", 4242), ruleState(2, false, "idle")}, ownFile);
    EXPECT_TRUE(shows({"notes-app, 1 -> 9001, serving", "docs, 2 -> 9001, idle",
                       "Status: listener: bound, process: running, ready: yes, active: 0, pid: 4242"}))
        << shown();
    EXPECT_TRUE(shows({"notes-app: process running, ready"})) << "the selected rule's change is told: " << shown();
    saveArtefact(*x11->grab(window), "wendrel_gui_live_status_drop_down_open.png");
    ASSERT_TRUE(done(x11->click(window, targets->readinessItems[1])));

    // Typing goes on where it was through a refresh; its steps stay undoable.
    ASSERT_TRUE(done(x11->click(window, targets->nameField)));
    ASSERT_TRUE(done(x11->pressKeys({0xff57 /* End */})));
    ASSERT_TRUE(done(x11->type("x")));
    std::this_thread::sleep_for(1200ms); // a pause: the next letter is a step of its own
    serve({ruleState(1, false, "stopped again"), ruleState(2, false, "idle")}, ownFile);
    EXPECT_TRUE(shows({"notes-appx, 1 -> 9001, stopped again", idleChips})) << shown();
    ASSERT_TRUE(done(x11->type("y")));
    const std::uint32_t control = 0xffe3;
    ASSERT_TRUE(done(x11->pressKeys({control, 's'})));
    const auto saved = [&](const std::string& name) {
        return waitUntil(
            [&] {
                auto read = wendrel::WendrelConfig::fromYaml(readFile(configFile));
                return read && read->rules[0].name == name
                    && read->rules[0].readiness.type == wendrel::ReadinessType::stdoutRegex;
            },
            20s)
            // The save ends with a reload, which replaces what is edited before it
            // has come: a user sees "Saved." first.
            && (std::this_thread::sleep_for(1s), true);
    };
    EXPECT_TRUE(saved("notes-appxy")) << readFile(configFile);
    ASSERT_TRUE(done(x11->pressKeys({control, 'z'})));
    ASSERT_TRUE(done(x11->pressKeys({control, 's'})));
    EXPECT_TRUE(saved("notes-appx")) << readFile(configFile);

    // A refresh asked before a Refresh, and answered after it, is dropped: the
    // load's newer status stays until the next refresh, which finds no daemon.
    daemon.setScript({Pause{1500ms}, Send{httpResponse(200, statusBody({ruleState(1, false, "stale")}, ownFile))},
                      Close{}});
    const std::size_t asked = daemon.requestCount();
    ASSERT_TRUE(waitUntil([&] { return daemon.requestCount() > asked; }, 15s)) << "no refresh came";
    serve({ruleState(1, true, "fresh", 7)}, ownFile);
    ASSERT_TRUE(done(x11->pressKeys({0xffc2 /* F5 */})));
    EXPECT_TRUE(shows({"notes-appx, 1 -> 9001, fresh"})) << shown();
    daemon.setScript({Close{}});
    const auto staleUntil = std::chrono::steady_clock::now() + 2500ms;
    while (std::chrono::steady_clock::now() < staleUntil) {
        auto found = (*bus)->allNamesOf(QStringLiteral("wendrel"));
        ASSERT_TRUE(found.has_value()) << found.error();
        EXPECT_FALSE(found->contains("notes-appx, 1 -> 9001, stale")) << "the overtaken refresh was shown";
    }
    EXPECT_TRUE(shows({"notes-appx, 1 -> 9001, daemon not reached", "docs, 2 -> 9001, daemon not reached",
                       "Status: listener: down, process: stopped, ready: no, active: 0, pid: -"}))
        << shown();
    serve({ruleState(1, true, "back", 77), ruleState(2, false, "idle")}, ownFile);
    EXPECT_TRUE(shows({"notes-appx, 1 -> 9001, back",
                       "Status: listener: bound, process: running, ready: yes, active: 0, pid: 77"}))
        << shown();

    // Minimised, nothing is asked, for longer than the longest interval; restored,
    // at once.
    ASSERT_TRUE(done(x11->setIconic(window, true)));
    std::this_thread::sleep_for(1s); // a request under way ends
    const std::size_t beforeMinimised = daemon.requestCount();
    std::this_thread::sleep_for(11s);
    EXPECT_EQ(daemon.requestCount(), beforeMinimised) << "asked while minimised";
    ASSERT_TRUE(done(x11->setIconic(window, false)));
    EXPECT_TRUE(waitUntil([&] { return daemon.requestCount() > beforeMinimised; }, 1500ms))
        << "not asked at once when shown again";

    // The daemon runs another file: edits saved here change nothing it does.
    serve({ruleState(1, true, "back", 77)}, "/etc/wendrel/config.yaml");
    takeKeyboard();
    EXPECT_TRUE(shows({"The daemon runs /etc/wendrel/config.yaml, not this file."})) << shown();

    closeAndExpectExitCodeZero();
}

namespace {

// Where the delete button of the `row`th card a search for `text` shows lies, at
// `windowSize`, in the page the program shows for `config`.
std::optional<QPoint> foundCardDeleteButton(const std::filesystem::path& configFile, QSize windowSize,
                                            const wendrel::WendrelConfig& config, const QString& text, int row)
{
    const std::unique_ptr<wendrel::gui::HomePage> shown = laidOutPage(configFile, windowSize, config);
    if (!shown)
        return std::nullopt;
    wendrel::gui::HomePage& page = *shown;
    wendrel::gui::RuleListPanel& panel = page.ruleList();
    panel.openSearch();
    QTest::keyClicks(panel.searchField().editor(), text);
    QCoreApplication::processEvents();
    const wendrel::gui::RuleListView& list = panel.view();
    if (row >= list.model()->rowCount())
        return std::nullopt;
    return list.viewport()->mapTo(&page, list.deleteButtonRectOf(row).center());
}

} // namespace

// Ctrl+F finds rules as the user types; a card found acts on its own rule, by
// the pointer and by the keyboard (Enter reaches the first card found, Delete
// removes it), and Escape brings the whole list back.
TEST_F(RealWindow, findRulesActsOnTheRulesFoundAndEscapeBringsTheWholeListBack)
{
    const std::filesystem::path configFile = home.configFile();
    const wendrel::WendrelConfig config = configWithRules({"alpha", "beta", "gamma", "delta"});
    std::filesystem::create_directories(configFile.parent_path());
    std::ofstream(configFile) << config.toYamlString();
    const QSize windowSize(1280, 820);
    const std::optional<QPoint> deltaDelete = foundCardDeleteButton(configFile, windowSize, config, "ta", 1);
    ASSERT_TRUE(deltaDelete.has_value());

    launch();
    if (HasFatalFailure())
        return;
    takeKeyboard();
    const std::uint32_t control = 0xffe3, enter = 0xff0d, escape = 0xff1b, end = 0xff57, del = 0xffff;
    const auto savedNames = [&](const std::vector<std::string>& names) {
        return waitUntil(
            [&] {
                auto read = wendrel::WendrelConfig::fromYaml(readFile(configFile));
                if (!read)
                    return false;
                std::vector<std::string> found;
                for (const wendrel::PortRule& rule : read->rules)
                    found.push_back(rule.name);
                return found == names;
            },
            20s)
            // The save ends with a reload, which replaces what is edited before it
            // has come: a user sees "Saved." first.
            && (std::this_thread::sleep_for(1s), true);
    };

    // The pointer: the second card found is delta, the fourth rule.
    ASSERT_TRUE(done(x11->pressKeys({control, 'f'})));
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(done(x11->type("ta")));
    std::this_thread::sleep_for(300ms);
    saveArtefact(*x11->grab(window), "wendrel_gui_find_rules.png");
    ASSERT_TRUE(done(x11->click(window, *deltaDelete)));
    ASSERT_TRUE(done(x11->pressKeys({control, 's'})));
    EXPECT_TRUE(savedNames({"alpha", "beta", "gamma"})) << readFile(configFile);

    // The keyboard: Enter in the field reaches the one card found, Delete removes it.
    // At a person's pace: each step is drawn before the next key.
    const auto press = [&](const std::vector<std::uint32_t>& keys) {
        const bool pressed = done(x11->pressKeys(keys));
        std::this_thread::sleep_for(300ms);
        return pressed;
    };
    ASSERT_TRUE(press({control, 'f'}));
    ASSERT_TRUE(done(x11->type("gam")));
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(press({enter}));
    ASSERT_TRUE(press({del}));
    ASSERT_TRUE(press({control, 's'}));
    EXPECT_TRUE(savedNames({"alpha", "beta"})) << readFile(configFile);

    // Escape: the whole list again, where End reaches beta.
    ASSERT_TRUE(press({escape}));
    ASSERT_TRUE(press({end}));
    ASSERT_TRUE(press({del}));
    ASSERT_TRUE(press({control, 's'}));
    EXPECT_TRUE(savedNames({"alpha"})) << readFile(configFile);

    closeAndExpectExitCodeZero();
}
