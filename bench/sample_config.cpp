/*
 * Builds a repeatable configuration by arithmetic on the rule index alone, so equal counts give
 * equal rules and timings stay comparable.
 */
#include "sample_config.h"

#include <string>

namespace wendrel::bench {

// `count` must not be negative, since the cast for `reserve` would turn it into a huge size.
WendrelConfig sampleConfig(int count)
{
    // The differing moduli mix optional fields: rule 0 is disabled, waits for a regex and has no
    // cwd or env, while rule 1 is enabled, polls a URL and has both. Its target port, 30001,
    // recurs in args, PORT and the URL.
    ImmutableList<PortRule>::Builder rules;
    rules.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        const bool regex = i % 3 == 0;
        rules.append(PortRule{
            .name = "service-" + n + (i % 7 == 0 ? " (GPU)" : ""),
            .sourceHost = "127.0.0.1",
            .sourcePort = 10000 + i,
            .targetHost = "127.0.0.1",
            .targetPort = 30000 + i,
            .command = i % 2 ? "python3" : "/usr/local/bin/serve-" + n,
            .args = {"-m", "http.server", std::to_string(30000 + i), "--directory", "/srv/www/site-" + n},
            .cwd = i % 4 ? std::optional<std::string>("/home/user/projects/service-" + n) : std::nullopt,
            .env = i % 5 ? TextMap{{"PORT", std::to_string(30000 + i)}, {"LOG_LEVEL", "info"}} : TextMap{},
            .idleTimeoutSeconds = 900,
            .startupTimeoutSeconds = 120 + i % 60,
            .gracefulShutdownSeconds = 10,
            .readiness = {.type = regex ? ReadinessType::stdoutRegex : ReadinessType::healthUrl,
                          .url = regex ? std::nullopt : std::optional<std::string>("http://127.0.0.1:" + std::to_string(30000 + i) + "/health"),
                          .regex = regex ? std::optional<std::string>("Listening on .*:" + std::to_string(30000 + i)) : std::nullopt,
                          .intervalMs = 500,
                          .expectedStatus = 200},
            .enabled = i % 11 != 0,
            .mcp = i % 13 == 0,
        });
    }
    // Port 46221 stays clear of the rules' ports up to 16,221 rules; index 16221 would take it as
    // target.
    return {.host = "127.0.0.1", .port = 46221, .rules = std::move(rules).build(),
            .settings = {.themeMode = AppThemeMode::system}};
}

} // namespace wendrel::bench
