"""Reads Zelpho's windows through AT-SPI, as a screen reader does.

Run by screen_reader.sh inside a private session bus with the accessibility
bus and registry running, on a virtual X display, with orbel-sim listening.
It starts the client (German, then English) and the installer, opens every
window with real key presses, and for each window checks the controls a
keyboard user can reach:
  - every control that takes the focus has a name (its own or its label's);
  - no two of them share role and name;
and that the status line of a dial reaches the reader as an event.

usage: screen_reader.py BIN WORK PORT SIM_OUT
"""

import os
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

BIN, WORK, PORT, SIM_OUT = sys.argv[1:5]
failures = []
started = []


def say(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)


def pump(seconds=0.0):
    """Lets queued AT-SPI events reach their listeners."""
    end = time.monotonic() + seconds
    context = GLib.MainContext.default()
    while True:
        while context.iteration(False):
            pass
        if time.monotonic() >= end:
            return
        time.sleep(0.02)


def wait_for(what, find, timeout=15.0):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        try:
            found = find()
        except Exception:  # an object may vanish while it is read
            found = None
        if found:
            return found
        pump(0.1)
    raise RuntimeError("no " + what + " within %.0f s" % timeout)


def states(obj):
    return obj.getState()


def showing(obj):
    s = states(obj)
    return s.contains(pyatspi.STATE_SHOWING) and s.contains(pyatspi.STATE_VISIBLE)


def application(name):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == name:
            return app
    return None


def window(app_name, title, roles):
    """The showing top-level window of an application with this title and one of
    these roles (the first role found wins)."""
    app = application(app_name)
    if app is None:
        return None
    windows = [app.getChildAtIndex(i) for i in range(app.childCount)]
    for role in roles:
        for w in windows:
            if w is not None and w.name == title and w.getRole() == role and showing(w):
                return w
    return None


FRAME = (pyatspi.ROLE_FRAME, pyatspi.ROLE_WINDOW)
DIALOG = (pyatspi.ROLE_DIALOG, pyatspi.ROLE_FRAME, pyatspi.ROLE_WINDOW)
ALERT = (pyatspi.ROLE_ALERT, pyatspi.ROLE_DIALOG)


def descendants(obj):
    """The objects below `obj`; a combo box counts as one control (its list
    and its edit line are parts of it, reached through it)."""
    for i in range(obj.childCount):
        child = obj.getChildAtIndex(i)
        if child is None:
            continue
        yield child
        if child.getRole() != pyatspi.ROLE_COMBO_BOX:
            yield from descendants(child)


def label_of(obj):
    for relation in obj.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            for t in range(relation.getNTargets()):
                target = relation.getTarget(t)
                if target is not None and target.name and target.name.strip():
                    return target.name.strip()
    return ""


def spoken_name(obj):
    """What a reader says the control is: its own name, else its label's. A
    combo box's name is its value; the reader names it by its label."""
    own = (obj.name or "").strip()
    if obj.getRole() == pyatspi.ROLE_COMBO_BOX:
        return label_of(obj) or own
    return own or label_of(obj)


def focusable_controls(win):
    return [
        o
        for o in descendants(win)
        if states(o).contains(pyatspi.STATE_FOCUSABLE) and showing(o)
    ]


def check_window(label, win, expected=()):
    """Every reachable control named, no two alike; `expected` names must occur."""
    controls = focusable_controls(win)
    unnamed = ["%s in %s" % (o.getRoleName(), o.parent.getRoleName() if o.parent else "-")
               for o in controls if not spoken_name(o)]
    say(not unnamed and controls,
        "%s: %d controls, unnamed: %s" % (label, len(controls), unnamed or "none"))
    seen = {}
    for o in controls:
        key = (o.getRoleName(), spoken_name(o))
        seen[key] = seen.get(key, 0) + 1
    twins = sorted("%s '%s'" % key for key, n in seen.items() if n > 1)
    say(not twins, "%s: no two controls alike: %s" % (label, twins or "none"))
    names = {spoken_name(o) for o in controls}
    missing = [n for n in expected if n not in names]
    say(not missing, "%s: names %s" % (label, missing and ("missing " + str(missing)) or "present"))
    return controls


def check_pages(label, dialog, pages):
    """The dialog's tab pages one by one (each shows its own controls)."""
    tabs = wait_for("page tab list",
                    lambda: next((o for o in descendants(dialog)
                                  if o.getRole() == pyatspi.ROLE_PAGE_TAB_LIST), None))
    for index, (page, expected) in enumerate(pages):
        tab = tabs.getChildAtIndex(index)
        say(tab.name == page, "%s: page tab %d is named '%s'" % (label, index + 1, tab.name))
        tab.queryAction().doAction(0)
        try:
            wait_for("page " + page,
                     lambda: any(spoken_name(o) == expected[0]
                                 for o in focusable_controls(dialog)), timeout=5)
        except RuntimeError:
            print("  the dialog shows:", [(o.getRoleName(), spoken_name(o))
                                          for o in focusable_controls(dialog)])
            raise
        check_window("%s, page %s" % (label, page), dialog, expected)


# Key presses -------------------------------------------------------------

def x_window(title):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % title],
                         capture_output=True, text=True).stdout.split()
    return out[-1] if out else None


def keys(title, *sequence):
    """Focuses the X window of this title and presses the keys."""
    wid = wait_for("X window " + title, lambda: x_window(title))
    subprocess.run(["xdotool", "windowfocus", "--sync", wid], capture_output=True)
    subprocess.run(["xdotool", "key", "--delay", "60", *sequence], check=True)


def type_text(text):
    subprocess.run(["xdotool", "type", "--delay", "40", text], check=True)


# Programs ----------------------------------------------------------------

def start_client(language, *settings):
    folder = os.path.join(WORK, "client-" + language)
    os.makedirs(folder, exist_ok=True)
    subprocess.run([os.path.join(BIN, "zelpho-settings"), "write",
                    os.path.join(folder, "ZelphoConfig.txt"), "--installer-defaults", language,
                    "pub_User=demo", "pub_Port=" + PORT, "pub_Orbel1=127.0.0.1",
                    "pub_OrbelLine=201", "pub_OSXuser=Nein", "pub_AKZ=", *settings], check=True)
    exe = os.path.join(folder, "zelpho")
    subprocess.run(["cp", os.path.join(BIN, "zelpho"), exe], check=True)
    log = open(os.path.join(WORK, "client-%s.log" % language), "w")
    proc = subprocess.Popen([exe], stdout=log, stderr=subprocess.STDOUT,
                            env=dict(os.environ, HOME=folder))
    started.append(proc)
    return proc


def stop(proc):
    proc.terminate()
    try:
        proc.wait(5)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def sim_lines():
    with open(SIM_OUT, encoding="utf-8", errors="replace") as f:
        return f.read()


# The client in German -----------------------------------------------------

def dial_is_announced(main):
    """A dial's status line reaches the reader as an event, focus untouched."""
    heard = []

    def listener(event):
        source = event.source
        heard.append((source.getRoleName(), source.name) if source else ("", ""))

    pyatspi.Registry.registerEventListener(listener, "object:property-change:accessible-name")
    try:
        number = next(o for o in focusable_controls(main) if spoken_name(o) == "Rufnummer")
        number.queryEditableText().setTextContents("0301234567")
        button = next(o for o in focusable_controls(main) if spoken_name(o) == "Wahl")
        actions = button.queryAction()
        actions.doAction(0)
        end = time.monotonic() + 10
        spoken = "Verbindung zu 127.0.0.1"
        while time.monotonic() < end and ("label", spoken) not in heard:
            pump(0.1)
        say(("label", spoken) in heard,
            "the status line of a dial reaches the reader: '%s' (heard %s)"
            % (spoken, [h[1] for h in heard]))
        end = time.monotonic() + 5
        while time.monotonic() < end and "make call" not in sim_lines():
            time.sleep(0.1)
        say("make call" in sim_lines(), "the dial reached orbel-sim")
    finally:
        pyatspi.Registry.deregisterEventListener(listener,
                                                 "object:property-change:accessible-name")


def german_client():
    start_client("Deutsch", "pub_passwordConfig=admin")
    main = wait_for("main window", lambda: window("Zelpho", "Zelpho", FRAME))
    check_window("main window (Deutsch)", main,
                 ["Rufnummer", "Wahl", "Abheben", "Trennen", "Clip"])
    dial_is_announced(main)

    # Einstellungen > Konfiguration: the password prompt, a wrong password first.
    keys("Zelpho", "alt+e", "Return")
    prompt = wait_for("password prompt", lambda: window("Zelpho", "Password", DIALOG))
    check_window("password prompt", prompt, ["Password", "OK", "Abbrechen"])
    type_text("falsch")
    keys("Password", "Return")
    box = wait_for("message box", lambda: window("Zelpho", "Zelpho", ALERT))
    say("Password verkehrt!" in (box.description or "") + " ".join(
        o.name for o in descendants(box)), "the message box's text reaches the reader")
    check_window("message box (%s)" % box.getRoleName(), box, ["OK"])
    keys("Zelpho", "Return")
    wait_for("message box closed", lambda: window("Zelpho", "Zelpho", ALERT) is None)
    keys("Password", "ctrl+a", "BackSpace")
    type_text("admin")
    keys("Password", "Return")
    config = wait_for("configuration dialog",
                      lambda: window("Zelpho", "Zelpho Konfiguration", DIALOG))
    check_pages("configuration (Deutsch)", config, [
        ("Anmeldung", ["Orbel 1*", "Orbel 2", "Port*", "User", "Password", "Orbel Line",
                       "Sprache", "Ohne Anmeldung", "Speichern", "Abbrechen"]),
        ("Einstellungen & Kopfnummer", ["Amtskennziffer", "Ortsvorwahl", "Anlagen-Nr.",
                                        "Durchwahl", "Konfig-Password"]),
        ("LCR", ["Intern 1", "Intern 9", "Eigene Nummer", "LCR-Tabelle"]),
        ("Hotkey", ["Wählen: CMD", "Wählen: CTRL", "Wählen: Taste", "Trennen: CMD",
                    "Abheben: CTRL", "Wahl aus Zwischenablage: Taste", "Übernehmen"]),
        ("Verzeichnis", ["LDAP URI", "Base DN", "Bind DN", "Password", "StartTLS", "CA",
                         "vCard-Dateien und -Ordner (durch ; getrennt)",
                         "Zuletzt gewählte Nummern merken"]),
    ])
    cancel = next(o for o in focusable_controls(config) if spoken_name(o) == "Abbrechen")
    cancel.queryAction().doAction(0)
    wait_for("configuration closed",
             lambda: window("Zelpho", "Zelpho Konfiguration", DIALOG) is None)

    # Info > Info (the menu right of Einstellungen): the About box.
    keys("Zelpho", "alt+e", "Right", "Return")
    about = wait_for("About box",
                     lambda: window("Zelpho", "Zelpho", (pyatspi.ROLE_DIALOG,)))
    check_window("About box", about, ["OK"])


def english_client():
    start_client("English")
    main = wait_for("main window", lambda: window("Zelpho", "Zelpho", FRAME))
    check_window("main window (English)", main,
                 ["Number", "Dial", "Answer", "Disconnect", "Clip"])
    keys("Zelpho", "alt+s", "Return")
    config = wait_for("configuration dialog",
                      lambda: window("Zelpho", "Zelpho Configuration", DIALOG))
    check_pages("configuration (English)", config, [
        ("Login", ["Orbel 1*", "Language", "Login anonymous", "Save", "Cancel"]),
        ("Settings", ["Ext. line code", "Area Code", "PBX-no.", "Extension",
                      "Config. password", "Retype password"]),
        ("LCR", ["In-house 1", "Own number", "LCR table"]),
        ("Hotkey", ["Dial: CMD", "Dial: Button", "Dial from clipboard: CTRL",
                    "Disconnect: CMD"]),
        ("Directory", ["LDAP URI", "vCard files and folders (separated by ;)",
                       "Keep the numbers dialled last"]),
    ])


def installer():
    proc = subprocess.Popen([os.path.join(BIN, "zelpho-installer")],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            env=dict(os.environ, HOME=os.path.join(WORK, "installer-home")))
    started.append(proc)
    win = wait_for("installer window",
                   lambda: window("Zelpho Installer", "Zelpho Installer", FRAME))
    check_window("installer window", win,
                 ["Setup starten", "Programm beenden", "Sprache", "Willkommen"])
    stop(proc)


try:
    german_client()
    stop(started[0])
    english_client()
    installer()
except Exception as error:  # a window that never came is a failure, not a crash
    import traceback
    traceback.print_exc()
    say(False, "reading the windows: %r" % error)
finally:
    for proc in started:
        if proc.poll() is None:
            stop(proc)

sys.exit(1 if failures else 0)
