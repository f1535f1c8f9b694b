#!/usr/bin/python3
"""Presses a push button, a menu entry or a check box of a running program
through AT-SPI, as assistive technology does, for windows no X tool reaches
(native Wayland ones):

    atspi_press.py APPLICATION NAME [TIMEOUT] [KIND]

APPLICATION is the program's name on the accessibility bus (Qt's application
name), NAME the control's spoken name. KIND is "button" (the default), "menu"
(an entry of the menu bar, pressed also while its menu is closed or its window
hidden), "check-on" or "check-off" (a check box, pressed only when it is not
so already). Waits up to TIMEOUT seconds (10) for a showing, enabled control
of that name; exit 0 once pressed (or already as asked), 1 when none came.
A press that opens a modal window is not answered until that window closes:
the press is sent and not waited for. The program must have its accessibility
on (QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 where the desktop has not switched it
on for everyone)."""
import os
import sys
import threading
import time

import pyatspi

app_name, control_name = sys.argv[1], sys.argv[2]
timeout = float(sys.argv[3]) if len(sys.argv) > 3 else 10.0
kind = sys.argv[4] if len(sys.argv) > 4 else "button"
roles = {
    "button": pyatspi.ROLE_PUSH_BUTTON,
    "menu": pyatspi.ROLE_MENU_ITEM,
    "check-on": pyatspi.ROLE_CHECK_BOX,
    "check-off": pyatspi.ROLE_CHECK_BOX,
}
if kind not in roles:
    print(f"unknown kind {kind!r}", file=sys.stderr)
    sys.exit(2)


def controls(obj, depth=0):
    if obj is None or depth > 30:
        return
    try:
        if obj.getRole() == roles[kind] and obj.name == control_name:
            yield obj
        for child in obj:
            yield from controls(child, depth + 1)
    except Exception:  # a window that went while it was read
        return


def press(control):
    threading.Thread(target=lambda: control.queryAction().doAction(0), daemon=True).start()
    time.sleep(1.0)  # the call is on its way (its answer may wait on a modal window)
    print(f"pressed {control_name!r} of {app_name!r}")
    sys.stdout.flush()
    os._exit(0)


deadline = time.monotonic() + timeout
while time.monotonic() < deadline:
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is None or app.name != app_name:
            continue
        for control in controls(app):
            states = control.getState()
            if not states.contains(pyatspi.STATE_ENABLED):
                continue
            if kind != "menu" and not states.contains(pyatspi.STATE_SHOWING):
                continue
            if kind.startswith("check-"):
                if states.contains(pyatspi.STATE_CHECKED) == (kind == "check-on"):
                    print(f"{control_name!r} of {app_name!r} is {kind[6:]} already")
                    sys.exit(0)
            press(control)
    time.sleep(0.2)
print(f"no {kind} {control_name!r} of {app_name!r} within {timeout:.0f} s", file=sys.stderr)


def outline(obj, depth=0):
    """What the program shows on the bus, for the failure's message."""
    if obj is None or depth > 8:
        return
    try:
        print(f"{'  ' * depth}{obj.getRoleName()} {obj.name!r}", file=sys.stderr)
        for child in obj:
            outline(child, depth + 1)
    except Exception:
        return


for app in pyatspi.Registry.getDesktop(0):
    if app is not None and app.name == app_name:
        outline(app)
    elif app is not None:
        print(f"(application {app.name!r})", file=sys.stderr)
sys.exit(1)
