"""Prints, as one JSON list, the names of the notifications that the program named
by the first argument shows to assistive technology right now: what a screen
reader has been told of and can read again. Reads the accessibility bus of the
session bus in DBUS_SESSION_BUS_ADDRESS."""
import json
import sys

import pyatspi


def notifications(node, found, depth=0):
    if node is None or depth > 40:
        return
    try:
        showing = node.getState().contains(pyatspi.STATE_SHOWING)
        if node.getRole() == pyatspi.ROLE_NOTIFICATION and showing:
            found.append(node.name)
        for child in node:
            notifications(child, found, depth + 1)
    except Exception:  # an object that went away while we looked
        pass


found = []
for app in pyatspi.Registry.getDesktop(0):
    if app is not None and app.name == sys.argv[1]:
        notifications(app, found)
json.dump(found, sys.stdout)
