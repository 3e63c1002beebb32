/*
 * Tests the replacing of a file through a temporary one beside it, on real files in scratch
 * directories. The path under test runs from create() through writing to the descriptor, finish()
 * and commit(), and cases stop after each step to see what the directory then holds. Other tables
 * check the temporary file's permission bits under several umasks, the comparison of opened files
 * by content, and which kinds of directory entry openRegularFile() accepts.
 */
#include "base/replacement_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace wendrel;
using namespace wendrel::files;
namespace fs = std::filesystem;

namespace {

// A fresh directory of its own, removed afterwards.
class ScratchDirectory {
public:
    ScratchDirectory()
    {
        std::string name = (fs::temp_directory_path() / "replacement-file-XXXXXX").string();
        // mkdtemp writes the unique letters over the X's in place, so it needs a writable string;
        // it returns that same buffer, and m_path copies the name from it.
        m_path = ::mkdtemp(name.data());
    }
    ~ScratchDirectory() { fs::remove_all(m_path); }
    // A copy would remove the directory a second time, possibly while the other object still uses
    // it.
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

void write(const fs::path& path, const std::string& content)
{
    // The stream is a temporary, closed at the end of the statement, so the content has left its
    // buffer before the caller opens the file.
    std::ofstream(path, std::ios::binary) << content;
}

std::string read(const fs::path& path)
{
    // A file that cannot be opened reads as an empty string. The tests expect non-empty contents,
    // so a missing file still fails them.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> entries(const fs::path& directory)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    // A directory iterator promises no order; sorting makes two listings comparable.
    std::ranges::sort(names);
    return names;
}

mode_t modeOf(int fd)
{
    struct stat info {};
    ::fstat(fd, &info);
    // Drops the file type bits and keeps the permissions along with the set-user-ID, set-group-ID
    // and sticky bits.
    return info.st_mode & 07777;
}

} // namespace

// The new content takes the file's place only when committed; a replacement
// dropped at any step before leaves the directory as it was.
TEST(ReplacementFile, takesTheFilesPlaceOnlyWhenCommittedAndLeavesNothingOtherwise)
{
    // Declared in the order of the steps, because the test compares with >= to decide how far to
    // go: `finished` writes and finishes but does not commit.
    enum class Until { created, written, finished, committed };
    struct Case {
        const char* name;
        bool fileBefore;
        Until until;
    };
    const Case cases[] = {
        {"dropped once created", true, Until::created},
        {"dropped once written", true, Until::written},
        {"dropped once finished", true, Until::finished},
        {"committed over a file", true, Until::committed},
        {"committed where there was none", false, Until::committed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory directory;
        const fs::path target = directory.path() / "config.yaml";
        if (c.fileBefore)
            write(target, "old\n");
        const std::vector<std::string> before = entries(directory.path());
        {
            // The inner block ends the replacement's life before the directory is examined, since
            // dropping it is what must take the temporary file away.
            auto replacement = ReplacementFile::create(target, {});
            ASSERT_TRUE(replacement.has_value()) << std::strerror(replacement.error());
            EXPECT_EQ(replacement->temporaryPath().parent_path(), directory.path()) << "beside the file";
            if (c.until >= Until::written) {
                ASSERT_TRUE(writeAll(replacement->fd(), "new\n"));
            }
            if (c.until >= Until::finished) {
                ASSERT_TRUE(replacement->finish().has_value());
            }
            if (c.until >= Until::committed) {
                ASSERT_TRUE(replacement->commit().has_value());
            }
        }
        if (c.until == Until::committed) {
            EXPECT_EQ(read(target), "new\n");
            EXPECT_EQ(entries(directory.path()), std::vector<std::string>{"config.yaml"});
        } else {
            EXPECT_EQ(entries(directory.path()), before);
            // Each case that stops before the commit starts with a file, so there is old content
            // to find.
            EXPECT_EQ(read(target), "old\n");
        }
    }
}

// The temporary file has the final permission bits once it exists, whatever the
// umask, and never more than the final file: those of a file replaced, or 0666
// less the umask for a new one.
TEST(ReplacementFile, hasTheFinalPermissionBitsFromItsCreation)
{
    struct Case {
        const char* name;
        std::optional<mode_t> mode;
        mode_t umask;
        mode_t expected;
    };
    // The umasks are chosen to show a mode that was merely passed to open(): 0640 under 077 would
    // come out as 0600, and 0666 under 022 as 0644. Only the row without a mode is subject to the
    // umask: 0666 less 027 is 0640.
    const Case cases[] = {
        {"private", 0600, 022, 0600},
        {"group-readable", 0640, 077, 0640},
        {"read-only", 0400, 022, 0400},
        {"wider than the umask allows", 0666, 022, 0666},
        {"new, under umask 027", std::nullopt, 027, 0640},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory directory;
        // The umask belongs to the whole process, so it is changed just around create() and put
        // back before an assertion can leave the test.
        const mode_t oldMask = ::umask(c.umask);
        auto replacement = ReplacementFile::create(directory.path() / "config.yaml", {.owner = {}, .mode = c.mode});
        ::umask(oldMask);
        ASSERT_TRUE(replacement.has_value()) << std::strerror(replacement.error());
        EXPECT_EQ(modeOf(replacement->fd()), c.expected);
    }
}

TEST(ReplacementFile, comparesFilesAndTextsByTheirBytes)
{
    // The fixed seed gives the same text on each run. It holds only lowercase letters, so the "!"
    // placed at position 100'000 in the last case is sure to differ, while the size stays 200'000
    // and cannot give the difference away.
    const std::string large = [] {
        std::string text(200'000, ' ');
        std::mt19937 random(7);
        std::ranges::generate(text, [&] { return static_cast<char>('a' + random() % 26); });
        return text;
    }();
    struct Case {
        const char* name;
        std::string first;
        std::string second;
        bool same;
    };
    const Case cases[] = {
        {"both empty", "", "", true},
        {"equal", "rules: []\n", "rules: []\n", true},
        {"one byte apart at the end", "rules: []\n", "rules: []\r", false},
        {"of other sizes", "rules: []\n", "rules: []\n\n", false},
        {"large and equal", large, large, true},
        {"large, one byte apart past the first block", large, large.substr(0, 100'000) + "!" + large.substr(100'001),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory directory;
        write(directory.path() / "first", c.first);
        write(directory.path() / "second", c.second);
        const auto first = openRegularFile((directory.path() / "first").c_str());
        const auto second = openRegularFile((directory.path() / "second").c_str());
        ASSERT_TRUE(first.has_value() && second.has_value());
        EXPECT_EQ(sameContent(*first, *second), c.same);
        // Uses the first file again, so it must not depend on a read position that the comparison
        // before it may have left behind.
        EXPECT_EQ(holdsExactly(*first, c.second), c.same);
    }
}

TEST(ReplacementFile, opensOnlyRegularFilesAndThroughLinksOnlyWhenAllowed)
{
    ScratchDirectory directory;
    write(directory.path() / "file", "text\n");
    // The relative target is resolved from the link's own directory, so it leads to the file
    // written above whatever the working directory is.
    fs::create_symlink("file", directory.path() / "link");
    fs::create_directory(directory.path() / "directory");
    struct Case {
        const char* name;
        const char* entry;
        Links links;
        std::optional<mode_t> refusedAs; // none: opened
    };
    const Case cases[] = {
        {"a file", "file", Links::refuse, std::nullopt},
        {"a link, followed", "link", Links::follow, std::nullopt},
        {"a link, not followed", "link", Links::refuse, S_IFLNK},
        {"a directory", "directory", Links::follow, S_IFDIR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto opened = openRegularFile((directory.path() / c.entry).c_str(), c.links);
        EXPECT_EQ(opened.has_value(), !c.refusedAs.has_value());
        // error() may be read only when opening failed; an entry opened against expectation has
        // already failed the check above. For a link not followed, the type must be that of the
        // link, not of its target.
        if (!opened && c.refusedAs) {
            EXPECT_EQ(opened.error().type, *c.refusedAs);
        }
    }
}
