#!/usr/bin/python3
# Reads and presses the widgets of a running program through AT-SPI.
#   atspi.py PID dump              one line per showing widget: role|name|text|flags
#   atspi.py PID press NAME [N]    the Nth (from 0) showing button or menu item named NAME
#   atspi.py PID set-text N TEXT   the Nth showing editable text field, top to bottom
#   atspi.py PID select TEXT       selects the showing list row that holds TEXT
# Flags: s sensitive, c checked, x selected, f focused, then =VALUE for a
# widget with a value (a progress bar's fraction). Exit 1 when no match.
import sys
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

warnings.filterwarnings("ignore", category=DeprecationWarning)


def application(pid):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        try:
            if app and app.get_process_id() == pid:
                return app
        except Exception:
            continue
    return None


def walk(node, out):
    try:
        states = node.get_state_set()
    except Exception:
        return
    if not states.contains(Atspi.StateType.SHOWING) and node.get_role() != Atspi.Role.FRAME:
        if node.get_role() not in (Atspi.Role.DIALOG, Atspi.Role.ALERT, Atspi.Role.APPLICATION):
            return
    out.append(node)
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child:
            walk(child, out)


def text_of(node):
    text = node.get_text_iface()
    if not text:
        return ""
    return text.get_text(0, text.get_character_count())


def flags(node):
    states = node.get_state_set()
    table = [("s", Atspi.StateType.SENSITIVE), ("c", Atspi.StateType.CHECKED),
             ("x", Atspi.StateType.SELECTED), ("f", Atspi.StateType.FOCUSED)]
    return "".join(c for c, s in table if states.contains(s))


def showing(node):
    return node.get_state_set().contains(Atspi.StateType.SHOWING)


def value_of(node):
    value = node.get_value_iface()
    return "" if not value else "=%g" % value.get_current_value()


def line(node):
    one = lambda s: s.replace("\n", "\\n").replace("|", "/")
    return "%s|%s|%s|%s%s" % (node.get_role_name(), one(node.get_name() or ""), one(text_of(node)), flags(node),
                              value_of(node))


def press(nodes, name, index=0):
    for node in nodes:
        if showing(node) and node.get_name() == name and node.get_role() in (
                Atspi.Role.PUSH_BUTTON, Atspi.Role.TOGGLE_BUTTON, Atspi.Role.MENU_ITEM, Atspi.Role.RADIO_BUTTON,
                Atspi.Role.CHECK_BOX):
            if index > 0:
                index -= 1
                continue
            node.get_action_iface().do_action(0)
            return True
    return False


def place(node):
    box = node.get_extents(Atspi.CoordType.SCREEN)
    return (box.y, box.x)


def set_text(nodes, index, value):
    fields = [n for n in nodes if showing(n) and n.get_editable_text_iface()
              and n.get_role() in (Atspi.Role.TEXT, Atspi.Role.PASSWORD_TEXT, Atspi.Role.ENTRY)]
    fields.sort(key=place)
    if index >= len(fields):
        return False
    return fields[index].get_editable_text_iface().set_text_contents(value)


def select(nodes, wanted):
    for node in nodes:
        if node.get_role() != Atspi.Role.LIST_ITEM or not showing(node):
            continue
        labels = []
        walk(node, labels)
        if any((n.get_name() or text_of(n)) == wanted for n in labels):
            parent = node.get_parent()
            return parent.get_selection_iface().select_child(node.get_index_in_parent())
    return False


def main():
    pid, command, args = int(sys.argv[1]), sys.argv[2], sys.argv[3:]
    app = application(pid)
    if not app:
        sys.exit(1)
    nodes = []
    walk(app, nodes)
    if command == "dump":
        print("\n".join(line(n) for n in nodes[1:]))
        return
    done = {"press": lambda: press(nodes, args[0], int(args[1]) if len(args) > 1 else 0),
            "set-text": lambda: set_text(nodes, int(args[0]), args[1]),
            "select": lambda: select(nodes, args[0])}[command]()
    sys.exit(0 if done else 1)


main()
