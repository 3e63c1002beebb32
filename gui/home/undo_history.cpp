/*
 * Moves steps between two stacks, past and future: undo() and redo() each put the present snapshot
 * on the other stack under the same action, so a step can be taken back and forth repeatedly.
 */
#include "home/undo_history.h"

namespace wendrel::gui {

void UndoHistory::record(Snapshot before, Action action, const std::string& typing, Clock::time_point now)
{
    m_future.clear();
    // Measured from the latest edit, not the first: same-field edits at 0, 900 and 1800 ms are one
    // step, one at 2800 ms starts another.
    const bool sameBurst = !typing.empty() && typing == m_typing && now - m_lastTyped < typingPause;
    m_typing = typing;
    m_lastTyped = now;
    if (sameBurst)
        return; // the burst's first step already holds what it replaced
    m_past.push_back({std::move(before), std::move(action)});
    if (m_past.size() > capacity)
        m_past.pop_front();
}

std::optional<UndoHistory::Step> UndoHistory::undo(Snapshot present)
{
    if (m_past.empty())
        return std::nullopt;
    Step target = std::move(m_past.back());
    m_past.pop_back();
    m_future.push_back({std::move(present), target.action});
    m_typing.clear(); // typing after an undo is a new step
    return target;
}

std::optional<UndoHistory::Step> UndoHistory::redo(Snapshot present)
{
    if (m_future.empty())
        return std::nullopt;
    Step target = std::move(m_future.back());
    m_future.pop_back();
    m_past.push_back({std::move(present), target.action});
    m_typing.clear();
    return target;
}

} // namespace wendrel::gui
