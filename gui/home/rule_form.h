#pragma once

#include "config/config_fields.h"

#include <string_view>
#include <tuple>

// What the rule editor's form is made of, in terms of the configuration's field
// tables: its text controls row by row, each with the editor's own label, the
// readiness type's drop-down, and the fields it leaves as the file has them. Every
// field of a rule is exactly one of these, or the build fails: a field added to the
// tables must be given a control or said to be left alone.
namespace wendrel::gui::rule_form {

// A text control: its label, its height in lines, and the chain of members from the
// rule to the field it edits.
template <typename... Path>
struct TextControl {
    std::string_view label;
    int lines;
    std::tuple<Path...> path;
};

template <typename... Path>
constexpr TextControl<Path...> text(std::string_view label, int lines, Path... path)
{
    return {label, lines, std::tuple{path...}};
}

// The rule's own fields, row by row.
inline constexpr auto ruleRows = std::make_tuple(
    std::tuple{text("Name", 1, &PortRule::name), text("Command", 1, &PortRule::command)},
    std::tuple{text("Source host", 1, &PortRule::sourceHost), text("Source port", 1, &PortRule::sourcePort),
               text("Target host", 1, &PortRule::targetHost), text("Target port", 1, &PortRule::targetPort)},
    std::tuple{text("Working dir", 1, &PortRule::cwd), text("Args (newline separated)", 4, &PortRule::args)},
    std::tuple{text("Idle timeout (sec)", 1, &PortRule::idleTimeoutSeconds),
               text("Startup timeout (sec)", 1, &PortRule::startupTimeoutSeconds),
               text("Graceful shutdown (sec)", 1, &PortRule::gracefulShutdownSeconds)});

// The drop-down between the two groups of rows.
inline constexpr std::tuple readinessType{&PortRule::readiness, &ReadinessCheck::type};

// Below the readiness type's drop-down: the texts the check reads. (make_tuple: a
// tuple braced around one tuple would be a copy of it, not a list of one row.)
inline constexpr auto readinessRows = std::make_tuple(
    std::tuple{text("Health URL", 1, &PortRule::readiness, &ReadinessCheck::url),
               text("Stdout regex", 1, &PortRule::readiness, &ReadinessCheck::regex)});

// Shown nowhere in the form; every edit hands them on as the rule has them.
inline constexpr std::tuple notEdited{
    std::tuple{&PortRule::env},
    std::tuple{&PortRule::enabled},
    std::tuple{&PortRule::mcp},
    std::tuple{&PortRule::readiness, &ReadinessCheck::intervalMs},
    std::tuple{&PortRule::readiness, &ReadinessCheck::expectedStatus},
};

// Calls `visit` with each text control, rows in order.
template <typename Visit>
constexpr void forEachTextControl(Visit&& visit)
{
    forEachField(ruleRows, [&](const auto& row) { forEachField(row, visit); });
    forEachField(readinessRows, [&](const auto& row) { forEachField(row, visit); });
}

// Whether every field of a rule is edited by one control or left alone, and nothing
// else is named: a key path named twice, or one that is no field, counts as wrong.
consteval bool placesEveryFieldOnce()
{
    std::array<KeyPath, leafFieldCount<PortRule>() + 8> placed{};
    std::size_t count = 0;
    const auto place = [&](const KeyPath& path) {
        if (count == placed.size())
            throw "more places than a rule has fields";
        placed[count++] = path;
    };
    forEachTextControl([&](const auto& control) { place(keyPathOf(control.path)); });
    place(keyPathOf(readinessType));
    forEachField(notEdited, [&](const auto& path) { place(keyPathOf(path)); });
    if (count != leafFieldCount<PortRule>())
        return false;
    for (const KeyPath& field : leafKeyPaths<PortRule>()) {
        if (std::count(placed.begin(), placed.begin() + static_cast<std::ptrdiff_t>(count), field) != 1)
            return false;
    }
    return true;
}

static_assert(placesEveryFieldOnce(),
              "a field of a rule is neither edited by the form nor in rule_form::notEdited, or is placed twice");

} // namespace wendrel::gui::rule_form
