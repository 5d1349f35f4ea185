#!/usr/bin/env python3
"""End-to-end scenarios of the player's desktop part, one per run:

    desktop_e2e.py VEXA FIXTURES_DIR STANDIN_PORTAL SCENARIO

Each runs the built vexa on a private X display and a private session bus
beside the PulseAudio null sink (see harness.py), and reaches it the way the
desktop does: playerctl for MPRIS2, the command line and a second start,
and a stand-in portal that records what the player asks for. What is heard
on the sink is checked where it tells the result.
"""

import os
import re
import signal
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

sys.dont_write_bytecode = True  # leave no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (OPEN_FAILED, Failure, Session, expect, frequency, playerctl,  # noqa: E402
                     rms, run_main, wait_status, wait_until)

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SERVICE = "org.mpris.MediaPlayer2.vexa"
OBJECT = "/org/mpris/MediaPlayer2"

# The fixtures' tones (scripts/make-fixtures.sh): cbr.mp3 440 Hz for 3 s with
# the ID3 title "Tone 440" and artist "Vexa Tests", mono.mp3 523 Hz,
# r22050.mp3 600 Hz, r48000.mp3 700 Hz; long.mp3 glides from 330 Hz to 660 Hz
# over 65 s and has no tags.


def link(fixtures, name, path):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    os.symlink(os.path.join(fixtures, name), path)


def metadata(s):
    """playerctl's metadata listing as {key: value}."""
    found = {}
    for line in playerctl(s, "metadata").splitlines():
        parts = line.split(None, 2)
        if len(parts) == 3:
            found[parts[1]] = parts[2]
    return found


def call(s, method, *args):
    return s._run(["gdbus", "call", "--session", "--dest", SERVICE, "--object-path", OBJECT,
                   "--method", method] + list(args), check=False)


class Monitor:
    """dbus-monitor on the player's signals; lines kept as they come."""

    def __init__(self, s):
        self.lines = []
        self.proc = subprocess.Popen(
            ["dbus-monitor", "--session", "type='signal',path='%s'" % OBJECT],
            env=s.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        s.procs.append(self.proc)
        threading.Thread(target=self._read, daemon=True).start()
        # dbus-monitor prints its own NameAcquired first.
        wait_until(lambda: self.lines, 10, "dbus-monitor to start")

    def _read(self):
        for line in self.proc.stdout:
            self.lines.append(line.rstrip("\n"))

    def text(self):
        return "\n".join(self.lines)


class Portal:
    """The stand-in portal program on the session bus."""

    def __init__(self, s, program):
        self.lines = []
        self.proc = subprocess.Popen([program], env=s.env, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, text=True)
        s.procs.append(self.proc)
        threading.Thread(target=self._read, daemon=True).start()
        wait_until(lambda: "ready" in self.lines, 10, "the stand-in portal (%r)" % self.lines)

    def _read(self):
        for line in self.proc.stdout:
            self.lines.append(line.rstrip("\n"))

    def calls(self):
        return [re.sub(r" /\S+$", "", line) for line in self.lines if line != "ready"]

    def wait_calls(self, expected, what):
        wait_until(lambda: self.calls() == expected, 10,
                   "%s: the portal's calls %r (they are %r)" % (what, expected, self.calls()))


def start_second(s, *args, cwd=None, timeout=15):
    """Another start of the program in the same session; returns its status
    and what it printed."""
    p = subprocess.run([s.vexa] + list(args), env=s.env, cwd=cwd or s.tmp, stdin=subprocess.DEVNULL,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
    return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")


# --- scenarios ----------------------------------------------------------------


def scenario_mpris(s, fixtures, work, portal):
    """playerctl works the player as its buttons do: play before any track
    asks for a file; play-pause pauses and resumes; position seeks (Seeked
    follows); volume moves the slider and the sound; stop; a folder opened
    by URI, next and previous; metadata from the tags or the file name;
    Quit ends the program."""
    monitor = Monitor(s)
    wait_status(s, "Stopped")
    expect(metadata(s).get("mpris:trackid") == "'/org/mpris/MediaPlayer2/TrackList/NoTrack'",
           "metadata before any track: %r" % metadata(s))
    track = os.path.join(fixtures, "long.mp3")
    playerctl(s, "play")
    s.choose_in_file_dialog("開く", track)
    s.wait_caption(track)
    s.wait_sound()
    wait_status(s, "Playing")
    m = metadata(s)
    expect(m.get("xesam:title") == "long.mp3" and m.get("mpris:length") == "65000000" and
           m.get("xesam:url") == "file://" + track and "xesam:artist" not in m,
           "metadata of an untagged file: %r" % m)

    playerctl(s, "play-pause")
    wait_status(s, "Paused")
    s.wait_silence()
    playerctl(s, "play-pause")
    wait_status(s, "Playing")
    s.wait_sound()

    # 40 s into the glide: 330 + 330 * 40 / 65 = 533 Hz.
    playerctl(s, "position", "40")
    wait_until(lambda: 500 < frequency(s.wait_sound()) < 570, 10, "the pitch 40 s into long.mp3")
    position = float(playerctl(s, "position"))
    expect(39.5 < position < 50, "position after seeking to 40 s: %r" % position)
    wait_until(lambda: re.search(r"member=Seeked\s+int64 40000000", monitor.text()), 10,
               "Seeked(40000000) on the bus")
    # The seek bar's own seeks are announced too.
    s.seek_bar_drag(0.6, 0.0)
    wait_until(lambda: re.search(r"member=Seeked\s+int64 [0-2]000000\b", monitor.text()), 10,
               "Seeked near 0 after the seek bar's drag")

    loud = rms(s.wait_sound())
    playerctl(s, "volume", "0.2")
    wait_until(lambda: playerctl(s, "volume").startswith("0.2"), 10, "the volume to read 0.2")
    wait_until(lambda: 0.0005 < rms(s.record(0.3)) < loud / 10, 10,
               "the tone at volume 0.2 (at 1.0 its level was %.3f)" % loud)
    expect(re.search(r"string \"Volume\"\s+variant\s+double 0\.2", monitor.text()),
           "PropertiesChanged with Volume 0.2")
    playerctl(s, "volume", "1.0")

    playerctl(s, "stop")
    wait_status(s, "Stopped")
    s.wait_silence()
    expect(float(playerctl(s, "position")) < 1, "position after stop")

    # A folder by URI: entry 1 plays; next and previous step through it.
    root = os.path.join(work, "M")
    for name, fixture in (("1.mp3", "cbr.mp3"), ("2.mp3", "mono.mp3")):
        link(fixtures, fixture, os.path.join(root, name))
    playerctl(s, "open", "file://" + root)
    s.wait_caption(os.path.join(root, "1.mp3"))
    s.wait_pitch(440, "entry 1 of the folder")
    m = metadata(s)
    expect(m.get("xesam:title") == "Tone 440" and m.get("xesam:artist") == "Vexa Tests",
           "metadata of a tagged file: %r" % m)
    playerctl(s, "next")
    s.wait_caption(os.path.join(root, "2.mp3"))
    s.wait_pitch(523, "next")
    playerctl(s, "previous")
    s.wait_caption(os.path.join(root, "1.mp3"))
    s.wait_pitch(440, "previous")
    # Only local files: another scheme is refused and changes nothing.
    code, out = call(s, "org.mpris.MediaPlayer2.Player.OpenUri", "http://example.org/a.mp3")
    expect(code != 0, "OpenUri with http:// was accepted")
    expect(s.caption() == os.path.join(root, "1.mp3"), "a refused URI changed the track")

    call(s, "org.mpris.MediaPlayer2.Quit")
    code = s.proc.wait(20)
    expect(code == 0, "vexa ended with status %d after Quit" % code)


def get_all(s, interface):
    """Every property of interface as gdbus prints it: GVariant text, which
    spells out each value's D-Bus type as GNOME Shell's proxies see it."""
    code, out = call(s, "org.freedesktop.DBus.Properties.GetAll", interface)
    expect(code == 0, "GetAll %s failed: %r" % (interface, out))
    return out


def position_read(s):
    """(when, Position in seconds): Position as a client reads it, timed at
    the middle of the call."""
    before = time.monotonic()
    code, out = call(s, "org.freedesktop.DBus.Properties.Get", "org.mpris.MediaPlayer2.Player",
                     "Position")
    after = time.monotonic()
    found = re.search(r"<int64 (-?\d+)>", out)
    expect(code == 0 and found, "Position read: %r" % out)
    return (before + after) / 2, int(found.group(1)) / 1e6


def scenario_mpris_client(s, fixtures, work, portal):
    """What the desktop's media controls read, as they read it: who the
    player is and its menu entry, the types of the metadata and of Rate,
    CanPlay and CanPause while playing; a Position that follows the sound
    (two reads some time apart differ by that time), never sent in
    PropertiesChanged; OpenUri of a relative file: URI refused."""
    monitor = Monitor(s)
    wait_status(s, "Stopped")
    root = get_all(s, "org.mpris.MediaPlayer2")
    for wanted in (r"'Identity': <'Vexa'>", r"'DesktopEntry': <'vexa'>", r"'CanRaise': <true>",
                   r"'CanQuit': <true>", r"'SupportedUriSchemes': <\['file'\]>"):
        expect(re.search(wanted, root), "%s in %s" % (wanted, root))
    entry = re.search(r"'DesktopEntry': <'([^']*)'>", root).group(1)
    expect(os.path.exists(os.path.join(SOURCE_DIR, "data", entry + ".desktop")),
           "DesktopEntry %r names no menu entry of the program" % entry)

    track = os.path.join(fixtures, "cbr.mp3")
    playerctl(s, "open", "file://" + track)
    s.wait_caption(track)
    wait_status(s, "Playing")
    props = get_all(s, "org.mpris.MediaPlayer2.Player")
    for wanted in (r"'PlaybackStatus': <'Playing'>", r"'Rate': <1\.0>", r"'MinimumRate': <1\.0>",
                   r"'MaximumRate': <1\.0>", r"'Volume': <\d\.\d+>", r"'CanPlay': <true>",
                   r"'CanPause': <true>", r"'CanSeek': <true>", r"'CanControl': <true>",
                   r"'CanGoNext': <true>", r"'Position': <int64 \d+>",
                   r"'mpris:trackid': <objectpath '/[^']+'>", r"'mpris:length': <int64 3000000>",
                   r"'xesam:artist': <\['Vexa Tests'\]>", r"'xesam:title': <'Tone 440'>",
                   r"'xesam:url': <'file://%s'>" % re.escape(track)):
        expect(re.search(wanted, props), "%s in %s" % (wanted, props))
    expect("/org/mpris/MediaPlayer2/TrackList/NoTrack" not in props, "a track's trackid: " + props)
    playerctl(s, "stop")
    wait_status(s, "Stopped")

    # Position follows the sound: reads 0.37 s apart differ by about 0.37 s
    # (whole seconds would differ by 0 or 1).
    track = os.path.join(fixtures, "long.mp3")
    playerctl(s, "open", "file://" + track)
    s.wait_caption(track)
    wait_status(s, "Playing")
    s.wait_sound()
    apart = []
    for _ in range(6):
        t0, p0 = position_read(s)
        time.sleep(max(0.0, 0.37 - (time.monotonic() - t0)))
        t1, p1 = position_read(s)
        apart.append((p1 - p0) - (t1 - t0))
    expect(sum(1 for d in apart if abs(d) < 0.1) >= 5,
           "Position less the clock between two reads: %s" % ["%.3f" % d for d in apart])
    # After a seek, the new place, and Seeked once with it.
    playerctl(s, "position", "30")
    wait_until(lambda: re.search(r"member=Seeked\s+int64 30000000", monitor.text()), 10,
               "Seeked(30000000) on the bus")
    t0, p0 = position_read(s)
    expect(29.9 < p0 < 32, "Position after the seek to 30 s: %.3f" % p0)
    time.sleep(0.5)
    expect(len(re.findall(r"member=Seeked", monitor.text())) == 1,
           "Seeked once per seek:\n" + monitor.text()[-2000:])
    expect("\"Position\"" not in monitor.text(), "Position in PropertiesChanged")

    # A relative file: URI would name a file in the player's own folder:
    # refused, as a second start's relative names are.
    link(fixtures, "mono.mp3", os.path.join(s.cwd, "rel.mp3"))
    code, out = call(s, "org.mpris.MediaPlayer2.Player.OpenUri", "file:rel.mp3")
    expect(code != 0, "OpenUri(file:rel.mp3) was accepted: %r" % out)
    time.sleep(0.5)
    expect(s.caption() == track, "a refused URI changed the track: %r" % s.caption())
    s.quit_by_menu()


class DragSource:
    """The drag source program (tests/desktop/dragsource_main.cpp): a window
    from which xdotool drags the given files through XDND."""

    def __init__(self, s, portal, paths):
        program = os.path.join(os.path.dirname(portal), "vexa_drag_source")
        self.s = s
        self.lines = []
        self.proc = subprocess.Popen([program] + list(paths), env=s.env, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, text=True)
        s.procs.append(self.proc)
        threading.Thread(target=self._read, daemon=True).start()
        wait_until(lambda: "ready" in self.lines, 10, "the drag source (%r)" % self.lines)
        self.wid = s.wait_window("^vexa-drag-source$")

    def _read(self):
        for line in self.proc.stdout:
            self.lines.append(line.rstrip("\n"))

    def drag_to(self, x, y):
        """Presses on the source, moves to (x, y) on the screen in steps and
        releases there; returns what the source heard back."""
        sx, sy, sw, sh = self.s.geometry(self.wid)
        before = len(self.lines)
        fx, fy = sx + sw // 2, sy + sh // 2
        self.s.xdo("mousemove", "--sync", fx, fy)
        self.s.xdo("mousedown", 1)
        time.sleep(0.2)
        for i in range(1, 13):
            self.s.xdo("mousemove", "--sync", fx + (x - fx) * i // 12, fy + (y - fy) * i // 12)
            time.sleep(0.05)
        time.sleep(0.4)
        self.s.xdo("mouseup", 1)
        wait_until(lambda: len(self.lines) > before, 10, "the end of the drag (%r)" % self.lines)
        # The target asks for the data after the drop: the source stays a
        # little while to give it.
        time.sleep(1.0)
        self.proc.terminate()
        self.proc.wait(10)
        self.s.wait_gone(self.wid)
        return self.lines[before]


def outside(point_rect, cover):
    x, y, w, h = point_rect
    cx, cy, cw, ch = cover
    for px in range(x + 5, x + w - 5, 10):
        for py in range(y + 5, y + h - 5, 5):
            if not (cx <= px < cx + cw and cy <= py < cy + ch):
                return px, py
    return None


def scenario_drop_waits(s, fixtures, work, portal):
    """Files dragged through the window system onto the main window open as
    the command line would. While a modal window is open, Qt refuses a drag
    over the main window it blocks; the modal window takes the drop instead,
    and the files wait and open once it has closed. Nothing is printed."""
    names = []
    for name, fixture in (("a.mp3", "cbr.mp3"), ("b.mp3", "mono.mp3"), ("c.mp3", "r22050.mp3"),
                          ("d.mp3", "r48000.mp3")):
        link(fixtures, fixture, os.path.join(work, name))
        names.append(os.path.join(work, name))
    wait_status(s, "Stopped")
    main = s.geometry(s.main)

    source = DragSource(s, portal, [names[0]])
    expect(source.drag_to(main[0] + main[2] // 2, main[1] + main[3] // 2) == "dropped copy",
           "a drop on the main window: %r" % source.lines)
    s.wait_caption(names[0])
    wait_status(s, "Playing")

    # The About box, the queue window: each takes the drop that waits.
    for keys, title, dropped in ((("alt+h", "a"), "^バージョン情報$", names[1]),
                                 (("alt+l",), "^Form3$", names[2])):
        s.menu_keys(*keys)
        modal = s.wait_window(title)
        box = s.geometry(modal)
        source = DragSource(s, portal, [dropped])
        answer = source.drag_to(box[0] + box[2] // 2, box[1] + box[3] // 2)
        expect(answer == "dropped copy", "a drop on %s: %r" % (title, answer))
        # Over the strip itself, where the modal window leaves some of it:
        # Qt lets no drag reach a blocked window; whatever comes of it,
        # nothing is printed and nothing opens yet.
        where = outside(main, box)
        if where:
            DragSource(s, portal, [names[3]]).drag_to(*where)
        time.sleep(0.5)
        expect(s.caption() == names[0], "a file opened with %s open: %r" % (title, s.caption()))
        s.keys(modal, "Escape")
        s.wait_gone(modal)
        s.wait_caption(dropped)
        wait_status(s, "Playing")
        names[0] = dropped
    expect(s.log() == "", "vexa printed %r" % s.log())
    s.quit_by_menu()


def scenario_mpris_end(s, fixtures, work, portal):
    """A track that ends by itself: PlaybackStatus turns Stopped, announced
    by PropertiesChanged, and the player does not go on."""
    monitor = Monitor(s)
    track = os.path.join(fixtures, "cbr.mp3")
    playerctl(s, "open", "file://" + track)
    s.wait_caption(track)
    wait_status(s, "Playing")
    s.wait_sound()
    wait_status(s, "Stopped", timeout=15)
    s.wait_silence()
    expect(re.search(r"string \"PlaybackStatus\"\s+variant\s+string \"Stopped\"", monitor.text()),
           "no PropertiesChanged with PlaybackStatus Stopped:\n" + monitor.text()[-2000:])
    expect(rms(s.record(1.0)) < 0.002, "sound after the end of the track")
    s.quit_by_menu()


def scenario_command_line(s, fixtures, work, portal):
    """vexa PLAYLIST.m3u8 opens another player's playlist (UTF-8, a file://
    entry, a blank line, a Windows relative entry) and plays its first entry
    (started so by the session); next steps onto the second, not onto the
    blank line; --help and --version answer and end; an unknown option
    prints the usage on standard error and ends with status 2."""
    wait_until(lambda: s.caption() == os.path.join(work, "ワン.mp3"), 15,
               "the playlist's first entry in the caption (it is %r)" % s.caption())
    s.wait_pitch(523, "entry 1 of the playlist")
    playerctl(s, "next")
    s.wait_caption(os.path.join(work, "a.mp3"))
    s.wait_pitch(440, "entry 2 of the playlist")

    code, out, err = start_second(s, "--help")
    expect(code == 0 and out.startswith("usage: vexa"), "--help: %d %r" % (code, out))
    code, out, err = start_second(s, "--version")
    expect(code == 0 and re.fullmatch(r"vexa \d+\.\d+\.\d+\n", out), "--version: %d %r" % (code, out))
    code, out, err = start_second(s, "--bogus", os.path.join(work, "a.mp3"))
    expect(code == 2 and "usage: vexa" in err and not out, "--bogus: %d %r %r" % (code, out, err))
    expect(s.caption() == os.path.join(work, "a.mp3"), "a refused command line reached the player")
    s.quit_by_menu()


def a11y_find(s, node, name, depth=8):
    """The first node below node (depth first) whose accessible name is name."""
    for child in s._a11y_children(node):
        if s.a11y_name(child) == name:
            return child
        if depth > 0:
            found = a11y_find(s, child, name, depth - 1)
            if found:
                return found
    return None


def a11y_left(s, node):
    out = s._a11y_call(node, "org.a11y.atspi.Component.GetExtents", "uint32 0")
    found = re.search(r"\((-?\d+), (-?\d+), (\d+), (\d+)\)", out)
    if not found:
        raise Failure("no extents for %r: %r" % (node, out))
    return int(found.group(1))


def scenario_arguments_are_paths(s, fixtures, work, portal):
    """Started as `vexa -- -reverse file:///.../b%20c.mp3` in the folder that
    holds a file named -reverse: both arguments are files, which become the
    queue in order, and Qt is not told to lay the window out right to left
    (its -reverse option): the file menu stays left of the help menu."""
    first = os.path.join(work, "-reverse")
    s.wait_caption(first)
    s.wait_pitch(440, "the file named -reverse")
    window = next(n for n, role, name in s.a11y_windows() if role == "frame")
    menus = [a11y_find(s, window, name) for name in ("ファイル(F)", "ヘルプ(H)")]
    if None in menus:
        menus = [a11y_find(s, window, name) for name in ("ファイル", "ヘルプ")]
    expect(None not in menus, "the menu bar's menus on the accessibility bus")
    expect(a11y_left(s, menus[0]) < a11y_left(s, menus[1]),
           "the window is laid out right to left: Qt took -reverse")
    playerctl(s, "next")
    s.wait_caption(os.path.join(work, "b c.mp3"))
    s.wait_pitch(523, "the file given as a file URI")
    s.quit_by_menu()


def scenario_second_instance(s, fixtures, work, portal):
    """Started with a folder, the player plays its first track. A second
    start hands its arguments over and ends with 0: one file plays, several
    files become the queue in order, none only raises, a missing file and
    one that is no MP3 get the open command's message; what is handed over
    while a message box or the queue window is open opens once it has closed,
    in order; OpenUri the same. A player that does not answer within a
    second is left alone: the new start runs on its own."""
    root = os.path.join(work, "M")
    wait_until(lambda: s.caption() == os.path.join(root, "B.mp3"), 15,
               "the folder's first track in the caption (it is %r)" % s.caption())
    s.wait_pitch(440, "entry 1 of the folder")

    one = os.path.join(work, "one.mp3")
    link(fixtures, "r48000.mp3", one)
    code, _, err = start_second(s, "one.mp3", cwd=work)  # relative to the second start's folder
    expect(code == 0, "second start with a file ended %d: %s" % (code, err))
    expect(len([w for w, name in s.windows() if name.startswith("/") or name == "Vexa"]) == 1,
           "a second main window appeared")
    s.wait_caption(one)
    s.wait_pitch(700, "the file handed over")

    several = [os.path.join(work, "x.mp3"), os.path.join(work, "y.mp3")]
    link(fixtures, "mono.mp3", several[0])
    link(fixtures, "r22050.mp3", several[1])
    code, _, _ = start_second(s, *several)
    expect(code == 0, "second start with two files ended %d" % code)
    s.wait_caption(several[0])
    s.wait_pitch(523, "the first of two files")
    playerctl(s, "next")
    s.wait_caption(several[1])
    s.wait_pitch(600, "the second of two files")

    code, _, _ = start_second(s)
    expect(code == 0, "second start without files ended %d" % code)
    expect(s.caption() == several[1], "a second start without files changed the track")

    # A missing file gets the open command's message. While it is open, a
    # file that is no MP3 and then a good one are handed over: they wait for
    # the message box, then the second message comes, then the good one plays.
    code, _, _ = start_second(s, os.path.join(work, "missing.mp3"))
    expect(code == 0, "second start with a missing file ended %d" % code)
    box = s.wait_message(OPEN_FAILED)
    text = os.path.join(work, "notes.mp3")
    with open(text, "w") as f:
        f.write("not an MP3 file\n" * 100)
    code, _, _ = start_second(s, text)
    expect(code == 0, "second start during a message box ended %d" % code)
    code, _, _ = start_second(s, one)
    expect(code == 0, "second start during a message box ended %d" % code)
    expect(s.caption() == several[1], "a file handed over ran behind the message box")
    s.keys(box, "Return")
    s.wait_gone(box)
    box = s.wait_message(OPEN_FAILED)
    expect(s.caption() == several[1], "the good file ran before the file handed over first")
    s.keys(box, "Return")
    s.wait_gone(box)
    s.wait_caption(one)
    s.wait_pitch(700, "the file handed over behind the message boxes")

    # The same through OpenUri, and during the queue window.
    s.menu_keys("alt+l")
    about = s.wait_window("^Form3$")
    playerctl(s, "open", "file://" + urllib.parse.quote(several[0]))
    time.sleep(0.3)
    expect(s.caption() == one, "OpenUri ran behind the queue window")
    s.keys(about, "Escape")
    s.wait_gone(about)  # its command plays the current track, then OpenUri runs
    s.wait_caption(several[0])
    playerctl(s, "open", "file://" + urllib.parse.quote(text))
    box = s.wait_message(OPEN_FAILED)
    s.keys(box, "Return")
    s.wait_gone(box)

    # The running player stops answering: a new start waits a second, then
    # plays on its own.
    os.kill(s.proc.pid, signal.SIGSTOP)
    try:
        env = dict(s.env)
        p = subprocess.Popen([s.vexa, one], env=env, cwd=s.tmp, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        s.procs.append(p)
        try:
            wait_until(lambda: p.poll() is not None or
                       any(name == one for _, name in s.windows()), 20,
                       "the new start to show its own window")
            expect(p.poll() is None, "the new start ended (%s) beside a frozen player" % p.poll())
        finally:
            p.terminate()
            p.wait(10)
    finally:
        os.kill(s.proc.pid, signal.SIGCONT)
    s.check_alive()
    s.quit_by_menu()


def scenario_inhibit(s, fixtures, work, portal_program):
    """While a track plays the player asks the portal not to suspend (flag 4,
    suspend only) and lets go on pause, stop, the end of a track and quit."""
    portal = Portal(s, portal_program)
    track = os.path.join(fixtures, "long.mp3")
    playerctl(s, "open", "file://" + track)
    s.wait_caption(track)
    wait_status(s, "Playing")
    held = ["inhibit flags=4 reason=Playing music"]
    portal.wait_calls(held, "playing")
    playerctl(s, "pause")
    portal.wait_calls(held + ["close"], "paused")
    playerctl(s, "play")
    portal.wait_calls(held + ["close"] + held, "playing again")
    playerctl(s, "stop")
    portal.wait_calls((held + ["close"]) * 2, "stopped")

    short = os.path.join(fixtures, "cbr.mp3")
    playerctl(s, "open", "file://" + short)
    s.wait_caption(short)
    portal.wait_calls((held + ["close"]) * 2 + held, "a short track playing")
    wait_status(s, "Stopped", timeout=15)
    portal.wait_calls((held + ["close"]) * 3, "the end of the track")

    playerctl(s, "open", "file://" + track)
    portal.wait_calls((held + ["close"]) * 3 + held, "playing before quit")
    s.quit_by_menu()
    portal.wait_calls((held + ["close"]) * 4, "quit")


def scenario_no_bus(s, fixtures, work, portal):
    """Without a session bus the player runs as before, silently: a start
    with a file (beside the session's player, which it cannot see) shows
    its own window, plays the file, and says nothing about a bus."""
    track = os.path.join(fixtures, "mono.mp3")
    env = dict(s.env)
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    env["XDG_RUNTIME_DIR"] = os.path.join(s.tmp, "no-bus")
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
    log = os.path.join(s.tmp, "no-bus.log")
    p = subprocess.Popen([s.vexa, track], env=env, cwd=s.tmp, stdin=subprocess.DEVNULL,
                         stdout=open(log, "wb"), stderr=subprocess.STDOUT)
    s.procs.append(p)
    wait_until(lambda: any(name == track for _, name in s.windows()), 20,
               "the bus-less player's window with the file as caption")
    s.wait_pitch(523, "the file given to the bus-less player")
    expect(p.poll() is None, "the bus-less player ended")
    # The session's own player still answers on its bus, untouched.
    expect(playerctl(s, "status") == "Stopped", "the session's player changed")
    p.terminate()
    p.wait(10)
    with open(log, "rb") as f:
        said = f.read().decode("utf-8", "replace")
    expect(not re.search(r"(?i)d-?bus", said), "the bus-less player said: %r" % said)
    s.quit_by_menu()


# The ways to quit and how each is asked for.
QUIT_WAYS = {
    "終了": lambda s: s.menu_keys("alt+f", "x"),
    "the close button": lambda s: s.close_main(),
    "MPRIS Quit": lambda s: call(s, "org.mpris.MediaPlayer2.Quit"),
}
# The state the player is put in before it is asked to quit.
QUIT_STATES = {"playing": None, "paused": "pause", "stopped": "stop"}


def quit_and_time(s, way):
    """Asks the player to quit the given way; the seconds from the request
    until the process has ended."""
    started = time.monotonic()
    QUIT_WAYS[way](s)
    try:
        code = s.proc.wait(20)
    except subprocess.TimeoutExpired:
        raise Failure("vexa did not end after %s" % way)
    took = time.monotonic() - started
    expect(code == 0, "vexa ended with status %d after %s" % (code, way))
    return took


def vexa_streams(s):
    out = s._run(["pactl", "list", "sink-inputs"], check=False)[1]
    return re.findall(r'application.process.id = "%d"' % s.proc.pid, out)


def scenario_quick_exit(s, fixtures, work, portal):
    """Each way to quit, while playing, paused and stopped: the process has
    ended soon after (the bound here leaves room for a loaded machine;
    bench/exit_bench.py measures the figure), with status 0, its stream gone
    from the server, nothing printed; the next start plays at once."""
    track = os.path.join(fixtures, "long.mp3")
    Portal(s, portal)  # the sleep inhibitor holds a request while playing
    # A sanitizer build spends part of a second in its own teardown.
    bound = 5.0 if os.environ.get("VEXA_SANITIZED") else 1.0
    first = True
    for state, command in QUIT_STATES.items():
        for way in QUIT_WAYS:
            if not first:
                s.start_again([track])
            first = False
            s.wait_caption(track)
            wait_status(s, "Playing")
            s.wait_sound()
            if command:
                playerctl(s, command)
                wait_status(s, state.capitalize())
            took = quit_and_time(s, way)
            print("%s while %s: ended after %.3f s" % (way, state, took))
            expect(took < bound, "%s while %s: the process lived %.2f s" % (way, state, took))
            expect(not vexa_streams(s), "%s while %s: the stream outlived the process"
                   % (way, state))
            expect(s.log() == "", "%s while %s: printed %r" % (way, state, s.log()))


SCENARIOS = {name[len("scenario_"):]: fn for name, fn in globals().items()
             if name.startswith("scenario_")}


def arguments(name, work, fixtures):
    """The command line the scenario's player starts with."""
    if name == "command_line":
        link(fixtures, "cbr.mp3", os.path.join(work, "a.mp3"))
        link(fixtures, "mono.mp3", os.path.join(work, "ワン.mp3"))
        os.makedirs(os.path.join(work, "lists"))
        playlist = os.path.join(work, "lists", "list.m3u8")
        with open(playlist, "wb") as f:
            f.write(b"#EXTM3U\n#EXTINF:2,\xe3\x83\xaf\xe3\x83\xb3\n"
                    + b"file://" + urllib.parse.quote(os.path.join(work, "ワン.mp3")).encode()
                    + b"\n\n#EXTINF:2,a\n..\\a.mp3\n")
        return [playlist]
    if name == "arguments_are_paths":
        link(fixtures, "cbr.mp3", os.path.join(work, "-reverse"))
        link(fixtures, "mono.mp3", os.path.join(work, "b c.mp3"))
        return ["--", "-reverse", "file://" + urllib.parse.quote(os.path.join(work, "b c.mp3"))]
    if name == "quick_exit":
        return [os.path.join(fixtures, "long.mp3")]
    if name == "second_instance":
        root = os.path.join(work, "M")
        link(fixtures, "cbr.mp3", os.path.join(root, "B.mp3"))
        link(fixtures, "mono.mp3", os.path.join(root, "a.mp3"))
        return [root]
    return []


def run_scenario(vexa, fixtures, portal, name):
    fixtures = os.path.abspath(fixtures)
    work = tempfile.mkdtemp(prefix="vexa-desktop-work.")
    try:
        with Session(os.path.abspath(vexa), name, arguments(name, work, fixtures),
                     cwd=work if name == "arguments_are_paths" else None) as s:
            SCENARIOS[name](s, fixtures, work, os.path.abspath(portal))
    finally:
        subprocess.run(["rm", "-rf", work])


def main(argv):
    return run_main(argv, "desktop_e2e.py VEXA FIXTURES_DIR STANDIN_PORTAL {%s}" %
                    "|".join(SCENARIOS), run_scenario, 5, SCENARIOS)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
