#!/usr/bin/python3
"""Reads a program's windows over the accessibility bus (AT-SPI), as a screen reader does.

  atspi_reader.py tree PID     the accessible tree of the program with that process id, as JSON:
                               {"role", "name", "description", "states", "text", "children"}
                               ("text" is what the Text interface gives, null without one)
  atspi_reader.py events PID   prints "ready" once it listens, then records the program's events
                               that carry text or show something until its standard input closes
                               and the events have stopped coming; then prints them as a JSON
                               array of {"type", "role", "name", "detail", "data"} (the source's
                               role and name, the event's first detail)

Run it inside scripts/with-accessibility-bus, next to the program.
"""
import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

# Events whose data can carry a field's text, and the one a reader speaks an alert on.
TEXT_EVENTS = ["object:text-changed", "object:property-change", "object:state-changed:showing"]
# After the end of input: the events sent before it may still be on their way.
QUIET_MS = 400
GIVE_UP_MS = 30000


def application(pid):
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(index)
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def text_of(node):
    text = node.get_text_iface()
    if text is None:
        return None
    return Atspi.Text.get_text(text, 0, Atspi.Text.get_character_count(text))


def describe(node, depth=0):
    if depth > 200:
        raise RuntimeError("the tree is deeper than 200 levels")
    states = node.get_state_set().get_states()
    return {
        "role": node.get_role_name(),
        "name": node.get_name(),
        "description": node.get_description(),
        "states": sorted(state.value_nick for state in states),
        "text": text_of(node),
        "children": [describe(node.get_child_at_index(i), depth + 1)
                     for i in range(node.get_child_count())
                     if node.get_child_at_index(i) is not None],
    }


def tree(pid):
    app = application(pid)
    if app is None:
        print(f"no program with process id {pid} on the accessibility bus", file=sys.stderr)
        return 1
    print(json.dumps(describe(app)))
    return 0


def events(pid):
    recorded = []
    last = {"at": GLib.get_monotonic_time(), "input_closed": False}

    def heard(event):
        try:
            if event.source is None or event.source.get_process_id() != pid:
                return
            data = event.any_data
            recorded.append({
                "type": event.type,
                "role": event.source.get_role_name(),
                "name": event.source.get_name(),
                "detail": event.detail1,
                "data": data if isinstance(data, str) else None,
            })
            last["at"] = GLib.get_monotonic_time()
        except GLib.Error:
            pass

    listener = Atspi.EventListener.new(heard)
    for kind in TEXT_EVENTS:
        listener.register(kind)

    def input_closed(_channel, _condition):
        last["input_closed"] = True
        last["at"] = GLib.get_monotonic_time()
        return False

    def maybe_done():
        quiet_ms = (GLib.get_monotonic_time() - last["at"]) / 1000
        if last["input_closed"] and quiet_ms >= QUIET_MS:
            Atspi.event_quit()
            return False
        return True

    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()),
                      GLib.PRIORITY_DEFAULT, GLib.IOCondition.HUP | GLib.IOCondition.IN, input_closed)
    GLib.timeout_add(50, maybe_done)
    GLib.timeout_add(GIVE_UP_MS, Atspi.event_quit)
    print("ready", flush=True)
    Atspi.event_main()
    print(json.dumps(recorded))
    return 0


def main(arguments):
    if len(arguments) != 2 or arguments[0] not in ("tree", "events") or not arguments[1].isdigit():
        print(__doc__, file=sys.stderr)
        return 2
    command, pid = arguments[0], int(arguments[1])
    return tree(pid) if command == "tree" else events(pid)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
