#!/usr/bin/python3
"""Press to line on GNOME's keybinding route: Control+Super+W pressed through
mutter's remote-desktop keyboard, GNOME's settings daemon runs
`zelpho --dial-selection`, which hands the request to the running client, which
writes the line to this script's server on 127.0.0.1. Beside it, a bare Qt
Core program's start and exit, in the same run. Run by gnome_shortcut_bench.sh.

    gnome_bench.py WORKDIR BARE_CORE ROUNDS

Writes WORKDIR/port once it listens, starts when WORKDIR/go exists."""
import os
import socket
import statistics
import sys
import threading
import time

import dbus

work, bare_core, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])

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
CONTROL, SUPER, W = 0xFFE3, 0xFFEB, 0x77


def key(sym, down):
    session.NotifyKeyboardKeysym(dbus.UInt32(sym), down)


presses = []
missed = 0
for i in range(rounds + 1):  # the first opens the connection: left out
    key(CONTROL, True)
    key(SUPER, True)
    with arrived:
        before = len(arrivals)
    t0 = time.monotonic()
    key(W, True)
    key(W, False)
    key(SUPER, False)
    key(CONTROL, False)
    with arrived:
        arrived.wait_for(lambda: len(arrivals) > before, timeout=3)
        got = arrivals[before][0] if len(arrivals) > before else None
    if got is None:
        missed += 1
    elif i > 0:
        presses.append((got - t0) * 1000)
    time.sleep(max(0, t0 + 1.15 - time.monotonic()))  # the dial button's second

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
print(f"press to line (GNOME keybinding, {len(presses)} presses, {missed} missed): "
      f"median {mp:.1f} ms, min {min(presses):.1f}, max {max(presses):.1f}")
print(f"bare Qt Core start and exit ({len(bare)} runs): median {mb:.1f} ms, min {min(bare):.1f}")
print(f"goal 1.5 x bare + 2 ms = {1.5 * mb + 2:.1f} ms: "
      f"{'met' if mp <= 1.5 * mb + 2 else 'NOT met'} (ratio {mp / mb:.2f})")
