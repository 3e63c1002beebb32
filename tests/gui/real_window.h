#pragma once

// The real wendrel_gui on an X server of our own, as a user starts it, and what a
// test needs to drive it as a person would: where the page's controls are (its
// own layout, worked out here offscreen at the window's size), and a fixture that
// starts the server, a client that clicks and types, and the program.

#include "accessibility_bus.h"
#include "config/config_store.h"
#include "fake_home_services.h"
#include "temp_home.h"
#include "x11_client.h"
#include "xvfb.h"

#include <QImage>
#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace wendrel::gui {
class HomePage;
}

namespace wendrel::test {

// Reads the child's output while waiting, so a full pipe never stalls it.
bool waitForLine(QProcess& process, const QByteArray& prefix, std::chrono::milliseconds timeout, QByteArray& seen);

// How the program is started besides its home and display.
struct ProgramOptions {
    // As a desktop with assistive technology on does.
    const AccessibilityBus* accessibilityBus = nullptr;
    // As on a screen the desktop scales.
    QString scaleFactor = {};
    // A desktop session to log out of (SESSION_MANAGER); none without.
    std::string sessionManager = {};
};

// The program with `home` as its home, on `display`, the way a desktop starts it.
std::unique_ptr<QProcess> startProgram(const TempHome& home, const std::string& display,
                                       const ProgramOptions& options = {});

// Which file a path names: a save puts a new one in the old one's place.
std::uintmax_t fileId(const std::filesystem::path& path);

testing::AssertionResult done(const std::expected<void, std::string>& step);

// Pictures are left beside the test's build for a person to look at; the path, or
// empty when it could not be written.
QString saveArtefact(const QImage& picture, const char* name);

// A drawn page, not an empty window: many colours (text, gradient, panels).
int colourCount(const QImage& picture);

// Where a user clicks to reach the "Name" field, the "Save config" button and the
// first card's delete button: the page's own layout at the window's size, worked
// out on this side with the same configuration and the same lack of a daemon. The
// page fills the window.
struct Targets {
    QPoint nameField;
    QRect nameFieldStart; // where the name's first letter shows, away from the caret
    QPoint saveButton;
    QPoint firstDeleteButton; // only with two rules or more
    // The readiness drop-down, and its items once its menu is open; none when the
    // form shows no whole drop-down without scrolling.
    std::optional<QPoint> readinessDropDown;
    std::vector<QPoint> readinessItems;
};
// The page the program shows for `config`, laid out offscreen at `windowSize`
// with the same lack of a daemon; none when it did not load.
std::unique_ptr<gui::HomePage> laidOutPage(const std::filesystem::path& configFile, QSize windowSize,
                                           const WendrelConfig& config);

std::optional<Targets> clickTargets(const std::filesystem::path& configFile, QSize windowSize,
                                    const WendrelConfig& config = ConfigStore::defaultConfig());

// Where "Add rule" and "Save config" are, at `windowSize`, on a page in the state
// `services` leave it in; the page fills the window.
struct HeaderTargets {
    QPoint addRule;
    QPoint save;
    QRect saveButton; // the whole button
};
std::optional<HeaderTargets> headerTargets(std::shared_ptr<FakeHomeServices> services, QSize windowSize);

// Where the question before closing has its answers, at `windowSize`, when it
// says `text`; the page fills the window.
struct QuestionTargets {
    QPoint cancel;
    QPoint closeWithoutSaving;
    QPoint save;
    QPoint scrim; // beside the dialog
};
std::optional<QuestionTargets> questionTargets(const QString& text, QSize windowSize);

// An X server and a client of our own, and the program started on them in a
// temporary home.
class RealWindow : public testing::Test {
protected:
    void SetUp() override { useScreen("1600x1000x24"); }

    // A new X server with one screen of `screen` ("WIDTHxHEIGHTxDEPTH") in place of
    // the one before.
    void useScreen(const std::string& screen);

    // Starts the program and waits for its window and its first frame with the
    // configuration loaded.
    void launch() { launch(home); }
    void launch(const TempHome& in, const ProgramOptions& options = {});

    std::string diagnostics() { return program->readAllStandardError().toStdString(); }

    // Clicks the page's top left margin, where nothing reacts, so that the window
    // takes the keyboard; its shortcuts work once it has.
    void takeKeyboard();

    // Waits until the window's picture has `size` and stays the same for a moment.
    std::optional<QImage> settledPicture(QSize size);

    void expectExitCodeZero();
    // Asks the window to close, as a window manager's close button does, and
    // expects the program to end cleanly.
    void closeAndExpectExitCodeZero();

    TempHome home;
    std::unique_ptr<Xvfb> xvfb;
    std::unique_ptr<X11Client> x11;
    std::unique_ptr<QProcess> program;
    std::uint32_t window = 0;
};

} // namespace wendrel::test
