#pragma once

namespace wendrel::gui {

// While it lives, what happens to hidden widgets is not told to assistive
// technology: a part of the page built anew (the rule editor for another rule)
// would otherwise tell of each of its controls' names and texts as they are made
// and filled, some hundred events in which a screen reader loses what the user
// just did. Once shown, such a part is read as it is then. What visible widgets
// do, and everything outside the scopes, is told as always.
//
// For the GUI thread; scopes may nest.
class QuietAccessibility {
public:
    QuietAccessibility();
    ~QuietAccessibility();
    QuietAccessibility(const QuietAccessibility&) = delete;
    QuietAccessibility& operator=(const QuietAccessibility&) = delete;
};

} // namespace wendrel::gui
