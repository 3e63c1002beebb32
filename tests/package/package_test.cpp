// The Debian package as a system holds it once installed: unpacked with dpkg-deb
// into a temporary root, its files are exactly the expected ones, its
// dependencies were computed from what its binaries link, its desktop entry
// starts the link on PATH, and that link starts the unpacked program, which
// loads the unpacked libApp.so beside its real location, writes the default
// configuration in an empty home and ends with exit code 0 when its window is
// asked to close.
#include "temp_home.h"
#include "wait_until.h"
#include "x11_client.h"
#include "xvfb.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace {

using namespace std::chrono_literals;
using wendrel::test::waitUntil;
namespace fs = std::filesystem;

struct Output {
    int exitCode = -1;
    std::string out;
    std::string err;
};

Output run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(120'000))
        return {.exitCode = -1, .out = {}, .err = process.errorString().toStdString()};
    return {.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            .out = process.readAllStandardOutput().toStdString(),
            .err = process.readAllStandardError().toStdString()};
}

std::string field(const std::string& name)
{
    const Output out = run(QStringLiteral("dpkg-deb"),
                           {QStringLiteral("-f"), QStringLiteral(WENDREL_PACKAGE_FILE), QString::fromStdString(name)});
    std::string value = out.out;
    while (!value.empty() && value.back() == '\n')
        value.pop_back();
    return value;
}

std::string readText(const fs::path& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The value of `key=` in an INI-like text (the desktop entry), or empty.
std::string iniValue(const std::string& text, const std::string& key)
{
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with(key + "="))
            return line.substr(key.size() + 1);
    return {};
}

// The package unpacked into a temporary root, for one test.
class UnpackedPackage : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fs::exists(WENDREL_PACKAGE_FILE)) << WENDREL_PACKAGE_FILE << " was not built";
        const Output unpacked = run(QStringLiteral("dpkg-deb"),
                                    {QStringLiteral("-x"), QStringLiteral(WENDREL_PACKAGE_FILE),
                                     QString::fromStdString(root().string())});
        ASSERT_EQ(unpacked.exitCode, 0) << unpacked.err;
    }

    const fs::path& root() const { return m_home.path(); }

private:
    // A fresh directory removed afterwards; the launch test puts its own home
    // elsewhere, so the unpacked tree and the home never mix.
    wendrel::test::TempHome m_home;
};

TEST_F(UnpackedPackage, holdsExactlyTheExpectedFilesWithTheProgramAndAppInAPrivateDirectory)
{
    // Path -> what it is: "file", "exec" (an executable file), or "-> target" for
    // a symbolic link. Directories follow from the paths.
    const std::map<std::string, std::string> expected = {
        {"usr/bin/wendrel_gui", "-> ../lib/wendrel-gui/bin/wendrel_gui"},
        {"usr/lib/wendrel-gui/bin/wendrel_gui", "exec"},
        {"usr/lib/wendrel-gui/lib/libApp.so", "file"},
        {"usr/share/applications/io.github.wendrel.gui.desktop", "file"},
        {"usr/share/icons/hicolor/scalable/apps/wendrel-gui.svg", "file"},
        {"usr/share/metainfo/io.github.wendrel.gui.metainfo.xml", "file"},
        {"usr/share/man/man1/wendrel_gui.1.gz", "file"},
        {"usr/share/doc/wendrel-gui/copyright", "file"},
        {"usr/share/doc/wendrel-gui/changelog.gz", "file"},
        {"usr/share/doc/wendrel-gui/space-grotesk-font-license", "file"},
    };

    std::map<std::string, std::string> found;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root())) {
        const std::string path = entry.path().lexically_relative(root()).string();
        if (entry.is_symlink())
            found[path] = "-> " + fs::read_symlink(entry.path()).string();
        else if (entry.is_regular_file())
            found[path] = (fs::status(entry.path()).permissions() & fs::perms::owner_exec) != fs::perms::none ? "exec"
                                                                                                             : "file";
    }
    for (const auto& [path, kind] : expected) {
        SCOPED_TRACE(path);
        const auto it = found.find(path);
        ASSERT_NE(it, found.end()) << "missing from the package";
        EXPECT_EQ(it->second, kind);
    }
    for (const auto& [path, kind] : found) {
        EXPECT_TRUE(expected.contains(path)) << "not expected in the package: " << path << " (" << kind << ")";
    }

    // The link reaches the program in the package's own tree.
    EXPECT_EQ(fs::canonical(root() / "usr/bin/wendrel_gui"),
              fs::canonical(root() / "usr/lib/wendrel-gui/bin/wendrel_gui"));
}

TEST(Package, controlFieldsNameThePackageAndDependOnTheLibrariesItsBinariesLink)
{
    const std::map<std::string, std::string> fields = {
        {"Package", "wendrel-gui"},
        {"Version", WENDREL_VERSION},
        {"Architecture", WENDREL_ARCHITECTURE},
        {"Section", "devel"},
        {"Priority", "optional"},
    };
    for (const auto& [name, value] : fields) {
        SCOPED_TRACE(name);
        EXPECT_EQ(field(name), value);
    }
    EXPECT_FALSE(field("Maintainer").empty());
    EXPECT_FALSE(field("Description").empty());

    // Depends comes from dpkg-shlibdeps, each package that holds a library the
    // program or libApp.so links, with the lowest version its symbols need, and
    // from the package's own list: Qt's SVG image plugin, which nothing links.
    const std::string depends = field("Depends");
    std::map<std::string, std::string> packages; // name -> version constraint
    const QRegularExpression entry(QStringLiteral(R"(^\s*([a-z0-9][a-z0-9+.-]*)\s*(\([^)]*\))?\s*$)"));
    for (const QString& item : QString::fromStdString(depends).split(QLatin1Char(','))) {
        const QRegularExpressionMatch match = entry.match(item);
        ASSERT_TRUE(match.hasMatch()) << "not a dependency: " << item.toStdString();
        packages[match.captured(1).toStdString()] = match.captured(2).toStdString();
    }
    struct Case {
        const char* package; // a name, or a prefix ending in '*' for names carrying an ABI version
        bool versioned;      // shlibs or symbols files give these a lowest version
    };
    const Case cases[] = {
        {"libqt6core6", true},  {"libqt6gui6", true},   {"libqt6widgets6", true},
        {"libqt6svg6", true},   {"libqt6dbus6", true},  {"libyaml-0-2", false},
        {"libsimdjson*", true}, {"libstdc++6", true},   {"libc6", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.package);
        const std::string name = c.package;
        const auto it = name.ends_with('*')
                            ? std::find_if(packages.begin(), packages.end(),
                                           [&](const auto& p) { return p.first.starts_with(name.substr(0, name.size() - 1)); })
                            : packages.find(name);
        ASSERT_NE(it, packages.end()) << "Depends: " << depends;
        if (c.versioned) {
            EXPECT_TRUE(it->second.starts_with("(>= ")) << it->second;
        }
    }
    for (const auto& [name, version] : packages) {
        EXPECT_EQ(name.find("wendrel"), std::string::npos) << "depends on itself: " << name;
    }
}

TEST_F(UnpackedPackage, desktopEntryStartsTheLinkOnPathAndTheMetainfoDescribesThatEntryAndThisRelease)
{
    const std::string desktop = readText(root() / "usr/share/applications/io.github.wendrel.gui.desktop");
    const std::string exec = iniValue(desktop, "Exec");
    const std::string command = exec.substr(0, exec.find(' '));
    ASSERT_FALSE(command.empty()) << desktop;
    // A bare name is looked up on PATH, where the package puts the link.
    EXPECT_EQ(command.find('/'), std::string::npos) << exec;
    EXPECT_TRUE(fs::is_symlink(root() / "usr/bin" / command)) << "Exec=" << exec << " has no usr/bin/" << command;
    const std::string icon = iniValue(desktop, "Icon");
    EXPECT_TRUE(fs::is_regular_file(root() / "usr/share/icons/hicolor/scalable/apps" / (icon + ".svg"))) << icon;

    const std::string metainfo = readText(root() / "usr/share/metainfo/io.github.wendrel.gui.metainfo.xml");
    EXPECT_NE(metainfo.find("<id>io.github.wendrel.gui</id>"), std::string::npos);
    EXPECT_NE(metainfo.find(R"(<launchable type="desktop-id">io.github.wendrel.gui.desktop</launchable>)"),
              std::string::npos);
    EXPECT_NE(metainfo.find(R"(<binary>)" + command + "</binary>"), std::string::npos);
    // The newest release comes first.
    const std::size_t release = metainfo.find("<release version=\"");
    ASSERT_NE(release, std::string::npos);
    EXPECT_EQ(metainfo.substr(release, std::string("<release version=\"" WENDREL_VERSION "\"").size()),
              "<release version=\"" WENDREL_VERSION "\"");
}

// The files a running process has mapped, from /proc/<pid>/maps.
std::set<std::string> mappedFiles(qint64 pid)
{
    std::set<std::string> files;
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(maps, line);)
        if (const std::size_t slash = line.find('/'); slash != std::string::npos)
            files.insert(line.substr(slash));
    return files;
}

TEST_F(UnpackedPackage, theLinkOnPathStartsTheUnpackedProgramWhichWritesTheDefaultConfigurationAndClosesCleanly)
{
    auto server = wendrel::test::Xvfb::start("1280x800x24");
    ASSERT_TRUE(server.has_value()) << server.error();
    auto client = wendrel::test::X11Client::connect((*server)->display());
    ASSERT_TRUE(client.has_value()) << client.error();

    const fs::path home = root() / "home";
    const fs::path runtimeDir = root() / "runtime";
    fs::create_directories(home);
    fs::create_directories(runtimeDir);
    fs::permissions(runtimeDir, fs::perms::owner_all);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), QString::fromStdString(home.string()));
    env.remove(QStringLiteral("USERPROFILE"));
    env.insert(QStringLiteral("DISPLAY"), QString::fromStdString((*server)->display()));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtimeDir.string()));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QString::fromStdString("unix:path=" + (home / "no-bus").string()));
    // Nothing may steer the loader towards the build tree's libraries.
    env.remove(QStringLiteral("LD_LIBRARY_PATH"));

    QProcess program;
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(QString::fromStdString(home.string()));
    program.start(QString::fromStdString((root() / "usr/bin/wendrel_gui").string()), {});
    ASSERT_TRUE(program.waitForStarted(10'000)) << program.errorString().toStdString();
    const auto diagnostics = [&] { return program.readAllStandardError().toStdString(); };

    const fs::path config = home / ".config/wendrel/config.yaml";
    ASSERT_TRUE(waitUntil([&] { return fs::exists(config) || program.state() == QProcess::NotRunning; }, 60s)
                && fs::exists(config))
        << "no default configuration was written\n" << diagnostics();
    auto window = (*client)->waitForWindow(QStringLiteral("wendrel"), 60s);
    ASSERT_TRUE(window.has_value()) << window.error() << "\n" << diagnostics();

    // The program found App beside its real location, not beside the link.
    const std::set<std::string> mapped = mappedFiles(program.processId());
    EXPECT_TRUE(mapped.contains(fs::canonical(root() / "usr/lib/wendrel-gui/lib/libApp.so").string()))
        << "the unpacked libApp.so is not loaded";
    for (const std::string& file : mapped)
        if (file.find("libApp") != std::string::npos) {
            EXPECT_TRUE(file.starts_with(fs::canonical(root()).string())) << "loaded from elsewhere: " << file;
        }

    auto closed = (*client)->requestClose(*window);
    ASSERT_TRUE(closed.has_value()) << closed.error();
    ASSERT_TRUE(program.waitForFinished(60'000)) << "still running after the window was closed\n" << diagnostics();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << diagnostics();
    EXPECT_EQ(program.exitCode(), 0) << diagnostics();
    EXPECT_FALSE(readText(config).empty());
}

} // namespace
