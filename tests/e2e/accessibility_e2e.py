#!/usr/bin/python3
"""The player as a screen reader meets it, read through AT-SPI with pyatspi
(what Orca uses):

    accessibility_e2e.py VEXA FIXTURES_DIR

Starts vexa on a private X display with its accessibility bus (harness.py)
beside the PulseAudio null sink named by PULSE_SERVER (without it the script
runs itself under scripts/with-pulse.sh), and checks the role and name of
every control of the main window and its menu bar, that Tab reaches every
button that can be pressed, what the seek bar and the time display say before
a track and while one plays, how often the seek bar's value is announced, and
how the rows of the two list windows read.

pyatspi is Debian's python3-pyatspi, which only Debian's own python3 loads:
this script runs under /usr/bin/python3.
"""

import os
import re
import sys
import time

sys.dont_write_bytecode = True  # leave no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Session, expect, run_main, wait_until  # noqa: E402


# The main window's client area, in tab order: (role, name).
CLIENT_CONTROLS = [
    ("slider", "再生位置"),
    ("push button", "再生"),
    ("push button", "一時停止"),
    ("push button", "停止"),
    ("push button", "一曲戻す"),
    ("push button", "一曲進む"),
    ("push button", "プレイリストに追加します"),
    ("slider", "ボリュームを設定してください"),
]
BUTTONS = {name for role, name in CLIENT_CONTROLS if role == "push button"}


class Reader:
    """What a screen reader reads of the running player."""

    def __init__(self, session, pyatspi):
        self.s = session
        self.at = pyatspi
        from gi.repository import GLib
        self.context = GLib.MainContext.default()
        desktop = pyatspi.Registry.getDesktop(0)
        self.app = wait_until(lambda: next((a for a in desktop if a and a.name == "Vexa"), None),
                              15, "the program on the accessibility bus")

    def pump(self, seconds):
        """Lets the events that came in reach their listeners."""
        end = time.monotonic() + seconds
        while True:
            while self.context.iteration(False):
                pass
            if time.monotonic() >= end:
                return
            time.sleep(0.02)

    def window(self, role, name=None):
        return wait_until(lambda: next((w for w in self.app if w and w.getRoleName() == role
                                        and (name is None or w.name == name)), None),
                          15, "a %s %r on the accessibility bus" % (role, name))

    def client(self):
        frame = self.window("frame")
        filler = next(c for c in frame if c.getRoleName() == "filler")
        return list(filler)

    def menu_bar(self):
        frame = self.window("frame")
        return next(c for c in frame if c.getRoleName() == "menu bar")

    def control(self, name):
        return next(c for c in self.client() if c.name == name)

    def actions(self, node):
        try:
            action = node.queryAction()
        except NotImplementedError:
            return []
        return [action.getName(i) for i in range(action.nActions)]

    def has(self, node, state):
        return node.getState().contains(state)

    def value(self, node):
        v = node.queryValue()
        return v.minimumValue, v.currentValue, v.maximumValue

    def focused_control(self):
        for c in self.client():
            if self.has(c, self.at.STATE_FOCUSED):
                return c.name
        return None

    def tab_through(self):
        """Presses Tab around the main window once; the controls it reached."""
        reached = []
        self.s.focus(self.s.main)
        for _ in range(2 * len(CLIENT_CONTROLS)):
            before = self.focused_control()
            self.s.keys(self.s.main, "Tab")
            now = wait_until(lambda: (self.focused_control() or "") != (before or "")
                             and self.focused_control(), 5,
                             "Tab to move the focus on from %r" % before)
            if now in reached:
                break
            reached.append(now)
        return reached


def check_controls(r):
    """Every control of the client area by role and name, in tab order."""
    found = [(c.getRoleName(), c.name) for c in r.client()]
    expect(found == CLIENT_CONTROLS, "the main window's controls read %r" % found)


def check_menu_bar(r, time_text):
    """The menu bar: its commands by their captions; the blank spacer read as
    a separator with no name and nothing to press; the time display named as
    what it is, not pressable."""
    items = list(r.menu_bar())
    found = [(i.getRoleName(), i.name) for i in items]
    expected = [("menu item", "ファイル(F)"), ("separator", ""),
                ("menu item", "再生時間 " + time_text), ("menu item", "再生リスト(L)"),
                ("menu item", "プレイリスト(P)"), ("menu item", "ヘルプ(H)")]
    expect(found == expected, "the menu bar reads %r" % found)
    spacer, clock = items[1], items[2]
    expect(r.actions(spacer) == [], "the spacer can be pressed: %r" % r.actions(spacer))
    expect(not r.has(spacer, r.at.STATE_FOCUSABLE), "the spacer takes the focus")
    expect(r.actions(clock) == [], "the time display can be pressed: %r" % r.actions(clock))
    # Whatever a reader can press or reach anywhere in the window has a name
    # that says something (not only blanks).
    frame = r.window("frame")
    nameless = []

    def walk(node, depth):
        if node is None or depth > 6:
            return
        if node.getRoleName() not in ("separator", "filler", "popup menu", "menu bar") and (
                r.actions(node) or r.has(node, r.at.STATE_FOCUSABLE)) and not node.name.strip():
            nameless.append((node.getRoleName(), node.name))
        for child in node:
            walk(child, depth + 1)

    walk(frame, 0)
    expect(not nameless, "controls without a name: %r" % nameless)


def check_seek_bar_before_a_track(r):
    bar = r.control("再生位置")
    expect(r.value(bar) == (0.0, 0.0, 0.0), "the seek bar before a track: %r" % (r.value(bar),))
    expect(bar.description == "曲が読み込まれていません",
           "the seek bar's description before a track: %r" % bar.description)


def check_tab_reaches(r, what):
    """Tab reaches every control that can be used now: the sliders and every
    enabled button, in tab order. Returns the buttons it reached."""
    enabled = [name for role, name in CLIENT_CONTROLS
               if r.has(r.control(name), r.at.STATE_ENABLED)]
    reached = r.tab_through()
    expect(sorted(reached) == sorted(enabled),
           "%s: Tab reached %r, the enabled controls are %r" % (what, reached, enabled))
    print("%s, Tab reaches %s" % (what, ", ".join(reached)))
    return set(reached) & BUTTONS


def check_while_playing(r, track):
    """The time display and the seek bar follow the track; the seek bar's
    value, which changes each second, is announced at most once a second."""
    wait_until(lambda: re.fullmatch(r"再生時間 00:0[1-9]/01:05",
                                    next(i.name for i in r.menu_bar()
                                         if i.name.startswith("再生時間"))),
               10, "the time display to count from 00:01/01:05")
    bar = r.control("再生位置")
    low, value, high = r.value(bar)
    expect(low == 0 and high == 65 and 0 <= value <= 65, "the seek bar: %r" % (r.value(bar),))
    expect(re.fullmatch(r"00:\d\d/01:05", bar.description),
           "the seek bar's description: %r" % bar.description)
    announced = []

    def heard(event):
        if event.source and event.source.name == "再生位置":
            announced.append(time.monotonic())

    kinds = ["object:property-change:accessible-value", "object:value-changed"]
    r.at.Registry.registerEventListener(heard, *kinds)
    try:
        r.pump(1.0)  # the listener reaches the program
        del announced[:]
        started = time.monotonic()
        r.pump(5.0)
        seconds = time.monotonic() - started
    finally:
        r.at.Registry.deregisterEventListener(heard, *kinds)
    # Counted, not timed apart: a busy machine may hand several over at once.
    expect(announced, "the seek bar's value was never announced while playing")
    expect(len(announced) <= seconds + 1,
           "the seek bar's value announced %d times in %.1f s" % (len(announced), seconds))
    print("the seek bar's value announced %d times in %.1f s" % (len(announced), seconds))


def check_list(r, title, list_name, track):
    """A list window's list is named, and its row reads as the file's name
    with the full path as its description."""
    dialog = r.window("dialog", title)
    view = next(c for c in dialog if c.getRoleName() == "tree")
    expect(view.name == list_name, "the list of %s is named %r" % (title, view.name))
    rows = [c for c in view if c.getRoleName() == "table cell"]
    found = [(c.name, c.description) for c in rows]
    expect(found == [(os.path.basename(track), track)], "the rows of %s read %r" % (title, found))


def run(s, r, fixtures):
    check_controls(r)
    check_menu_bar(r, "0:00")
    check_seek_bar_before_a_track(r)
    reached = check_tab_reaches(r, "before a track")

    track = os.path.join(fixtures, "long.mp3")
    s.open_file(track)
    s.wait_caption(track)
    check_while_playing(r, track)
    reached |= check_tab_reaches(r, "while playing")
    expect(reached == BUTTONS, "Tab never reached %r" % sorted(BUTTONS - reached))

    s.menu_keys("alt+l")
    queue = s.wait_window("^Form3$")
    check_list(r, "Form3", "再生リスト", track)
    s.keys(queue, "Escape")
    s.wait_gone(queue)
    s.click_button(5)  # the add button: the track goes into the playlist
    wait_until(lambda: s.caption() == track, 5, "the caption to stay %r" % track)
    s.menu_keys("alt+p")
    playlist = s.wait_window("^Form4$")
    check_list(r, "Form4", "プレイリスト", track)
    s.keys(playlist, "Escape")
    s.wait_gone(playlist)


def scenario(vexa, fixtures):
    vexa, fixtures = os.path.abspath(vexa), os.path.abspath(fixtures)
    with Session(vexa, "accessibility") as s:
        # pyatspi finds the program's buses from the environment when it is
        # first imported.
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = s.env["DBUS_SESSION_BUS_ADDRESS"]
        os.environ["AT_SPI_BUS_ADDRESS"] = s.a11y
        os.environ["DISPLAY"] = s.display
        import pyatspi
        run(s, Reader(s, pyatspi), fixtures)


def main(argv):
    return run_main(argv, "accessibility_e2e.py VEXA FIXTURES_DIR", scenario, 3,
                    name="accessibility")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
