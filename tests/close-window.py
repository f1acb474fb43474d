#!/usr/bin/python3
# Asks the top-level windows of a program to close, as a window manager does
# when the user closes them: a WM_DELETE_WINDOW message to each viewable
# window of the X display whose class is CLASS and that takes that message.
# Waits up to SECONDS for one to appear and for all of them to go.
#   close-window.py CLASS SECONDS
# Exit status: 0 when a close was asked, 1 when no such window appeared.
import sys
import time

from Xlib import X, display, error
from Xlib.protocol import event

wanted, seconds = sys.argv[1], float(sys.argv[2])
d = display.Display()
root = d.screen().root
protocols = d.intern_atom("WM_PROTOCOLS")
delete = d.intern_atom("WM_DELETE_WINDOW")


def closable(w):
    try:
        cls = w.get_wm_class()
        return (cls is not None and wanted in cls
                and w.get_attributes().map_state == X.IsViewable
                and delete in (w.get_wm_protocols() or []))
    except error.BadWindow:
        return False


# A close that comes while the program is still setting its window up can go
# unanswered, as a user's first click can: ask again every few seconds until
# no such window is left.
deadline = time.monotonic() + seconds
asked = False
next_ask = 0.0
while time.monotonic() < deadline:
    windows = [w for w in root.query_tree().children if closable(w)]
    if not windows and asked:
        sys.exit(0)
    if windows and time.monotonic() >= next_ask:
        for w in windows:
            w.send_event(event.ClientMessage(window=w, client_type=protocols,
                                             data=(32, [delete, X.CurrentTime, 0, 0, 0])))
        d.flush()
        asked = True
        next_ask = time.monotonic() + 3
    time.sleep(0.1)
sys.exit(0 if asked else 1)
