#!/usr/bin/env python3
"""What a screen reader hears of the page editor, the print dialog and the
side column's header, read over AT-SPI on the real window.

editor_reader_walk.py PID [REPORT]: finds the program of that process on the
accessibility bus, presses keys with xdotool and prints the roles, names and
states it reads and the focus events each key brings. Exits 1 when
something a reader needs is missing."""
import os
import subprocess
import sys

import pyatspi

# The shared module sits in the source tree, which the walk leaves as it was.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from atspi_walk import (activate, app, check, find, finish, key, labelled_by, pump, say, start, states,  # noqa: E402
                        wait_find, wait_for, walk)


def active_window():
    return subprocess.run(["xdotool", "getactivewindow", "getwindowname"], capture_output=True,
                          text=True).stdout.strip()


start(sys.argv)
activate()

# --- The page editor: a named dialog with a list of its pages.
say("\n[ctrl+e] page editor")
got = key("ctrl+e", expect=lambda h: h == ("list item", "1"))
say("ctrl+e -> heard %s" % got)
check(("list item", "1") in got, "opening the editor is not heard on its current page")
dialog = wait_find("dialog", "Page editor")
check(dialog is not None, "no dialog named Page editor")
say("the window manager's title: %r" % active_window())
check(active_window() == "Page editor", "the editor's window has no title of its own")
pages = wait_find("list", "Pages", root=dialog) if dialog else None
check(pages is not None, "no list named Pages in the editor")
if pages:
    say("list %r, %d pages; first: %s" % (pages.name, pages.childCount,
                                           [(pages.getChildAtIndex(i).name, pages.getChildAtIndex(i).description)
                                            for i in range(min(3, pages.childCount))]))
    check(pages.childCount == 12, "the editor's page count")
    check([pages.getChildAtIndex(i).name for i in range(12)] == [str(k) for k in range(1, 13)],
          "the editor's page labels")
    check("focused" in states(pages.getChildAtIndex(0)), "the first page is not the focused one")
    got = key("Right", expect=lambda h: h == ("list item", "2"))
    say("Right -> heard %s" % got)
    check(("list item", "2") in got, "Right in the editor is not heard")
    got = key("shift+Right", expect=lambda h: h == ("list item", "3"))
    say("shift+Right -> heard %s" % got)
    check(("list item", "3") in got, "shift+Right in the editor is not heard")
    # The opening page stays selected: the selection runs from it.
    picked = [i for i in range(pages.childCount) if "selected" in states(pages.getChildAtIndex(i))]
    say("selected: %s" % [pages.getChildAtIndex(i).name for i in picked])
    check(picked == [0, 1, 2], "the selection is not read")
    got = key("Delete", expect=lambda h: h[0] == "list item")
    pump(20, lambda: pages.childCount == 9)
    say("Delete -> heard %s; %d pages: %s" % (got, pages.childCount,
                                              [(pages.getChildAtIndex(i).name, pages.getChildAtIndex(i).description)
                                               for i in range(min(4, pages.childCount))]))
    check(pages.childCount == 9, "the list is not updated after Delete")
    check(got and got[-1][0] == "list item", "Delete moves the focus to no page")
    check(pages.getChildAtIndex(0).description == "Page 4", "the page after the deleted ones")
    # Tab and shift+Tab stay in the dialog, on the pages.
    key("Tab", "Tab", "shift+Tab")
    say("Tab, Tab, shift+Tab -> the active window %r" % active_window())
    check(active_window() == "Page editor", "Tab left the editor")
    check(any("focused" in states(pages.getChildAtIndex(i)) for i in range(pages.childCount)),
          "after Tab no page has the focus")
if dialog:
    zoom = [n.name for n in walk(dialog) if n.getRoleName() == "push button" and "thumbnails" in n.name]
    say("zoom buttons: %s" % zoom)
    check(zoom == ["Smaller thumbnails", "Larger thumbnails"], "the editor's zoom buttons have no name")
    unnamed = [n.description for n in walk(dialog)
               if n.getRoleName() == "push button" and n.getState().contains(pyatspi.STATE_SHOWING) and not n.name]
    check(not unnamed, "editor buttons without a name: %s" % unnamed)
# Back to the opened pages, so the editor closes without asking.
key("ctrl+z")
key("Escape")
pump(20, lambda: find(app(), "dialog", "Page editor") is None)
check(find(app(), "dialog", "Page editor") is None, "the editor did not close")

# --- The print dialog: every field by its label, the preview by its page.
say("\n[ctrl+p] print dialog")
key("ctrl+p")
printing = wait_find("dialog", "Print", seconds=60)
check(printing is not None, "no dialog named Print")
if printing:
    fields = [n for n in walk(printing) if n.getRoleName() in ("combo box", "text")]
    for f in fields:
        say("  %s %r labelled by %s (%r) %s" % (f.getRoleName(), f.name, labelled_by(f), f.description,
                                                "showing" if f.getState().contains(pyatspi.STATE_SHOWING) else ""))
    spoken = [(f.getRoleName(), f.name, labelled_by(f)) for f in fields]
    check(("combo box", "pdf", ["Printer"]) in spoken, "the printer field is not tied to its label")
    check(("text", "Copies", ["Copies"]) in spoken, "the copies field is not named by its label")
    check(any(r == "combo box" and lab == ["Pages"] for r, _, lab in spoken), "the pages field is not tied to its label")
    check(any(r == "text" and n == "Custom range" for r, n, _ in spoken), "the range field has no name")
    preview = [n for n in walk(printing) if n.getRoleName() == "filler" and n.description.startswith("Page ")]
    say("preview: %s" % [(p.name, p.description) for p in preview])
    check(len(preview) == 1 and preview[0].name, "the preview is not named")
    # From the printer, which has the keys first: copies, then pages.
    got = key("Tab", "Tab", expect=lambda h: h == ("combo box", "Current page"))
    say("Tab, Tab -> heard %s" % got)
    got = key("Down", expect=lambda h: h == ("text", "Custom range"))
    say("Down (Custom range) -> heard %s" % got)
    check(("text", "Custom range") in got, "choosing Custom range leaves the focus on the drop-down")
    subprocess.run(["xdotool", "type", "--delay", "60", "2-4"], check=True)
    pump(10, lambda: preview and preview[0].description == "Page 2, 1 / 3")
    if preview:
        say("typed 2-4 -> preview %r" % preview[0].description)
        check(preview[0].description == "Page 2, 1 / 3", "the preview does not say the page it shows")
    # Tab goes round the dialog and back, never to the window behind.
    got = key(*["Tab"] * 8, expect=lambda h: h == ("text", "Custom range"))
    say("Tab x8 -> heard %s" % got)
    check(("push button", "Printer preferences") in got and ("text", "Custom range") in got,
          "Tab does not go round the print dialog")
    check(active_window() == "Print", "Tab left the print dialog")
    got = key(*["shift+Tab"] * 8, expect=lambda h: h == ("text", "Custom range"))
    say("shift+Tab x8 -> heard %s" % got)
    check(("text", "Custom range") in got, "shift+Tab does not go round the print dialog")
    key("Escape")
    pump(20, lambda: find(app(), "dialog", "Print") is None)

# --- The side column's header: page tabs, one selected, and a named close.
say("\n[F4, F6] the side column's header")
activate()
key("F4")
key("F6")
def column_strip():
    for node in walk(app()):
        try:
            if node.getRoleName() == "page tab list" and any(
                    node.getChildAtIndex(i).name == "Outline" for i in range(node.childCount)):
                return node
        except Exception:
            continue
    return None


strip = wait_for(column_strip, 30)
check(strip is not None, "no page tab list in the side column")
if strip:
    pump(10, lambda: strip.childCount >= 2)
    tabs = [(strip.getChildAtIndex(i).getRoleName(), strip.getChildAtIndex(i).name, states(strip.getChildAtIndex(i)))
            for i in range(strip.childCount)]
    say("tabs: %s" % tabs)
    check([t[:2] for t in tabs if t[0] == "page tab"] == [("page tab", "Outline"), ("page tab", "Thumbnails")],
          "the side column's tabs")
    check([t[1] for t in tabs if "selected" in t[2]] == ["Thumbnails"], "the shown tab is not the selected one")
    close = [n for n in walk(strip) if n.getRoleName() == "push button"]
    say("close button: %s" % [c.name for c in close])
    check(len(close) == 1 and close[0].name, "the side column's close button has no name")

finish()
