#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace wendrel::bench {

// The status entry of the `index`th rule of bench::sampleConfig() (its ports),
// every field filled as a daemon that runs many rules reports it: a running
// process with its pid, connections and last activity, an idle one with nulls.
nlohmann::ordered_json sampleStatusEntry(int index, bool running, const std::string& message);

} // namespace wendrel::bench
