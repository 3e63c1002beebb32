#pragma once

#include "config/wendrel_config.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace wendrel::gui {

// The working configuration's past and, after undoing, its future: what each action
// replaced, with the selection as it was then. Configurations share their lists and
// rules with the ones around them, so a step holds little more than the rules the
// action changed; the history keeps the last `capacity` steps.
//
// Typing is one step per pause: edits of the same field of the same rule that follow
// each other within `typingPause` are one step, which undo takes back as a whole.
class UndoHistory {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t capacity = 1000;
    static constexpr std::chrono::milliseconds typingPause{1000};

    struct Snapshot {
        WendrelConfig config;
        std::int64_t selectedIndex = 0;
    };

    // Records `before`, which an action is replacing, and forgets what undo had
    // taken back. `typing` names the rule and field of an edit made by typing
    // (empty for every other action).
    void record(Snapshot before, const std::string& typing, Clock::time_point now);

    bool canUndo() const { return !m_past.empty(); }
    bool canRedo() const { return !m_future.empty(); }
    std::size_t undoSteps() const { return m_past.size(); }

    // The snapshot to go back to, given the present one, which redo brings back.
    std::optional<Snapshot> undo(Snapshot present);
    // The snapshot undo last left, given the present one, which undo brings back.
    std::optional<Snapshot> redo(Snapshot present);

private:
    std::deque<Snapshot> m_past;
    std::vector<Snapshot> m_future;
    std::string m_typing; // the field of the burst of typing under way, if any
    Clock::time_point m_lastTyped;
};

} // namespace wendrel::gui
