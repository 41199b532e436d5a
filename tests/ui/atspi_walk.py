"""What the screen reader walks share: finding the program on the
accessibility bus, the focus events heard, keys pressed with xdotool, and
the faults found.

A walk calls start(), then reads and presses keys, then finish()."""
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

WINDOW = "Tarvok PDF Viewer"

faults = []
heard = []
pid = None
report = sys.stdout
# How many children of a list, tree or table a walk reads: a long list would
# take the walk all day.
list_limit = 40
# The window the keys go to, brought up before each press; None leaves the
# focus where it is.
keys_to = None
with_description = False


def say(text):
    print(text, file=report, flush=True)


def check(ok, what):
    if not ok:
        faults.append(what)
        say("  FAULT: " + what)
    return ok


def on_focus(event):
    if event.detail1 != 1:
        return
    src = event.source
    try:
        heard.append((src.getRoleName(), src.name, src.description) if with_description
                     else (src.getRoleName(), src.name))
    except Exception:
        pass


def pump(seconds=0.0, until=None):
    """Runs the event loop until `until` holds or the time is up."""
    end = time.monotonic() + seconds
    ctx = GLib.MainContext.default()
    while True:
        while ctx.pending():
            ctx.iteration(False)
        if until and until():
            return True
        if time.monotonic() >= end:
            return bool(until and until())
        time.sleep(0.02)


def wait_for(look, seconds):
    """What `look` gave last: the first that is not None, or None when the time is up."""
    found = []
    pump(seconds, lambda: found.append(look()) or found[-1] is not None)
    return found[-1] if found else None


def app():
    for a in pyatspi.Registry.getDesktop(0):
        try:
            if a is not None and a.get_process_id() == pid:
                return a
        except Exception:
            continue
    return None


def walk(node, limit=None):
    """Every object below `node`; a list, tree or table gives its first `limit` children."""
    limit = list_limit if limit is None else limit
    yield node
    try:
        n = node.childCount
        role = node.getRoleName()
    except Exception:
        return
    for i in range(min(n, limit) if role in ("list", "tree", "tree table", "table") else n):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        if child is not None:
            yield from walk(child, limit)


def find(root, role, name=None):
    for node in walk(root) if root else []:
        try:
            if node.getRoleName() == role and (name is None or node.name == name):
                return node
        except Exception:
            continue
    return None


def wait_find(role, name=None, root=None, seconds=30):
    return wait_for(lambda: find(root or app(), role, name), seconds)


def states(node, *names):
    """Which of the states `names` (selected and focused unless told) the node has."""
    s = node.getState()
    return [n for n in names or ("selected", "focused") if s.contains(getattr(pyatspi, "STATE_" + n.upper()))]


def labelled_by(node):
    names = []
    for r in node.getRelationSet():
        if r.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            names += [r.getTarget(i).name for i in range(r.getNTargets())]
    return names


def activate(window=WINDOW):
    subprocess.run(["xdotool", "search", "--sync", "--name", window, "windowactivate", "--sync"],
                   check=False, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def key(*keys, expect=None):
    """Presses keys; returns what the focus events said, once the expected one came."""
    heard.clear()
    if keys_to:
        activate(keys_to)
    subprocess.run(["xdotool", "key", "--delay", "60", *keys], check=True)
    # A generous bound: a loaded machine delivers the events late, never
    # not at all.
    if expect:
        pump(120, lambda: any(expect(h) for h in heard))
    else:
        pump(1.0)
    return list(heard)


def start(argv, limit=40, activate_before_keys=False, descriptions=False):
    """argv: PID [REPORT]. Waits for the program on the bus and listens to its focus."""
    global pid, report, list_limit, keys_to, with_description
    pid = int(argv[1])
    report = open(argv[2], "w") if len(argv) > 2 else sys.stdout
    list_limit = limit
    keys_to = WINDOW if activate_before_keys else None
    with_description = descriptions
    if not pump(60, lambda: app() is not None):
        say("FAULT: the program is not on the accessibility bus")
        sys.exit(1)
    say("application: %r" % app().name)
    # Only once the program is on the bus: a listener registered while its
    # bridge starts up can be missed, and then it sends no focus event at all.
    pyatspi.Registry.registerEventListener(on_focus, "object:state-changed:focused")


def finish():
    say("\n%d faults" % len(faults))
    sys.exit(1 if faults else 0)
