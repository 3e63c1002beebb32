/*
 * Swaps process-wide environment variables for an object's lifetime: the constructor saves the old
 * value, set or absent, and the destructor puts it back, so overlapping objects must be destroyed
 * in reverse order of creation. Two helpers read and write whole files.
 */
#include "temp_home.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace wendrel::test {
namespace {

std::optional<std::string> getEnv(const char* name)
{
    // Copied at once, because a later setenv may invalidate the pointer that getenv returned.
    if (const char* value = std::getenv(name))
        return std::string(value);
    return std::nullopt;
}

void setEnv(const char* name, const std::optional<std::string>& value)
{
    // An empty string still counts as set; only nullopt removes the variable.
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}

} // namespace

TempHome::TempHome()
    : m_oldHome(getEnv("HOME"))
    , m_oldUserProfile(getEnv("USERPROFILE"))
{
    std::string pattern = (std::filesystem::temp_directory_path() / "wendrel-home-XXXXXX").string();
    // mkdtemp writes the final name over the X's in place, so pattern holds the real path
    // afterwards.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
    setEnv("HOME", m_path.string());
    setEnv("USERPROFILE", std::nullopt);
}

TempHome::~TempHome()
{
    std::error_code ec;
    // Tests may leave read-only directories behind; make them writable to remove them.
    for (auto it = std::filesystem::recursive_directory_iterator(m_path, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // Done before the iterator advances, since advancing is what opens the directory. Symlinks
        // are skipped so that permissions outside the tree stay untouched.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(m_path, ec);
    setEnv("HOME", m_oldHome);
    setEnv("USERPROFILE", m_oldUserProfile);
}

ScopedEnv::ScopedEnv(const char* name, std::optional<std::string> value)
    : m_name(name)
    , m_old(getEnv(name))
{
    setEnv(name, value);
}

ScopedEnv::~ScopedEnv()
{
    setEnv(m_name.c_str(), m_old);
}

std::string readFile(const std::filesystem::path& path)
{
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeFile(const std::filesystem::path& path, std::string_view content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

} // namespace wendrel::test
