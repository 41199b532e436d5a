#!/usr/bin/env python3
"""What a screen reader hears of the real window, read over AT-SPI.

screen_reader_walk.py PID [REPORT]: finds the program of that process on
the accessibility bus, presses keys with xdotool and prints the roles, names
and rows it reads and the focus events each key brings. Exits 1 when
something a reader needs is missing."""
import os
import subprocess
import sys

import pyatspi

# The shared module sits in the source tree, which the walk leaves as it was.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from atspi_walk import app, check, find, finish, key, pump, say, start, states, wait_find, walk  # noqa: E402


def tell_items(node, depth=0):
    for i in range(node.childCount):
        c = node.getChildAtIndex(i)
        say("  %s%s %r%s %s" % ("  " * depth, c.getRoleName(), c.name,
                                 " (" + c.description + ")" if c.description else "", states(c)))
        if node.getRoleName() == "tree" or depth:
            tell_items(c, depth + 1)


start(sys.argv, activate_before_keys=True, descriptions=True)

# --- The outline: a tree of its entries; Down moves the focus.
say("\n[F4] outline")
key("F4")
tree = wait_find("tree", "Outline")
check(tree is not None, "no tree named Outline")
if tree:
    say("tree %r, %d top entries" % (tree.name, tree.childCount))
    tell_items(tree)
    check([tree.getChildAtIndex(i).name for i in range(tree.childCount)] == ["Introduction", "Part one", "Part two"],
          "the outline's top entries")
    part = tree.getChildAtIndex(1)
    check(part.childCount == 2 and part.getChildAtIndex(0).name == "Chapter 1", "Part one's children")
    got = key("Down", "Down", expect=lambda h: h[1] == "Chapter 1")
    say("Down, Down -> heard %s" % got)
    check(any(h[1] == "Chapter 1" for h in got), "Down in the outline is not heard")
key("F4")

# --- The thumbnails: a list of page labels.
say("\n[F6] thumbnails")
key("F6")
grid = wait_find("list", "Thumbnails")
check(grid is not None, "no list named Thumbnails")
if grid:
    say("list %r, %d pages; first: %s" % (grid.name, grid.childCount,
                                           [grid.getChildAtIndex(i).name for i in range(min(4, grid.childCount))]))
    check(grid.childCount == 12 and grid.getChildAtIndex(2).name == "3", "the thumbnails' labels")
    got = key("Right", expect=lambda h: h[1] == "2")
    say("Right -> heard %s" % got)
    check(any(h[1] == "2" for h in got), "Right in the thumbnails is not heard")
key("F6")

# --- The bookmarks: a name and its page.
say("\n[ctrl+b, F5] bookmarks")
key("ctrl+b")
pump(2)
subprocess.run(["xdotool", "type", "--delay", "40", "My mark"], check=True)
key("Return")
pump(1)
key("F5")
marks = wait_find("list", "Bookmarks")
check(marks is not None, "no list named Bookmarks")
if marks:
    say("list %r" % marks.name)
    tell_items(marks)
    names = [(marks.getChildAtIndex(i).name, marks.getChildAtIndex(i).description) for i in range(marks.childCount)]
    check(("My mark", "1") in names, "the bookmark's name and page")
    # The first Down goes to the controls below the rows.
    got = key("Down", expect=lambda h: True)
    say("Down -> heard %s" % got)
    got = key("Down", expect=lambda h: h[1] == "My mark")
    say("Down -> heard %s" % got)
    check(any(h[1] == "My mark" for h in got), "Down in the bookmarks is not heard")
key("F5")

# --- The hit list: its rows' texts, Down moving the focus; the count.
say("\n[ctrl+f fox Return, alt+l] hit list")
key("ctrl+f")
subprocess.run(["xdotool", "type", "--delay", "40", "fox"], check=True)
key("Return")
key("alt+l")
hits = wait_find("list", "Search results")
check(hits is not None, "no list named Search results")
pump(20, lambda: hits is not None and hits.childCount == 120)
if hits:
    say("list %r, %d rows; first: %s" % (hits.name, hits.childCount,
                                          [hits.getChildAtIndex(i).name for i in range(min(3, hits.childCount))]))
    check(hits.childCount == 120, "the hit list's rows")
    got = key("Down", expect=lambda h: h[0] == "list item" and h[1] == "1 fox 1.2 runs")
    say("Down -> heard %s" % got)
    check(any(h[1] == "1 fox 1.2 runs" for h in got), "Down in the hit list is not heard")
    got = key("Down", expect=lambda h: h[1] == "1 fox 1.3 runs")
    say("Down -> heard %s" % got)
    row = hits.getChildAtIndex(2)
    say("row 2: %r %s" % (row.name, states(row)))
    check("selected" in states(row) and row.name == "1 fox 1.3 runs", "the current row is not selected")
    far = hits.getChildAtIndex(119)
    say("row 119: %r" % far.name)
    check(far.name == "12 fox 12.10 runs", "the last row's text")
count = None
for node in walk(app()):
    try:
        if node.getRoleName() == "label" and " / " in node.name:
            count = node.name
            break
    except Exception:
        continue
say("the count: %r" % count)
check(count == "3 / 120", "the hit count is not read")

# --- The toolbar's buttons, the status bar and the page area.
say("\n[toolbar, status bar, pages]")
toolbar = find(app(), "tool bar")
check(toolbar is not None, "no tool bar")
unnamed, named = [], []
for node in walk(toolbar, limit=0) if toolbar else []:
    try:
        if node.getRoleName() == "push button" and node.getState().contains(pyatspi.STATE_SHOWING):
            (named if node.name else unnamed).append(node.name or node.description)
    except Exception:
        continue
say("toolbar buttons: %s" % named)
check(named and not unnamed, "toolbar buttons without a name: %s" % unnamed)
others = []
for node in walk(app(), limit=0):
    try:
        if node.getRoleName() == "push button" and node.getState().contains(pyatspi.STATE_SHOWING) and not node.name:
            others.append(node.description or "(no description)")
    except Exception:
        continue
say("buttons elsewhere without a name: %s" % others)
bar = find(app(), "status bar")
check(bar is not None, "no status bar")
if bar:
    say("status bar: %s" % [bar.getChildAtIndex(i).name for i in range(bar.childCount)])
pages = find(app(), "document frame")
check(pages is not None and pages.name == "Screen reader sample", "the pages are not named")
if pages:
    say("pages: %s %r" % (pages.getRoleName(), pages.name))

finish()
