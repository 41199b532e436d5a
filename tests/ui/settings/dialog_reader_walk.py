#!/usr/bin/env python3
"""What a screen reader hears of the program's dialogs, read over AT-SPI.

dialog_reader_walk.py PID [REPORT]: with the program of that process showing
the box of a damaged file it was handed, reads the box, answers it, then
opens the settings sheet and the key map with keys pressed by xdotool and
reads their roles, names and the focus events each key brings. Exits 1 when
something a reader needs is missing."""
import os
import subprocess
import sys

import pyatspi

# The shared module sits in the source tree, which the walk leaves as it was.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from atspi_walk import (app, check, finish, key, labelled_by, pump, say, start, states, wait_for,  # noqa: E402
                        walk)


def showing(node):
    try:
        return node.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def find_all(root, role, name=None):
    out = []
    for node in walk(root) if root else []:
        try:
            if node.getRoleName() == role and (name is None or node.name == name) and showing(node):
                out.append(node)
        except Exception:
            continue
    return out


def wait_find(role, name=None, seconds=60, where=None):
    def look():
        hits = find_all(where() if where else app(), role, name)
        return hits[0] if hits else None

    return wait_for(look, seconds)


def label_of(node):
    """The name a reader gives a field: a combo box's label comes by relation."""
    try:
        return (labelled_by(node) or [None])[0]
    except Exception:
        return None


def state_names(node):
    return states(node, "expanded", "collapsed", "expandable", "checked", "focused")


start(sys.argv, limit=60, activate_before_keys=True)

# --- The box of the damaged file: an alert whose text is the message.
say("\n[the damaged file's box]")
box = wait_find("alert")
check(box is not None, "the box is not an alert")
if box:
    say("alert %r, description %r" % (box.name, box.description))
    check("is not a PDF file or is damaged." in box.description, "the alert's description is not the message")
    texts = [n.name for n in find_all(box, "label")]
    say("  labels: %s" % texts)
    check(any("is not a PDF file or is damaged." in t for t in texts), "the message is not a text of the alert")
    buttons = [n.name for n in find_all(box, "push button")]
    say("  buttons: %s" % buttons)
    check("OK" in buttons and all(buttons), "the box's buttons are not all named: %s" % buttons)
    images = [n.name for n in find_all(box, "image")]
    say("  images: %s" % images)
    subprocess.run(["xdotool", "key", "Return"], check=True)
    pump(60, lambda: not find_all(app(), "alert"))
    check(not find_all(app(), "alert"), "the box did not go on Return")

# --- The settings sheet: a dialog, headings that say whether they are open,
# fields named by their labels, and Tab going round it.
say("\n[ctrl+comma] settings sheet")
key("ctrl+comma")
sheet = wait_find("dialog", "Settings")
check(sheet is not None, "no dialog named Settings")
if sheet:
    heads = find_all(sheet, "heading")
    say("headings: %s" % [(h.name, state_names(h)) for h in heads])
    check([h.name for h in heads] == ["Display", "History", "Behavior", "Other"], "the groups' headings")
    check(all("collapsed" in state_names(h) for h in heads), "a closed group's heading does not say so")
    check(not find_all(sheet, "check box"), "check boxes in the sheet: %s" % [n.name for n in find_all(sheet, "check box")])
    close = [b.name for b in find_all(sheet, "push button") if b.name in ("Close", "✕")]
    say("close button: %s" % close)
    check(close == ["Close"], "the close button is not named Close")
    # The focus starts on the first heading; space opens its group.
    key("space")
    pump(20, lambda: "expanded" in state_names(find_all(sheet, "heading", "Display")[0]))
    display = find_all(sheet, "heading", "Display")
    check(bool(display) and "expanded" in state_names(display[0]), "the open group's heading does not say so")
    wanted_fields = ("Language", "Theme", "Initial view mode", "Initial page layout", "Cover page in spreads",
                     "Binding", "Initial zoom", "Inversion strength")

    def read_fields():
        out = []
        for role in ("combo box", "slider", "spin button"):
            for node in find_all(sheet, role):
                out.append((role, node.name, label_of(node)))
        return out

    # The group's rows come on screen after its heading says it is open.
    fields = []
    pump(60, lambda: fields.append(read_fields()) or
         set(wanted_fields) <= {(f[2] if f[0] == "combo box" else f[1]) for f in fields[-1]})
    fields = fields[-1] if fields else []
    say("fields:")
    for f in fields:
        say("  %s %r (label %r)" % f)
    named = {(label if role == "combo box" else name) for role, name, label in fields}
    for wanted in wanted_fields:
        check(wanted in named, "no field named %r" % wanted)
    check(all((label if role == "combo box" else name) for role, name, label in fields), "a field without a name")
    # Tab goes round the sheet: every stop is a control of the sheet, and the
    # walk comes back to where it started.
    inside = {(n.getRoleName(), n.name) for n in walk(sheet) if showing(n)}
    stops = []
    for _ in range(16):
        got = key("Tab", expect=lambda h: True)
        if got:
            stops.append(got[-1])
    say("Tab stops: %s" % stops)
    check(len(stops) == 16, "Tab is not heard at every stop")
    outside = [s for s in stops if s not in inside and s[0] != "combo box"]
    check(not outside, "Tab left the sheet: %s" % outside)
    check(("heading", "Display") in stops, "Tab did not come round to the first heading")
    back = key("shift+Tab", expect=lambda h: True)
    say("shift+Tab -> %s" % back)
    check(bool(back) and (back[-1] in inside or back[-1][0] == "combo box"), "shift+Tab left the sheet")
    key("Escape")
    pump(30, lambda: not find_all(app(), "dialog", "Settings"))
    check(not find_all(app(), "dialog", "Settings"), "Escape did not close the sheet")

# --- The key map: headings by their text, rows by command and keys, and
# the focus heard on Up and Down.
say("\n[F1] key map")
got = key("F1", expect=lambda h: h[1] == "Keyboard shortcuts")
keymap = wait_find("dialog", "Keyboard shortcuts")
check(keymap is not None, "no dialog named Keyboard shortcuts")
rows = find_all(keymap, "list", "Keyboard shortcuts") if keymap else []
check(bool(rows), "no list of the shortcuts")
if rows:
    items = [rows[0].getChildAtIndex(i).name for i in range(min(8, rows[0].childCount))]
    say("rows: %s" % items)
    check(items and items[0] == "File", "the first heading reads %r" % (items[0] if items else None))
    check(not any(i.startswith("keymap.") for i in items), "a heading reads as its id")
    check(len(items) > 1 and items[1].startswith("Open, ") and "O" in items[1], "a row lacks its keys: %r" % items[1:2])
    got = key("Down", expect=lambda h: h[0] == "list item" and h[1] == items[2])
    say("Down -> heard %s" % got)
    check(any(h[1] == items[2] for h in got), "Down in the key map is not heard")
    got = key("Up", expect=lambda h: h[0] == "list item" and h[1] == items[1])
    say("Up -> heard %s" % got)
    check(any(h[1] == items[1] for h in got), "Up in the key map is not heard")
key("Escape")

finish()
