#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace wendrel::test {

// Points HOME at a fresh temporary directory (and removes USERPROFILE) for the
// lifetime of the object; both are restored and the directory removed afterwards.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path configDir() const { return m_path / ".config" / "wendrel"; }
    std::filesystem::path configFile() const { return configDir() / "config.yaml"; }

private:
    std::filesystem::path m_path;
    std::optional<std::string> m_oldHome;
    std::optional<std::string> m_oldUserProfile;
};

// Sets or removes one environment variable for the lifetime of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, std::string_view content);

} // namespace wendrel::test
