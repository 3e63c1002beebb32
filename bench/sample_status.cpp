/*
 * Builds one status entry as JSON whose keys keep the order written here.
 */
#include "sample_status.h"

namespace wendrel::bench {

// Running entry 10 gets 3 connections and pid 1010.
nlohmann::ordered_json sampleStatusEntry(int index, bool running, const std::string& message)
{
    // Both branches of a nullable field are wrapped in `ordered_json` to share one type; the
    // default-constructed one is null.
    return {
        {"name", "service " + std::to_string(index)},
        {"source_port", 10'000 + index},
        {"target_port", 30'000 + index},
        {"enabled", true},
        {"listener_bound", true},
        {"process_running", running},
        {"ready", running},
        {"active_connections", running ? index % 7 : 0},
        {"last_activity_at", running ? nlohmann::ordered_json("2025-03-01T09:02:11.004Z") : nlohmann::ordered_json()},
        {"idle_timeout_seconds", 900},
        {"pid", running ? nlohmann::ordered_json(1000 + index) : nlohmann::ordered_json()},
        {"message", message},
    };
}

} // namespace wendrel::bench
