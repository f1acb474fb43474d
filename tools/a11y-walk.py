"""Walks Plinkard's accessibility tree (started by a11y-walk.sh) and lists
every control without a name. Containers that only lay controls out (panels,
fillers, the MDI area, the menu bar) and the cells of a list, which hold its
data, are not controls."""

import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

CONTAINERS = {
    pyatspi.ROLE_APPLICATION, pyatspi.ROLE_FILLER, pyatspi.ROLE_PANEL,
    pyatspi.ROLE_LAYERED_PANE, pyatspi.ROLE_MENU_BAR, pyatspi.ROLE_GROUPING,
    pyatspi.ROLE_SEPARATOR, pyatspi.ROLE_LABEL,
}
DATA = {pyatspi.ROLE_TABLE_CELL, pyatspi.ROLE_TREE_ITEM, pyatspi.ROLE_LIST_ITEM}


def application():
    for _ in range(20):
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is not None and app.name == "plinkard":
                return app
        time.sleep(0.5)
    sys.exit("a11y-walk: Plinkard did not appear on the accessibility bus")


def walk(node, depth, unnamed, lines, path):
    role = node.getRole()
    name = node.name or ""
    showing = node.getState().contains(pyatspi.STATE_SHOWING)
    if role in DATA:
        return
    here = path + [f"{node.getRoleName()} {name!r}"]
    lines.append(f"{'  ' * depth}{node.getRoleName()} {name!r}{'' if showing else ' (hidden)'}")
    if not name.strip() and role not in CONTAINERS:
        unnamed.append(" > ".join(here))
    for child in node:
        if child is not None:
            walk(child, depth + 1, unnamed, lines, here)


def find(node, role, name):
    if node.getRole() == role and node.name == name:
        return node
    for child in node:
        if child is not None and (found := find(child, role, name)):
            return found
    return None


def find_named(node, role, test):
    if node.getRole() == role and test(node.name or ""):
        return node
    for child in node:
        if child is not None and (found := find_named(child, role, test)):
            return found
    return None


def report(title, unnamed_all):
    app = application()
    unnamed, lines = [], []
    walk(app, 0, unnamed, lines, [])
    print(f"== {title}: {len(lines)} objects, {len(unnamed)} unnamed controls")
    print("\n".join(lines))
    for u in unnamed:
        print("UNNAMED:", u)
    unnamed_all.extend(unnamed)


def focused_after(*keys):
    """Presses keys one after the other and returns the last object that
    took the focus: popup menus stand outside the tree, and a screen reader
    meets them through the focus of their items."""
    focused = []

    def on_focus(event):
        if event.detail1:
            focused.append(event.source)

    def step(remaining):
        if remaining:
            subprocess.run(["xdotool", "key", remaining[0]], check=True)
            GLib.timeout_add(700, step, remaining[1:])
        else:
            pyatspi.Registry.stop()
        return False

    pyatspi.Registry.registerEventListener(on_focus, "object:state-changed:focused")
    GLib.timeout_add(300, step, list(keys))
    pyatspi.Registry.start()
    pyatspi.Registry.deregisterEventListener(on_focus, "object:state-changed:focused")
    return focused[-1] if focused else None


def report_popup(title, keys, unnamed_all):
    item = focused_after(*keys)
    if item is None or item.getRole() != pyatspi.ROLE_MENU_ITEM:
        print(f"== {title}: no menu item took the focus")
        unnamed_all.append(f"{title}: the menu did not open")
        return
    unnamed, lines = [], []
    walk(item.parent, 0, unnamed, lines, [])
    print(f"== {title}: {len(lines)} objects, {len(unnamed)} unnamed controls")
    print("\n".join(lines))
    for u in unnamed:
        print("UNNAMED:", u)
    unnamed_all.extend(unnamed)
    subprocess.run(["xdotool", "key", "Escape"], check=True)
    time.sleep(0.5)


def press(node):
    node.queryAction().doAction(0)
    time.sleep(1.5)


def main():
    unnamed = []
    app = application()
    report("at start", unnamed)
    press(find(app, pyatspi.ROLE_MENU_ITEM, "Search"))
    for _ in range(3):
        press(find(app, pyatspi.ROLE_MENU_ITEM, "List All"))
    report('after "Search" and three "List All"', unnamed)

    # The last result window, on top of the others.
    area = find(app, pyatspi.ROLE_LAYERED_PANE, "")
    lists = [find(frame, pyatspi.ROLE_TREE, frame.name) for frame in area
             if frame is not None and frame.name.startswith("MP3 List")]
    if not lists or lists[-1] is None:
        sys.exit("a11y-walk: no result list named by its window's caption")
    result_list = lists[-1]
    # Into the list, as a user would: its window becomes the active one.
    box = result_list.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    subprocess.run(["xdotool", "mousemove", str(box.x + box.width // 2),
                    str(box.y + box.height // 2), "click", "1"], check=True)
    time.sleep(0.5)
    report_popup("the sort menu (Shift+F10)", ["shift+F10", "Down"], unnamed)
    report_popup("the system menu (Alt+-)", ["alt+minus", "Down"], unnamed)

    # The windows that look after the catalogue.
    press(find(app, pyatspi.ROLE_MENU_ITEM, "CDs…"))
    press(find(app, pyatspi.ROLE_MENU_ITEM, "Duplicates"))
    press(find(app, pyatspi.ROLE_MENU_ITEM, "Check Catalogue"))
    report('after "CDs…", "Duplicates" and "Check Catalogue"', unnamed)
    # The CDs window brought to the front from the Window menu, as a user
    # would: its list takes the focus.
    subprocess.run(["xdotool", "key", "alt+w"], check=True)
    time.sleep(0.7)
    item = find_named(app, pyatspi.ROLE_MENU_ITEM, lambda n: " CDs -- " in n)
    if item is None:
        sys.exit("a11y-walk: the Window menu does not list the CDs window")
    subprocess.run(["xdotool", "key", item.name.split()[0]], check=True)
    time.sleep(1)
    report_popup("the CD menu (Shift+F10)", ["shift+F10", "Down"], unnamed)
    report_popup("the Window menu (Alt+W)", ["alt+w", "Down"], unnamed)

    print(f"== {len(unnamed)} unnamed controls in all")
    sys.exit(1 if unnamed else 0)


main()
