/*
 * Drives the real program on a private X server and works out where to click. The target functions
 * lay out the same widgets inside the test process at the window's size and return points relative
 * to the page, which serve as window coordinates because the page fills the window. The fixture
 * first brings up a server and a client, then starts the program in a controlled environment, and
 * its later steps use the window id found at launch. Assertions in the fixture's helpers end only
 * the helper itself, so callers look at HasFatalFailure() before going on.
 */
#include "real_window.h"

#include "controls/drop_down.h"
#include "controls/drop_down_popup.h"
#include "controls/text_field.h"
#include "home/header.h"
#include "home/home_page.h"
#include "home/rule_editor.h"
#include "home/rule_list.h"
#include "home/unsaved_changes_dialog.h"
#include "wait_until.h"

#include <QDir>
#include <QSet>
#include <QTest>

#include <thread>

#include <sys/stat.h>

namespace wendrel::test {

using namespace std::chrono_literals;

// Collects output in `seen` and searches all of it again on each round, so a line that arrives in
// pieces is still found. Output is read and searched before the process state is checked, so the
// last words of a process that has just ended still count. `seen` keeps the text for the caller's
// failure message.
bool waitForLine(QProcess& process, const QByteArray& prefix, std::chrono::milliseconds timeout, QByteArray& seen)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        seen += process.readAllStandardOutput();
        for (const QByteArray& line : seen.split('\n'))
            if (line.startsWith(prefix))
                return true;
        if (process.state() == QProcess::NotRunning)
            return false;
        // Waits in slices of 100 ms at most, so the deadline and the child's exit are noticed even
        // when nothing is printed.
        process.waitForReadyRead(100);
    }
    return false;
}

std::unique_ptr<gui::HomePage> laidOutPage(const std::filesystem::path& configFile, QSize windowSize,
                                           const WendrelConfig& config)
{
    auto services = std::make_shared<FakeHomeServices>();
    services->path = configFile.string();
    services->fileContent = config;
    auto page = std::make_unique<gui::HomePage>(services);
    page->resize(windowSize);
    page->show();
    // Being exposed is not enough: the editor exists only once the configuration has loaded, and
    // callers use it without a null check.
    if (!QTest::qWaitForWindowExposed(page.get()) || !QTest::qWaitFor([&] { return page->editor() != nullptr; }))
        return nullptr;
    return page;
}

std::optional<Targets> clickTargets(const std::filesystem::path& configFile, QSize windowSize,
                                    const WendrelConfig& config)
{
    // The page must live until the function ends, since every widget used below belongs to it; the
    // targets returned are plain coordinates and outlive it.
    const std::unique_ptr<gui::HomePage> laidOut = laidOutPage(configFile, windowSize, config);
    if (!laidOut)
        return std::nullopt;
    gui::HomePage& page = *laidOut;
    QWidget* name = page.editor()->field(QStringLiteral("Name"));
    QWidget* save = page.header().saveButton();
    if (!name || !save)
        return std::nullopt;
    wendrel::gui::RuleListView& list = page.ruleList().view();
    const QWidget* nameEditor = page.editor()->field(QStringLiteral("Name"))->editor();
    Targets targets{.nameField = name->mapTo(&page, name->rect().center()),
                    .nameFieldStart = QRect(nameEditor->mapTo(&page, QPoint(0, 0)), QSize(10, nameEditor->height())),
                    .saveButton = save->mapTo(&page, save->rect().center()),
                    .firstDeleteButton = list.viewport()->mapTo(&page, list.deleteButtonRectOf(0).center()),
                    .readinessDropDown = std::nullopt,
                    .readinessItems = {}};
    wendrel::gui::DropDown* readiness = page.editor()->readinessDropDown();
    QRect shown(readiness->mapTo(&page, QPoint(0, 0)), readiness->size());
    const QRect whole = shown;
    // Clips the drop-down by each ancestor up to the page itself. For example, one spanning y 780
    // to 820 under an ancestor that ends at 800 keeps only its upper half, so `shown` differs from
    // `whole` and no target is given.
    for (const QWidget* ancestor = readiness->parentWidget(); ancestor; ancestor = ancestor->parentWidget())
        shown &= QRect(ancestor->mapTo(&page, QPoint(0, 0)), ancestor->size());
    if (shown == whole) {
        targets.readinessDropDown = whole.center();
        // The popup has to be open, and its posted layout events handled, before its item
        // rectangles can be mapped to the page.
        readiness->showPopup();
        QCoreApplication::processEvents();
        if (const wendrel::gui::DropDownPopup* popup = readiness->popup()) {
            for (int i = 0; i < popup->items().size(); ++i)
                targets.readinessItems.push_back(popup->mapTo(&page, popup->itemRect(i).center()));
        }
    }
    return targets;
}

// Returns without waiting for the start to succeed, so the caller has to check waitForStarted().
// The environment is the test's own with the entries below replaced or removed.
std::unique_ptr<QProcess> startProgram(const TempHome& home, const std::string& display, const ProgramOptions& options)
{
    const std::filesystem::path runtimeDir = home.path() / "runtime";
    std::filesystem::create_directories(runtimeDir);
    // The XDG specification wants the runtime directory open to its owner alone, whatever the
    // umask gave it.
    std::filesystem::permissions(runtimeDir, std::filesystem::perms::owner_all);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), QString::fromStdString(home.path().string()));
    env.remove(QStringLiteral("USERPROFILE"));
    env.insert(QStringLiteral("DISPLAY"), QString::fromStdString(display));
    // Together with the xcb platform below, this keeps the window on `display`, where the X client
    // looks for it, even when the tests run in a Wayland session.
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtimeDir.string()));
    // No desktop session: the appearance comes from the palette, as on a bare X server.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QString::fromStdString("unix:path=" + (home.path() / "no-bus").string()));
    // Has to come after the dead address set above, because a later insert replaces the earlier
    // value.
    if (options.accessibilityBus) {
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), options.accessibilityBus->sessionAddress());
        env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    }
    // A sanitizer build would otherwise end with a non-zero code for what system
    // libraries keep until exit.
    const QString lsan = env.value(QStringLiteral("LSAN_OPTIONS"));
    // Keeps options already set: "a=1" becomes "a=1:suppressions=...", and an empty value gets no
    // leading colon.
    env.insert(QStringLiteral("LSAN_OPTIONS"),
               (lsan.isEmpty() ? QString() : lsan + QLatin1Char(':'))
                   + QStringLiteral("suppressions=" WENDREL_LSAN_SUPPRESSIONS));
    if (!options.scaleFactor.isEmpty())
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), options.scaleFactor);
    // A desktop session to log out of; without one the program takes part in none.
    env.remove(QStringLiteral("SESSION_MANAGER"));
    if (!options.sessionManager.empty())
        env.insert(QStringLiteral("SESSION_MANAGER"), QString::fromStdString(options.sessionManager));
    // Reports the first frame drawn after the configuration loaded, and keeps running.
    env.insert(QStringLiteral("WENDREL_STARTUP_PROBE"), QStringLiteral("report"));

    auto app = std::make_unique<QProcess>();
    app->setProcessEnvironment(env);
    // Standard output is searched for the probe's line, while standard error is left for
    // diagnostics().
    app->setProcessChannelMode(QProcess::SeparateChannels);
    app->setWorkingDirectory(QString::fromStdString(home.path().string()));
    app->start(QStringLiteral(WENDREL_GUI_PROGRAM), {});
    return app;
}

// The inode number, or 0 when the path cannot be read. A missing file therefore also differs from
// an earlier id, so a test waiting for a save should check the content too.
std::uintmax_t fileId(const std::filesystem::path& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<std::uintmax_t>(info.st_ino) : 0;
}

// Carries the step's error text into the assertion's message, which a plain bool would lose.
testing::AssertionResult done(const std::expected<void, std::string>& step)
{
    return step ? testing::AssertionSuccess() : testing::AssertionFailure() << step.error();
}

QString saveArtefact(const QImage& picture, const char* name)
{
    const QString path = QStringLiteral(WENDREL_TEST_ARTEFACTS "/") + QLatin1String(name);
    QDir().mkpath(QStringLiteral(WENDREL_TEST_ARTEFACTS));
    return picture.save(path) ? path : QString();
}

// Samples every fourth pixel both ways, so 1280x820 takes 320 x 205 = 65,600 samples. A window of
// one flat colour counts 1.
int colourCount(const QImage& picture)
{
    QSet<QRgb> colours;
    for (int y = 0; y < picture.height(); y += 4)
        for (int x = 0; x < picture.width(); x += 4)
            colours.insert(picture.pixel(x, y));
    return static_cast<int>(colours.size());
}

// Does not wait for an editor, unlike laidOutPage(), so it also works for a page whose load failed
// or is still held back.
std::optional<HeaderTargets> headerTargets(std::shared_ptr<FakeHomeServices> services, QSize windowSize)
{
    wendrel::gui::HomePage page(services);
    page.resize(windowSize);
    page.show();
    if (!QTest::qWaitForWindowExposed(&page))
        return std::nullopt;
    QCoreApplication::processEvents();
    const QWidget* add = page.header().addRuleButton();
    const QWidget* save = page.header().saveButton();
    return HeaderTargets{.addRule = add->mapTo(&page, add->rect().center()),
                         .save = save->mapTo(&page, save->rect().center()),
                         .saveButton = QRect(save->mapTo(&page, QPoint(0, 0)), save->size())};
}

std::optional<QuestionTargets> questionTargets(const QString& text, QSize windowSize)
{
    QWidget page;
    page.resize(windowSize);
    page.show();
    if (!QTest::qWaitForWindowExposed(&page))
        return std::nullopt;
    auto asking = wendrel::gui::UnsavedChangesDialog::ask(text, &page);
    QCoreApplication::processEvents();
    auto* dialog = page.findChild<wendrel::gui::UnsavedChangesDialog*>();
    if (!dialog)
        return std::nullopt;
    const auto centre = [&](const QWidget* w) { return w->mapTo(&page, w->rect().center()); };
    // The scrim point lies halfway between the page's left edge and the dialog's: a dialog
    // starting at x 400 gives x 200.
    QuestionTargets targets{.cancel = centre(dialog->cancelButton()),
                            .closeWithoutSaving = centre(dialog->closeWithoutSavingButton()),
                            .save = centre(dialog->saveButton()),
                            .scrim = QPoint(dialog->mapTo(&page, QPoint(0, 0)).x() / 2, windowSize.height() / 2)};
    // The question must be answered before it is waited for, or the wait would not end; both
    // happen while the page still exists.
    dialog->reject();
    QCoro::waitFor(asking);
    return targets;
}

void RealWindow::useScreen(const std::string& screen)
{
    // The client goes before the server it is connected to.
    x11.reset();
    xvfb.reset();
    auto server = Xvfb::start(screen);
    ASSERT_TRUE(server.has_value()) << server.error();
    xvfb = std::move(*server);
    auto client = X11Client::connect(xvfb->display());
    ASSERT_TRUE(client.has_value()) << client.error();
    x11 = std::move(*client);
}

void RealWindow::launch(const TempHome& in, const ProgramOptions& options)
{
    program = startProgram(in, xvfb->display(), options);
    ASSERT_TRUE(program->waitForStarted(10'000)) << program->errorString().toStdString();
    auto found = x11->waitForWindow(QStringLiteral("wendrel"), 60s);
    ASSERT_TRUE(found.has_value()) << found.error() << "\n" << diagnostics();
    window = *found;
    QByteArray output;
    // The window appears before the configuration is loaded; the probe's line marks the first
    // frame that shows it, so clicks sent earlier could meet another page.
    ASSERT_TRUE(waitForLine(*program, "wendrel-startup-probe", 60s, output)) << output.toStdString() << diagnostics();
}

void RealWindow::takeKeyboard()
{
    ASSERT_TRUE(done(x11->click(window, QPoint(4, 4))));
    ASSERT_TRUE(waitUntil([&] { return x11->inputFocus() == window; }, 10s)) << x11->inputFocus();
}

// Compares two grabs taken 200 ms apart and returns the later one, or nothing after 30 s. `size`
// is in the grabbed picture's pixels, so on a scaled screen it is larger than the page's own size.
std::optional<QImage> RealWindow::settledPicture(QSize size)
{
    std::optional<QImage> settled;
    waitUntil(
        [&] {
            auto before = x11->grab(window);
            std::this_thread::sleep_for(200ms);
            auto after = x11->grab(window);
            if (!before || !after || after->size() != size || *before != *after)
                return false;
            settled = *after;
            return true;
        },
        30s);
    return settled;
}

void RealWindow::expectExitCodeZero()
{
    // Stops here on a timeout, since the exit status and code mean something only once the process
    // has finished.
    ASSERT_TRUE(program->waitForFinished(60'000)) << "still running after the window was closed\n" << diagnostics();
    EXPECT_EQ(program->exitStatus(), QProcess::NormalExit) << diagnostics();
    EXPECT_EQ(program->exitCode(), 0) << diagnostics();
}

// For a window with nothing unsaved: a question about edits would keep the program running until
// the wait fails.
void RealWindow::closeAndExpectExitCodeZero()
{
    auto closed = x11->requestClose(window);
    ASSERT_TRUE(closed.has_value()) << closed.error();
    expectExitCodeZero();
}

} // namespace wendrel::test
