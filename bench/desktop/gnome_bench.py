#!/usr/bin/python3
"""Press to line on GNOME's keybinding route: Control+Super+W pressed through
mutter's remote-desktop keyboard, GNOME's settings daemon runs
`zelpho --dial-selection`, which hands the request to the running client, which
writes the line to this script's server on 127.0.0.1. Beside it, a bare Qt
Core program's start and exit, in the same run. Two more figures split the
route in two: the same keybinding way to a bare Qt Core program that writes one
line (Control+Super+Y, GNOME's own part), and `zelpho --dial-selection` started
straight from here (the client's part). Run by gnome_shortcut_bench.sh.

    gnome_bench.py WORKDIR BARE_CORE ZELPHO ROUNDS

Writes WORKDIR/port once it listens, starts when WORKDIR/go exists."""
import os
import socket
import statistics
import sys
import threading
import time

import dbus

work, bare_core, zelpho = sys.argv[1], sys.argv[2], sys.argv[3]
rounds = int(sys.argv[4])

arrivals = []
arrived = threading.Condition()


def serve(listener):
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=read, args=(conn,), daemon=True).start()


def read(conn):
    buffer = b""
    while True:
        data = conn.recv(4096)
        if not data:
            return
        now = time.monotonic()
        buffer += data
        while b"\n" in buffer:
            line, buffer = buffer.split(b"\n", 1)
            with arrived:
                arrivals.append((now, line))
                arrived.notify_all()


listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(1)
threading.Thread(target=serve, args=(listener,), daemon=True).start()
with open(os.path.join(work, "port.tmp"), "w") as f:
    f.write(str(listener.getsockname()[1]))
os.rename(os.path.join(work, "port.tmp"), os.path.join(work, "port"))
while not os.path.exists(os.path.join(work, "go")):
    time.sleep(0.05)

bus = dbus.SessionBus()
name = "org.gnome.Mutter.RemoteDesktop"
path = dbus.Interface(bus.get_object(name, "/org/gnome/Mutter/RemoteDesktop"), name).CreateSession()
session = dbus.Interface(bus.get_object(name, path), name + ".Session")
session.Start()
CONTROL, SUPER, W, Y = 0xFFE3, 0xFFEB, 0x77, 0x79


def key(sym, down):
    session.NotifyKeyboardKeysym(dbus.UInt32(sym), down)


def timed(start, first_opens, ready=lambda: None):
    """Times from start() to the next line (ready() runs before the clock),
    one press a second and more apart (the dial button's rule)."""
    times, missed = [], 0
    for i in range(rounds + (1 if first_opens else 0)):
        ready()
        with arrived:
            before = len(arrivals)
        t0 = time.monotonic()
        start()
        with arrived:
            arrived.wait_for(lambda: len(arrivals) > before, timeout=3)
            got = arrivals[before][0] if len(arrivals) > before else None
        if got is None:
            missed += 1
        elif i > 0 or not first_opens:
            times.append((got - t0) * 1000)
        time.sleep(max(0, t0 + 1.15 - time.monotonic()))
    return times, missed


def modifiers():
    key(CONTROL, True)
    key(SUPER, True)


def press(letter):
    def start():
        key(letter, True)
        key(letter, False)
        key(SUPER, False)
        key(CONTROL, False)
    return start


def spawn_dial():
    pid = os.posix_spawn(zelpho, [zelpho, "--dial-selection"], os.environ)
    threading.Thread(target=os.waitpid, args=(pid, 0), daemon=True).start()


# The first press opens the client's connection to the server: left out.
presses, missed = timed(press(W), True, modifiers)
probes, probes_missed = timed(press(Y), False, modifiers)
direct, direct_missed = timed(spawn_dial, False)

bare = []
for _ in range(rounds):
    t0 = time.monotonic()
    pid = os.posix_spawn(bare_core, [bare_core], os.environ)
    os.waitpid(pid, 0)
    bare.append((time.monotonic() - t0) * 1000)
    time.sleep(0.05)

if not presses:
    print("no press reached the server")
    sys.exit(1)
mp, mb = statistics.median(presses), statistics.median(bare)
goal = 1.5 * mb + 2
print(f"press to line (GNOME keybinding, {len(presses)} presses, {missed} missed): "
      f"median {mp:.1f} ms, min {min(presses):.1f}, max {max(presses):.1f}")
if probes:
    mg = statistics.median(probes)
    print(f"  GNOME's part: press to a bare Qt Core program's line ({len(probes)} presses, "
          f"{probes_missed} missed): median {mg:.1f} ms, min {min(probes):.1f}")
if direct:
    md = statistics.median(direct)
    print(f"  the client's part: zelpho --dial-selection started here, to the line ({len(direct)} runs, "
          f"{direct_missed} missed): median {md:.1f} ms, min {min(direct):.1f}")
print(f"bare Qt Core start and exit ({len(bare)} runs): median {mb:.1f} ms, min {min(bare):.1f}")
print(f"goal 1.5 x bare + 2 ms = {goal:.1f} ms")
print(f"  press to line: {'met' if mp <= goal else 'NOT met'} (ratio {mp / mb:.2f})")
if probes:
    print(f"  GNOME's way to a bare Qt Core program alone: {'within' if mg <= goal else 'beyond'} it "
          f"(ratio {mg / mb:.2f}); the client adds {mp - mg:+.1f} ms to that way")
if direct:
    print(f"  the client's part: {'met' if md <= goal else 'NOT met'} (ratio {md / mb:.2f})")
