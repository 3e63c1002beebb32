// The host program's logic with libraries of our own in App's place: where it
// loads App from, how it fails, the window's frame and its first frame's memory,
// and the end of the event loop.
#include "app_delegate.h"
#include "app_loader.h"
#include "backing_store_prefault.h"
#include "main_window.h"
#include "startup_preload.h"

#include <QApplication>
#include <QBackingStore>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPalette>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <optional>
#include <ostream>

// Readable geometry in failure messages.
void PrintTo(const QRect& r, std::ostream* os)
{
    *os << r.x() << ',' << r.y() << ' ' << r.width() << 'x' << r.height();
}

namespace {

// All three have to be absolute paths: the loader refuses a relative one, and the tests expect
// later outcomes from these files. The second library has the entry, but calling it gives no
// content; the third loads without having the entry.
const QString withEntry = QStringLiteral(FAKE_APP_WITH_ENTRY);
const QString nullEntry = QStringLiteral(FAKE_APP_NULL_ENTRY);
const QString noEntry = QStringLiteral(FAKE_APP_NO_ENTRY);

// Changes the working directory for the lifetime of the object.
class ScopedWorkingDirectory {
public:
    explicit ScopedWorkingDirectory(const std::filesystem::path& dir)
        : m_old(std::filesystem::current_path())
    {
        // m_old is already set here, because members are initialised before the body runs. This
        // overload throws if the directory can't be entered.
        std::filesystem::current_path(dir);
    }
    // The destructor also runs when a failed ASSERT returns early, so later tests in the process
    // don't inherit the changed directory.
    ~ScopedWorkingDirectory() { std::filesystem::current_path(m_old); }

private:
    std::filesystem::path m_old;
};

// A temporary directory whose lib/libApp.so is a working App: what a host that
// looked in the working directory would find and run.
struct TemptingWorkingDirectory {
    QTemporaryDir dir;
    TemptingWorkingDirectory()
    {
        // QFile::copy does not create missing directories, so lib has to exist first.
        QDir(dir.path()).mkpath(QStringLiteral("lib"));
        QFile::copy(withEntry, dir.filePath(QStringLiteral("lib/libApp.so")));
    }
};

// Loads `path`: it fails with a message containing `errorContains`, or, with none,
// gives an entry that makes the fake App's content in the parent it is given.
void expectLoadVerdict(const QString& path, const std::optional<QString>& errorContains)
{
    AppLoader loader(path);
    const auto entry = loader.load();
    if (errorContains) {
        // A fatal assertion, so error() is read only after a load that failed. It returns from
        // this helper alone, and the caller's loop goes on to its next case.
        ASSERT_FALSE(entry.has_value());
        EXPECT_TRUE(entry.error().contains(*errorContains)) << entry.error().toStdString();
        return;
    }
    ASSERT_TRUE(entry.has_value()) << entry.error().toStdString();
    // Declared after the loader, so it is destroyed first and deletes the content while the loader
    // still exists.
    QWidget parent;
    QWidget* content = (*entry)(&parent);
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->objectName(), QStringLiteral("fakeAppContent"));
    EXPECT_EQ(content->parent(), &parent);
}

TEST(AppLoader, loadsOnlyAWorkingLibraryAtTheAbsolutePathItWasGiven)
{
    TemptingWorkingDirectory tempting;
    // Declared after the temporary directory, so the old working directory is restored before the
    // temporary one is removed.
    ScopedWorkingDirectory cwd(tempting.dir.path().toStdString());
    QTemporaryDir empty;
    const QString notALibrary = empty.filePath(QStringLiteral("libApp.txt"));
    {
        QFile file(notALibrary);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not an ELF file\n");
    }

    struct Case {
        const char* name;
        QString path;
        std::optional<QString> errorContains;  // none: loads
    };
    // The failing paths are picked so that falling back to the working directory would succeed.
    // With a working directory /tmp/abc, "../abc/lib/libApp.so" leads back to the tempting copy,
    // yet must be refused for being relative. The first case also requires the message to name the
    // directory that was really searched.
    const Case cases[] = {
        {"missing at its place, present in the working directory",
         empty.filePath(QStringLiteral("lib/libApp.so")), QStringLiteral("was not found at ") + empty.path()},
        {"relative path that the working directory would satisfy", QStringLiteral("lib/libApp.so"),
         QStringLiteral("is not absolute")},
        {"relative path through the parent directory", QStringLiteral("../") + QDir(tempting.dir.path()).dirName() + QStringLiteral("/lib/libApp.so"),
         QStringLiteral("is not absolute")},
        {"a file that is not a library", notALibrary, QStringLiteral("could not be loaded")},
        {"a library without the entry", noEntry, QStringLiteral("has no entry wendrelAppMain")},
        {"a library with the entry", withEntry, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectLoadVerdict(c.path, c.errorContains);
    }
}

TEST(AppLoader, theInstalledPathIsBesideTheProgramWhateverTheWorkingDirectory)
{
    // cleanPath folds the "..": a program in /opt/x/bin gives /opt/x/lib/libApp.so. The comparison
    // is textual, so the loader has to return the folded form too.
    const QString expected =
        QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/libApp.so"));
    for (const QString& dir : {QDir::rootPath(), QDir::tempPath(), QCoreApplication::applicationDirPath()}) {
        SCOPED_TRACE(dir.toStdString());
        ScopedWorkingDirectory cwd(dir.toStdString());
        const QString path = AppLoader::installedLibraryPath();
        EXPECT_TRUE(QDir::isAbsolutePath(path)) << path.toStdString();
        EXPECT_EQ(path, expected);
    }
}

// Each case's library is a fresh copy, so whether it was mapped says what the
// preload did and nothing that an earlier test loaded.
TEST(StartupPreload, mapsOnlyTheAbsoluteLibraryItIsGivenAndLeavesTheVerdictToTheLoader)
{
    TemptingWorkingDirectory tempting;
    ScopedWorkingDirectory cwd(tempting.dir.path().toStdString());
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("libApp.so"));
    ASSERT_TRUE(QFile::copy(withEntry, copy));
    const auto isMapped = [](const QString& path) {
        // RTLD_NOLOAD gives a handle only for a library that is already mapped, so asking the
        // question doesn't change the answer. A handle that is returned holds a reference, which
        // dlclose has to give back or the library would stay mapped because of the check.
        void* handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_LAZY | RTLD_NOLOAD);
        if (handle)
            ::dlclose(handle);
        return handle != nullptr;
    };
    // Both files must start out unmapped, or the checks after the preload would prove nothing.
    ASSERT_FALSE(isMapped(copy));
    ASSERT_FALSE(isMapped(tempting.dir.filePath(QStringLiteral("lib/libApp.so"))));

    struct Case {
        const char* name;
        QString path;
        QString mappedPath;  // empty: nothing may be mapped
        std::optional<QString> errorContains;  // none: loads
    };
    const Case cases[] = {
        {"relative path that the working directory would satisfy", QStringLiteral("lib/libApp.so"), {},
         QStringLiteral("is not absolute")},
        {"missing at its place", dir.filePath(QStringLiteral("lib/libApp.so")), {},
         QStringLiteral("was not found")},
        {"a library with the entry", copy, copy, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // The inner scope destroys the preload before the checks, so the mapping has to
            // outlast the object that made it.
            StartupPreload preload(c.path);
            preload.wait();
        }
        // Checked for every case: the copy under the working directory must stay unmapped even
        // when the preload is given the matching relative path.
        EXPECT_FALSE(isMapped(tempting.dir.filePath(QStringLiteral("lib/libApp.so"))));
        if (!c.mappedPath.isEmpty()) {
            EXPECT_TRUE(isMapped(c.mappedPath));
        }
        // This has to come after the mapping checks, since the loader maps the library itself and
        // would hide a preload that did nothing. It also shows that a preload that found nothing
        // leaves the loader's error message as it was.
        expectLoadVerdict(c.path, c.errorContains);
    }
}

TEST(BackingStorePrefault, theFirstRepaintPaintsTheStoreMadeReadyForItWhole)
{
    QWidget window;
    window.resize(300, 200);
    window.setAutoFillBackground(true);
    QPalette palette = window.palette();
    // A strong colour lets the pixel checks below tell a painted store from one that was only
    // allocated.
    palette.setColor(QPalette::Window, Qt::red);
    window.setPalette(palette);
    window.show();
    // Comes after show(), since the window has no backing store before it is created, and before
    // the test waits for events, so that the store is ready ahead of the repaint being checked.
    const BackingStorePrefault prefault(&window);

    QBackingStore* store = window.backingStore();
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->size(), window.size());
    // The cast succeeds only where the platform paints into a QImage; otherwise the assertion ends
    // the test before the pointer is used.
    const auto* ready = dynamic_cast<const QImage*>(store->paintDevice());
    ASSERT_NE(ready, nullptr);
    // constBits() rather than bits(), which could detach a shared image and so change the very
    // address being compared.
    const uchar* readyBits = ready->constBits();

    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(0);
    const auto* painted = dynamic_cast<const QImage*>(store->paintDevice());
    ASSERT_NE(painted, nullptr);
    // The same address means the pixels were painted into the memory prepared earlier; a
    // reallocated image would normally sit elsewhere.
    EXPECT_EQ(painted->constBits(), readyBits) << "the repaint replaced the store made ready for it";
    // Two opposite corners and the middle of the 300 by 200 window, so a store painted only in
    // part is noticed.
    for (const QPoint at : {QPoint(0, 0), QPoint(150, 100), QPoint(299, 199)})
        EXPECT_EQ(painted->pixelColor(at), QColor(Qt::red)) << at.x() << ',' << at.y();
}

TEST(AppDelegate, whenAppCannotStartItReportsWhyOnceAndShowsNoWindow)
{
    QTemporaryDir empty;
    struct Case {
        const char* name;
        QString path;
        QString errorContains;
    };
    const Case cases[] = {
        {"no library", empty.filePath(QStringLiteral("libApp.so")), QStringLiteral("was not found")},
        {"no entry", noEntry, QStringLiteral("has no entry")},
        {"entry without content", nullEntry, QStringLiteral("could not create the window's content")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the delegate, whose callback holds a reference to it, so it outlives the
        // delegate.
        QStringList reports;
        AppDelegate delegate([&](const QString& message) { reports << message; });
        AppLoader loader(c.path);
        EXPECT_FALSE(delegate.start(loader));
        // Exactly one report is required, and the fatal assertion also keeps front() from being
        // called on an empty list.
        ASSERT_EQ(reports.size(), 1);
        EXPECT_TRUE(reports.front().contains(c.errorContains)) << reports.front().toStdString();
        EXPECT_TRUE(reports.front().contains(c.path)) << reports.front().toStdString();
        EXPECT_EQ(delegate.mainWindow(), nullptr);
        // topLevelWidgets() includes hidden widgets, so a window that was created but never shown
        // fails this as well.
        EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
    }
}

TEST(AppDelegate, theDefaultReportIsAModalMessageBoxThatNamesTheMissingLibrary)
{
    QTemporaryDir empty;
    const QString path = empty.filePath(QStringLiteral("libApp.so"));
    QString shownText;
    QString shownName;
    // The box runs its own event loop; look for it from inside that loop and close it.
    QTimer poll;
    // Connected and started before start(), which doesn't return while the box is open. Until a
    // box is up the active modal widget is null, and the tick does nothing.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            // Both texts are joined, so the checks below don't depend on which of them holds the
            // path.
            shownText = box->text() + QLatin1Char('\n') + box->informativeText();
            shownName = box->accessibleName();
            EXPECT_EQ(box->objectName(), QStringLiteral("startupErrorBox"));
            // Ends the box's event loop so that start() can return.
            box->reject();
        }
    });
    poll.start(10);

    AppDelegate delegate;
    AppLoader loader(path);
    EXPECT_FALSE(delegate.start(loader));
    EXPECT_TRUE(shownText.contains(QStringLiteral("cannot start"))) << shownText.toStdString();
    EXPECT_TRUE(shownText.contains(path)) << shownText.toStdString();
    EXPECT_FALSE(shownName.isEmpty());
}

TEST(AppDelegate, startShowsAppsContentAsTheWholeOfTheTitledWindow)
{
    // FAIL() returns from the lambda only; it marks the test as failed but does not stop it.
    AppDelegate delegate([](const QString& message) { FAIL() << message.toStdString(); });
    AppLoader loader(withEntry);
    ASSERT_TRUE(delegate.start(loader));
    MainWindow* window = delegate.mainWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("wendrel"));
    ASSERT_NE(window->centralWidget(), nullptr);
    EXPECT_EQ(window->centralWidget()->objectName(), QStringLiteral("fakeAppContent"));
    // Placed on the screen, frame and all: the offscreen platform's screen is smaller
    // than the initial size.
    const QRect available = window->screen()->availableGeometry();
    const QMargins frame = window->windowHandle()->frameMargins();
    // The frame is taken off the free area first, then each axis is limited on its own. With an
    // initial size of 1280 by 820, a free area of 800 by 800 and a title bar of 32 give 800 by
    // 768.
    EXPECT_EQ(window->size(), MainWindow::initialSize.boundedTo(available.size().shrunkBy(frame)));
    EXPECT_TRUE(available.contains(window->frameGeometry()));
    // The icon comes ready drawn at the sizes window managers show, once the event
    // loop runs.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->windowIcon().isNull(); }));
    const QList<QSize> iconSizes = window->windowIcon().availableSizes();
    for (const int side : {16, 32, 64})
        EXPECT_TRUE(iconSizes.contains(QSize(side, side))) << side;
}

TEST(AppDelegate, closingTheMainWindowEndsTheEventLoopWithExitCodeZero)
{
    AppDelegate::configureApplication();
    AppDelegate delegate([](const QString& message) { FAIL() << message.toStdString(); });
    AppLoader loader(withEntry);
    ASSERT_TRUE(delegate.start(loader));

    // Queued so that the window closes once exec() is running; a request to quit made before that
    // would be lost.
    QTimer::singleShot(0, delegate.mainWindow(), [&] { delegate.mainWindow()->close(); });
    // Should closing not end the loop, end it from here with a code the test refuses.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    watchdog.start(10'000);

    EXPECT_EQ(QApplication::exec(), 0);
    // Closing must hide the window without deleting it, since the delegate's pointer is still used
    // here.
    EXPECT_FALSE(delegate.mainWindow()->isVisible());
}

TEST(MainWindow, installingContentKeepsTheWindowsFrame)
{
    struct Case {
        const char* name;
        QSize contentHint;
        QSize contentMinimum;
        bool shownBefore;
    };
    // A minimum of 0 by 0 counts as unset, so the layout falls back to minimumSizeHint(). The
    // second case therefore pushes with 2400 by 1600 against a window of 1000 by 700, and the last
    // two push with an explicit minimum of 1900 by 1300.
    const Case cases[] = {
        {"small content", {200, 100}, {0, 0}, false},
        {"content that would like more room", {2400, 1600}, {0, 0}, false},
        {"content with a minimum above the frame", {2400, 1600}, {1900, 1300}, false},
        {"content installed into a shown window", {2400, 1600}, {1900, 1300}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MainWindow window;
        const QRect frame(40, 30, 1000, 700);
        window.setGeometry(frame);
        if (c.shownBefore)
            window.show();

        class Content : public QLabel {
        public:
            explicit Content(QSize hint) : m_hint(hint) {}
            QSize sizeHint() const override { return m_hint; }
            QSize minimumSizeHint() const override { return m_hint; }
        private:
            QSize m_hint;
        };
        // As the central widget it belongs to the window, which deletes it at the end of each
        // pass.
        auto* content = new Content(c.contentHint);
        content->setMinimumSize(c.contentMinimum);
        window.installContent(content);
        window.show();
        // Layout changes arrive as posted events, and handling them can post more. The second
        // round gives a late resize the chance to show before the geometry is compared.
        QApplication::processEvents();
        QApplication::processEvents();

        EXPECT_EQ(window.geometry(), frame);
        EXPECT_EQ(window.centralWidget(), content);
    }
}

} // namespace

// The window opens at its initial size where that fits, at the largest size that
// does otherwise, centred in the screen's free area with its frame.
TEST(MainWindow, opensAsLargeAsTheScreenAllowsUpToTheInitialSizeCentred)
{
    struct Case {
        const char* name;
        QRect available;
        QMargins frame;
        QRect geometry; // of the content, without the frame
        QSize minimum;
    };
    const QMargins titleBar(0, 32, 0, 0);
    // On the large screen the framed window is 820 + 32 = 852 high, which leaves (1080 - 852) / 2
    // = 114 above it, so the content starts at 114 + 32 = 146. With a frame on every side the
    // width is 1280 + 16 = 1296, leaving 2 on the left, and the content starts at 2 + 8 = 10. On
    // the second screen the offset of 1920 is added to 320.
    const Case cases[] = {
        {"a large screen", {0, 0, 1920, 1080}, titleBar, {320, 146, 1280, 820}, {720, 560}},
        {"a 1366x768 laptop with a panel", {0, 0, 1366, 740}, titleBar, {43, 32, 1280, 708}, {720, 560}},
        {"a 1024x600 netbook", {0, 0, 1024, 600}, titleBar, {0, 32, 1024, 568}, {720, 560}},
        {"a screen smaller than the minimum", {0, 0, 640, 480}, titleBar, {0, 32, 640, 448}, {640, 448}},
        {"a second screen to the right", {1920, 0, 1920, 1080}, titleBar, {2240, 146, 1280, 820}, {720, 560}},
        {"no frame at all", {0, 0, 1280, 820}, {}, {0, 0, 1280, 820}, {720, 560}},
        {"a frame on every side", {0, 0, 1300, 900}, {8, 30, 8, 8}, {10, 51, 1280, 820}, {720, 560}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MainWindow::initialGeometry(c.available, c.frame), c.geometry);
        // The minimum shrinks with the screen as well: 640 by 480 less the title bar leaves 640 by
        // 448, and a fixed 720 by 560 would force the window past the free area.
        EXPECT_EQ(MainWindow::minimumSizeWithin(c.available, c.frame), c.minimum);
        // Checks the table's own figures: each expected geometry, with its frame put back, has to
        // lie within the free area.
        EXPECT_TRUE(c.available.contains(c.geometry.marginsAdded(c.frame)));
    }
}
