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

    // What an action did, for saying what undo and redo take back or bring again.
    struct Action {
        enum class Kind { edit, addRule, removeRule, settings, reload };
        Kind kind = Kind::edit;
        std::string rule;  // the rule's name, for edits, additions and removals
        std::string field; // an edit of one field: its path of keys ("readiness.url")
        friend bool operator==(const Action&, const Action&) = default;
    };

    // A step back or forward, and the action it takes back or brings again.
    struct Step {
        Snapshot snapshot;
        Action action;
    };

    // Records `before`, which `action` is replacing, and forgets what undo had
    // taken back. `typing` names the rule and field of an edit made by typing
    // (empty for every other action).
    void record(Snapshot before, Action action, const std::string& typing, Clock::time_point now);

    bool canUndo() const { return !m_past.empty(); }
    bool canRedo() const { return !m_future.empty(); }
    std::size_t undoSteps() const { return m_past.size(); }

    // The snapshot to go back to, given the present one, which redo brings back.
    std::optional<Step> undo(Snapshot present);
    // The snapshot undo last left, given the present one, which undo brings back.
    std::optional<Step> redo(Snapshot present);

private:
    std::deque<Step> m_past;
    std::vector<Step> m_future;
    std::string m_typing; // the field of the burst of typing under way, if any
    Clock::time_point m_lastTyped;
};

} // namespace wendrel::gui
