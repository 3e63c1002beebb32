/*
 * Hashes a status's rule entries by port once, so lookups need no scan.
 */
#include "rule_status_index.h"

namespace wendrel {

RuleStatusIndex::RuleStatusIndex(std::optional<DaemonStatus> status)
    : m_status(std::move(status))
{
    if (!m_status)
        return;
    m_first.reserve(m_status->rules.size());
    // The pointers must lead into m_status, as the parameter is already moved from.
    for (const RuleStatus& entry : m_status->rules)
        m_first.try_emplace(entry.sourcePort, &entry); // the first one stays
}

const RuleStatus* RuleStatusIndex::find(std::int64_t sourcePort) const
{
    const auto it = m_first.find(sourcePort);
    // Without a status the map is empty, giving null.
    return it == m_first.end() ? nullptr : it->second;
}

} // namespace wendrel
