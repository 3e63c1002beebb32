#include "config_backups.h"

#include <cerrno>
#include <cstdio>
#include <vector>

#include <sys/stat.h>

namespace wendrel {
namespace {

// What stands at one of the names: nothing, a name the rotation may move (a
// regular file or a symbolic link), or something it must not touch.
struct Slot {
    bool present = false;
    mode_t type = 0;
};

// Copies what `old` holds into `copy`, from its first byte.
[[nodiscard]] std::expected<void, int> copyContent(const files::OpenedFile& old, int copy)
{
    std::vector<char> buffer(64 * 1024);
    off_t offset = 0;
    while (true) {
        const ssize_t got = ::pread(old.fd.get(), buffer.data(), buffer.size(), offset);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(errno);
        }
        if (got == 0)
            return {};
        if (!files::writeAll(copy, std::string_view(buffer.data(), static_cast<std::size_t>(got))))
            return std::unexpected(errno);
        offset += got;
    }
}

} // namespace

std::array<std::string, ConfigBackups::kept> ConfigBackups::namesFor(const std::string& file)
{
    std::array<std::string, kept> names;
    names[0] = file + ".bak";
    for (int i = 1; i < kept; ++i)
        names[static_cast<std::size_t>(i)] = names[0] + "." + std::to_string(i);
    return names;
}

std::expected<ConfigBackups, ConfigError> ConfigBackups::prepare(const std::string& file, const files::OpenedFile& old)
{
    std::array<std::string, kept> names = namesFor(file);
    std::array<Slot, kept> slots;
    std::optional<int> equal;
    std::optional<int> firstFree;
    for (int i = 0; i < kept; ++i) {
        const std::string& name = names[static_cast<std::size_t>(i)];
        struct stat info {};
        if (::lstat(name.c_str(), &info) != 0) {
            if (errno != ENOENT)
                return std::unexpected(fileError("Cannot write", name, errno));
            if (!firstFree)
                firstFree = i;
            continue;
        }
        slots[static_cast<std::size_t>(i)] = {.present = true, .type = info.st_mode & S_IFMT};
        if (equal || !S_ISREG(info.st_mode))
            continue;
        // Never read through a link: a copy is compared only when it is a file of
        // its own in this directory.
        const auto earlier = files::openRegularFile(name.c_str(), files::Links::refuse);
        if (!earlier)
            continue; // swapped meanwhile, or unreadable: it counts as another text
        const auto same = files::sameContent(old, *earlier);
        if (!same)
            return std::unexpected(fileError("Cannot read", file, same.error()));
        if (*same)
            equal = i;
    }
    const int freeSlot = equal ? *equal : firstFree ? *firstFree : kept - 1;
    for (int i = 0; i <= freeSlot; ++i) {
        const Slot& slot = slots[static_cast<std::size_t>(i)];
        if (slot.present && slot.type != S_IFREG && slot.type != S_IFLNK) {
            const std::string& name = names[static_cast<std::size_t>(i)];
            return std::unexpected(notRegularError("Cannot write", name, name, slot.type));
        }
    }
    if (equal == 0)
        return ConfigBackups(std::move(names), 0, std::nullopt);

    auto copy = files::ReplacementFile::create(names[0], files::attributesOf(old.info));
    if (!copy)
        return std::unexpected(fileError("Cannot write", names[0], copy.error()));
    if (const auto copied = copyContent(old, copy->fd()); !copied)
        return std::unexpected(fileError("Cannot write", names[0], copied.error()));
    if (const auto finished = copy->finish(); !finished)
        return std::unexpected(fileError("Cannot write", names[0], finished.error()));
    return ConfigBackups(std::move(names), freeSlot, std::move(*copy));
}

ConfigBackups::ConfigBackups(std::array<std::string, kept> names, int freeSlot,
                             std::optional<files::ReplacementFile> copy)
    : m_names(std::move(names))
    , m_freeSlot(freeSlot)
    , m_copy(std::move(copy))
{
}

std::expected<void, ConfigError> ConfigBackups::commit()
{
    if (!m_copy)
        return {};
    // From the far end, so that each rename goes to a name that is free or whose
    // text may go: a kill between two renames leaves one name free, nothing lost.
    // A name that is gone by now (another program) is passed over.
    for (int i = m_freeSlot; i > 0; --i) {
        const std::string& from = m_names[static_cast<std::size_t>(i - 1)];
        const std::string& to = m_names[static_cast<std::size_t>(i)];
        if (std::rename(from.c_str(), to.c_str()) != 0 && errno != ENOENT)
            return std::unexpected(fileError("Cannot write", to, errno));
    }
    if (const auto committed = m_copy->commit(); !committed)
        return std::unexpected(fileError("Cannot write", m_names[0], committed.error()));
    m_copy.reset();
    return {};
}

} // namespace wendrel
