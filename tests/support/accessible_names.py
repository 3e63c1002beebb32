"""Prints, as one JSON list, names that the program named by the first argument
shows to assistive technology right now, as a screen reader reads them through
the accessibility bus of the session bus in DBUS_SESSION_BUS_ADDRESS.

With "notifications" as the second argument (the default): the names of the
notifications it shows, what a screen reader has been told of and can read
again. With "all": the name of every object in its tree, shown or not."""
import json
import sys

import pyatspi


def collect(node, wanted, found, depth=0):
    if node is None or depth > 40:
        return
    try:
        if wanted(node):
            found.append(node.name)
        for child in node:
            collect(child, wanted, found, depth + 1)
    except Exception:  # an object that went away while we looked
        pass


def is_shown_notification(node):
    return node.getRole() == pyatspi.ROLE_NOTIFICATION and node.getState().contains(pyatspi.STATE_SHOWING)


def has_name(node):
    return bool(node.name)


mode = sys.argv[2] if len(sys.argv) > 2 else "notifications"
wanted = has_name if mode == "all" else is_shown_notification
found = []
for app in pyatspi.Registry.getDesktop(0):
    if app is not None and app.name == sys.argv[1]:
        collect(app, wanted, found)
json.dump(found, sys.stdout)
