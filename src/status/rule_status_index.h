#pragma once

#include "status_models.h"

#include <cstdint>
#include <optional>
#include <unordered_map>

namespace wendrel {

// A status's entries by source port, the one key a rule and its entry share. The
// daemon may list a port twice; a rule's entry is then the first with its port.
// The index keeps the status it was built from, whose entries never change.
class RuleStatusIndex {
public:
    RuleStatusIndex() = default;
    explicit RuleStatusIndex(std::optional<DaemonStatus> status);

    const std::optional<DaemonStatus>& status() const { return m_status; }
    // The entry for a rule listening on `sourcePort`, or none.
    const RuleStatus* find(std::int64_t sourcePort) const;

private:
    std::optional<DaemonStatus> m_status;
    std::unordered_map<std::int64_t, const RuleStatus*> m_first;
};

} // namespace wendrel
