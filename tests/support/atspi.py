#!/usr/bin/python3
# What a screen reader is given by a running program, over AT-SPI: its accessible tree (roles,
# names, descriptions, states, the Text interface's lines and caret) and the events it sends.
# One request a line on standard input, one JSON answer a line on standard output, so a test
# can ask many questions of one process; events are gathered between requests by GLib's loop.
#
# Requests: {"op": "tree", "app": NAME}, {"op": "listen", "types": [...]},
# {"op": "events"} (those heard since the last ask, and forgets them).
import json
import sys

import gi

gi.require_version('Atspi', '2.0')
from gi.repository import Atspi, GLib  # noqa: E402

MAX_DEPTH = 40


def states_of(acc):
    out = []
    states = acc.get_state_set()
    for s in range(int(Atspi.StateType.LAST_DEFINED)):
        state = Atspi.StateType(s)
        if states.contains(state):
            out.append(state.value_nick)
    return out


def spoken(text, start, end):
    """What Orca 43 says of a line's words, done as it does it: the line is cut into runs of text
    attributes, runs of one language are joined, and only the parts whose run ends after it
    starts are said. WebKitGTK gives words a caret cannot reach a run from -1 to -1, which
    swallows the run it joins."""
    runs = []
    off = start
    while off < end:
        attrs, run_start, run_end = text.get_attribute_run(off, True)
        language = (attrs or {}).get('language', '')
        if runs and runs[-1][2] == language:
            runs[-1] = (runs[-1][0], run_end, language)
        else:
            runs.append((max(run_start, off), run_end, language))
        off = max(run_end, off + 1)
    said = ''
    for run_start, run_end, _ in runs:
        if start >= run_end:
            continue
        if end <= run_start:
            break
        said += text.get_text(max(start, run_start), min(end, run_end))
    return said


def lines_of(text):
    """The lines as a reader walks them: each line from the caret's line boundaries on."""
    count = text.get_character_count()
    lines = []
    off = 0
    while off < count and len(lines) < 2000:
        r = text.get_string_at_offset(off, Atspi.TextGranularity.LINE)
        words_end = r.end_offset - 1 if r.content.endswith('\n') else r.end_offset
        lines.append({'start': r.start_offset, 'end': r.end_offset, 'text': r.content,
                      'spoken': spoken(text, r.start_offset, words_end)})
        if r.end_offset <= off:
            off += 1
        else:
            off = r.end_offset
    return lines


def node(acc, depth=0):
    if acc is None:
        return None
    try:
        out = {
            'role': acc.get_role_name(),
            'name': acc.get_name() or '',
            'description': acc.get_description() or '',
            'states': states_of(acc),
        }
        attrs = acc.get_attributes() or {}
        if attrs:
            out['attrs'] = dict(attrs)
        text = acc.get_text_iface()
        if text is not None:
            count = text.get_character_count()
            out['text'] = text.get_text(0, count)
            out['caret'] = text.get_caret_offset()
            if 'editable' in out['states'] and count > 0:
                out['lines'] = lines_of(text)
        kids = []
        if depth < MAX_DEPTH:
            for k in range(acc.get_child_count()):
                kid = node(acc.get_child_at_index(k), depth + 1)
                if kid is not None:
                    kids.append(kid)
        if kids:
            out['kids'] = kids
        return out
    except GLib.Error as e:
        return {'role': 'gone', 'name': str(e), 'description': '', 'states': []}


def find_app(name):
    desktop = Atspi.get_desktop(0)
    for k in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(k)
        if app is not None and app.get_name() == name:
            return app
    return None


heard = []
listeners = []


def on_event(event):
    try:
        record(event)
    except Exception as e:  # told to the test rather than lost in GLib's loop
        heard.append({'type': event.type, 'error': '%s: %s' % (type(e).__name__, e)})


def record(event):
    src = event.source
    try:
        role = src.get_role_name() if src else ''
        name = src.get_name() if src else ''
    except GLib.Error:
        role, name = 'gone', ''
    data = event.any_data
    if isinstance(data, Atspi.Accessible):
        try:
            data = {'role': data.get_role_name(), 'name': data.get_name()}
        except GLib.Error:
            data = None
    elif not isinstance(data, (str, int, float, bool, type(None))):
        data = str(data)
    heard.append({'type': event.type, 'role': role, 'name': name,
                  'detail1': event.detail1, 'detail2': event.detail2, 'data': data})


def answer(request):
    op = request.get('op')
    if op == 'tree':
        app = find_app(request['app'])
        return {'tree': node(app) if app else None,
                'apps': [Atspi.get_desktop(0).get_child_at_index(k).get_name()
                         for k in range(Atspi.get_desktop(0).get_child_count())]}
    if op == 'listen':
        for kind in request['types']:
            listener = Atspi.EventListener.new(on_event)
            listener.register(kind)
            listeners.append(listener)
        return {'ok': True}
    if op == 'events':
        out = list(heard)
        heard.clear()
        return {'events': out}
    return {'error': 'no such request: %r' % op}


def on_line(channel, condition):
    line = channel.readline()
    if not line:
        loop.quit()
        return False
    try:
        reply = answer(json.loads(line))
    except Exception as e:  # the test reads the sentence
        reply = {'error': '%s: %s' % (type(e).__name__, e)}
    sys.stdout.write(json.dumps(reply) + '\n')
    sys.stdout.flush()
    return True


Atspi.init()
loop = GLib.MainLoop()
GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.IO_IN | GLib.IO_HUP, on_line)
sys.stdout.write(json.dumps({'ready': True}) + '\n')
sys.stdout.flush()
loop.run()
