#!/usr/bin/python3
"""Presses a push button of a running program through AT-SPI, as assistive
technology does, for windows no X tool reaches (native Wayland ones):

    atspi_press.py APPLICATION BUTTON [TIMEOUT]

APPLICATION is the program's name on the accessibility bus (Qt's application
name), BUTTON the button's spoken name. Waits up to TIMEOUT seconds (10) for
a showing, enabled button of that name; exit 0 once pressed, 1 when none came.
The program must have its accessibility on (QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
where the desktop has not switched it on for everyone)."""
import sys
import time

import pyatspi

app_name, button_name = sys.argv[1], sys.argv[2]
timeout = float(sys.argv[3]) if len(sys.argv) > 3 else 10.0


def buttons(obj, depth=0):
    if obj is None or depth > 30:
        return
    try:
        if obj.getRole() == pyatspi.ROLE_PUSH_BUTTON and obj.name == button_name:
            yield obj
        for child in obj:
            yield from buttons(child, depth + 1)
    except Exception:  # a window that went while it was read
        return


deadline = time.monotonic() + timeout
while time.monotonic() < deadline:
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is None or app.name != app_name:
            continue
        for button in buttons(app):
            states = button.getState()
            if states.contains(pyatspi.STATE_SHOWING) and states.contains(pyatspi.STATE_ENABLED):
                button.queryAction().doAction(0)
                print(f"pressed {button_name!r} of {app_name!r}")
                sys.exit(0)
    time.sleep(0.2)
print(f"no button {button_name!r} of {app_name!r} within {timeout:.0f} s", file=sys.stderr)
sys.exit(1)
