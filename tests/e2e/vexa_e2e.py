#!/usr/bin/env python3
"""End-to-end scenarios of the built player, one per run:

    vexa_e2e.py VEXA FIXTURES_DIR SCENARIO

Each scenario starts vexa on a private X display beside the PulseAudio null
sink named by PULSE_SERVER / VEXA_PULSE_SINK (without PULSE_SERVER the script
runs itself under scripts/with-pulse.sh), works it with keys and clicks, and
checks the captions, the sound on the sink and the files written; texts that X
does not show (message boxes, the time display, list rows) are read from the
accessibility bus, as a screen reader reads them.
"""

import atexit
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # leave no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (OPEN_FAILED, Failure, Session, expect, frequency, rms,  # noqa: E402
                     run_main, wait_until)

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# The fixtures' tones (scripts/make-fixtures.sh): cbr.mp3 440 Hz,
# mono.mp3 523 Hz, r22050.mp3 600 Hz, r48000.mp3 700 Hz; long.mp3 glides from
# 330 Hz to 660 Hz over 65 s.

PLAY_FAILED = "再生に失敗しました"


def tree(root, layout, fixtures):
    """Creates files under root: {relative path: fixture name or bytes}."""
    for rel, source in layout.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if isinstance(source, bytes):
            with open(path, "wb") as f:
                f.write(source)
        else:
            shutil.copyfile(os.path.join(fixtures, source), path)


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def playlist_bytes(paths):
    return b"".join(p.encode("cp932") + b"\r\n" for p in paths) + b"\r\n"


# --- scenarios ----------------------------------------------------------------


def scenario_play_pause(s, fixtures, work):
    """Open a file with Ctrl+O: the caption becomes its path and the tone is
    heard; pause silences it, play resumes it, stop silences it."""
    track = os.path.join(fixtures, "long.mp3")
    expect(s.time_display() == "0:00", "time display at start-up: %r" % s.time_display())
    s.open_file(track)
    s.wait_caption(track)
    s.wait_sound()
    # The time display counts the seconds played against the length.
    wait_until(lambda: re.fullmatch(r"00:0[1-9]/01:05", s.time_display()), 10,
               "the time display to count from 00:01/01:05 (it reads %r)" % s.time_display())
    s.click_button(1)  # pause
    s.wait_silence()
    # Paused stays paused: no sound creeps back, and the display stands still.
    shown = s.time_display()
    expect(rms(s.record(1.2)) < 0.002, "sound while paused")
    expect(s.time_display() == shown, "the time display moved while paused")
    s.click_button(0)  # play: resumes
    s.wait_sound()
    s.click_button(2)  # stop
    s.wait_silence()
    expect(s.time_display() == "00:00/01:05", "time display after stop: %r" % s.time_display())
    s.click_button(0)  # play again, from the start
    s.wait_sound()
    s.quit_by_menu()
    expect(s.log() == "", "printed in normal use: %r" % s.log())


def scenario_seek(s, fixtures, work):
    """long.mp3 glides from 330 Hz to 660 Hz over 65 s, so its pitch tells
    where playback stands. Dragging the seek bar's thumb to three quarters
    moves playback there; dragging it back to the start returns."""
    track = os.path.join(fixtures, "long.mp3")
    s.open_file(track)
    s.wait_caption(track)
    start = s.wait_sound()
    expect(frequency(start) < 360, "start of long.mp3 at %.0f Hz" % frequency(start))
    s.seek_bar_drag(None, 0.75)
    # About 49 s in: 330 + 330 * 49 / 65 = 579 Hz; the drag lands within a
    # few pixels, so allow some seconds either way.
    late = wait_until(lambda: (lambda f: f if 530 < f < 630 else None)(
        frequency(s.wait_sound())), 10, "the pitch of three quarters into long.mp3")
    s.seek_bar_drag(None, 0.0)
    wait_until(lambda: frequency(s.wait_sound()) < 360, 10,
               "the pitch of the start of long.mp3 after seeking back from %.0f Hz" % late)
    # Seeking while paused stays silent, and play resumes at the new place.
    s.click_button(1)
    s.wait_silence()
    s.seek_bar_drag(None, 0.5)
    expect(rms(s.record(0.5)) < 0.002, "sound after seeking while paused")
    s.click_button(0)
    wait_until(lambda: 460 < frequency(s.wait_sound()) < 540, 10,
               "the pitch of half-way into long.mp3 after resuming")
    s.quit_by_menu()


def scenario_folder_order(s, fixtures, work):
    """Ctrl+F on a tree whose listing order is not its sorted order: entry 1
    of the sorted queue is loaded and heard, next steps through the rest in
    code-unit order, and next on the last entry replays it; previous steps
    back."""
    root = os.path.join(work, "M")
    # Sorted by code units: B.mp3 < a.mp3 < a/c.mp3 < c.mp3 (upper case
    # first; "." below "/", so a.mp3 comes before the tracks of folder a,
    # which sort between their parent's files). Names not ending in "mp3"
    # are not taken.
    tree(root, {"c.mp3": "r48000.mp3", "a/c.mp3": "r22050.mp3", "a.mp3": "mono.mp3",
                "B.mp3": "cbr.mp3", "notes.txt": b"not a track\n",
                "a/cover.mp3.bak": "cbr.mp3"}, fixtures)
    order = [("B.mp3", 440), ("a.mp3", 523), ("a/c.mp3", 600), ("c.mp3", 700)]
    s.open_folder(root)
    for i, (rel, hz) in enumerate(order):
        if i:
            s.click_button(4)  # next
        s.wait_caption(os.path.join(root, rel))
        s.wait_pitch(hz, rel)
    s.click_button(4)  # next on the last entry: the same track again
    s.wait_caption(os.path.join(root, "c.mp3"))
    s.wait_pitch(700, "c.mp3 replayed")
    s.click_button(3)  # previous
    s.wait_caption(os.path.join(root, "a/c.mp3"))
    s.wait_pitch(600, "a/c.mp3 after previous")
    s.quit_by_menu()


def scenario_playlist(s, fixtures, work):
    """Build a playlist with the add button, save it with Ctrl+S (no file
    yet: the save dialog, default extension m3u), check its bytes (CP932,
    CR LF, one more CR LF at the end), clear it, reopen the file with Ctrl+P,
    and check that the queue now holds its entries and that Ctrl+S writes
    the same bytes back to the same file without a dialog."""
    root = os.path.join(work, "曲")
    tree(root, {"1 はじめ.mp3": "cbr.mp3", "2 つぎ.mp3": "mono.mp3"}, fixtures)
    first = os.path.join(root, "1 はじめ.mp3")
    second = os.path.join(root, "2 つぎ.mp3")
    s.open_folder(root)
    s.wait_caption(first)
    s.wait_sound()
    s.click_button(5)  # add entry 1, then next
    s.wait_caption(second)
    s.wait_sound()
    s.click_button(5)  # add entry 2, then next: the last entry replays
    s.wait_sound()

    saved = os.path.join(work, "lists", "mine.m3u")
    os.makedirs(os.path.dirname(saved))
    s.menu_keys("ctrl+s")
    s.choose_in_file_dialog("名前を付けて保存", saved[:-len(".m3u")])
    expected = playlist_bytes([first, second])
    wait_until(lambda: os.path.exists(saved) and read_bytes(saved) == expected, 10,
               "%s to hold %r (it holds %r)" % (saved, expected,
                                                 os.path.exists(saved) and read_bytes(saved)))

    # New playlist (File > N), then Ctrl+S again: the playlist forgot its
    # file, so the save dialog comes back; cancelling it writes nothing.
    s.menu_keys("alt+f", "n")
    os.remove(saved)
    s.menu_keys("ctrl+s")
    s.cancel_dialog("名前を付けて保存")
    expect(not os.path.exists(saved), "a cancelled save wrote the file")

    # Reopen a file with Ctrl+P, the two tracks the other way round: the
    # queue now holds them in the file's order and keeps its current index.
    reopened = playlist_bytes([second, first])
    with open(saved, "wb") as f:
        f.write(reopened)
    s.menu_keys("ctrl+p")
    s.choose_in_file_dialog("開く", saved)
    s.menu_keys("alt+l")
    queue = s.wait_window("^Form3$")
    rows = s.list_rows("Form3")
    expect([(t, sel) for t, sel, _ in rows] == [(second, False), (first, True)],
           "the queue window after reopening the playlist lists %r" % rows)
    s.double_click_row(queue, "Form3", 1)
    s.wait_gone(queue)
    s.wait_caption(second)
    s.wait_pitch(523, "entry 1 of the reopened playlist")

    # The reopened file is remembered: Ctrl+S writes it back, no dialog.
    os.remove(saved)
    s.menu_keys("ctrl+s")
    wait_until(lambda: os.path.exists(saved) and read_bytes(saved) == reopened, 10,
               "Ctrl+S to write the reopened playlist back to %s" % saved)
    expect(s.find_window("^名前を付けて保存$") is None, "Ctrl+S showed a dialog for a remembered file")
    s.quit_by_menu()


def scenario_list_windows(s, fixtures, work):
    """The queue window (再生リスト, Alt+L) and the playlist window
    (プレイリスト, clicked in the menu bar) open modally with their captions;
    a double-click on a queue row loads that entry and plays it from the start
    when the window closes; closing the queue window without a choice plays
    on; the playlist window closes with Escape and changes nothing."""
    root = os.path.join(work, "M")
    tree(root, {"1.mp3": "cbr.mp3", "2.mp3": "mono.mp3", "3.mp3": "r22050.mp3"}, fixtures)
    s.open_folder(root)
    s.wait_caption(os.path.join(root, "1.mp3"))
    s.wait_sound()

    s.menu_keys("alt+l")
    queue = s.wait_window("^Form3$")
    # While the queue window is open, the main window takes no input.
    s.keys(s.main, "ctrl+o")
    time.sleep(0.3)
    expect(s.find_window("^開く$") is None, "the main window took Ctrl+O behind Form3")
    rows = s.list_rows("Form3")
    expect([(t, sel) for t, sel, _ in rows] ==
           [(os.path.join(root, n), n == "1.mp3") for n in ("1.mp3", "2.mp3", "3.mp3")],
           "the queue window lists %r" % rows)
    s.double_click_row(queue, "Form3", 3)
    s.wait_gone(queue)
    s.wait_caption(os.path.join(root, "3.mp3"))
    s.wait_pitch(600, "row 3 of the queue window")

    # Closed without a choice: the player keeps playing what it played.
    s.menu_keys("alt+l")
    queue = s.wait_window("^Form3$")
    s.keys(queue, "Escape")
    s.wait_gone(queue)
    expect(s.caption() == os.path.join(root, "3.mp3"), "closing Form3 changed the track")

    # The playlist window from the menu bar; it lists the one added track.
    s.click_button(5)  # add 3.mp3 to the playlist (next replays it)
    s.wait_sound()
    s.menu_keys("alt+p")
    playlist = s.wait_window("^Form4$")
    rows = s.list_rows("Form4")
    expect([(t, sel) for t, sel, _ in rows] == [(os.path.join(root, "3.mp3"), True)],
           "the playlist window lists %r" % rows)
    s.keys(playlist, "Escape")
    s.wait_gone(playlist)
    s.wait_caption(os.path.join(root, "3.mp3"))
    s.check_alive()
    s.quit_by_menu()


def scenario_broken_file(s, fixtures, work):
    """A file the decoder refuses: Ctrl+O on it shows the message box titled
    Vexa, which closes with Enter; the player stays alive, keeps showing the
    last good track, and a good file opens afterwards. In a folder, a
    broken entry is reached by next and reported by the play step."""
    broken = os.path.join(work, "broken.mp3")
    with open(broken, "wb") as f:
        f.write(b"This is not an MPEG audio stream.\n" * 64)
    good = os.path.join(fixtures, "cbr.mp3")
    s.open_file(good)
    s.wait_caption(good)
    s.wait_sound()

    s.open_file(broken)
    box = s.wait_message(OPEN_FAILED)
    # The failed load has stopped the track that played.
    s.wait_silence()
    s.keys(box, "Return")
    s.wait_gone(box)
    expect(s.caption() == good, "a failed load changed the caption to %r" % s.caption())

    # An empty file and a folder's broken entry.
    root = os.path.join(work, "M")
    tree(root, {"a.mp3": "cbr.mp3", "b.mp3": b"\0" * 4096, "c.mp3": b""}, fixtures)
    s.open_folder(root)
    s.wait_caption(os.path.join(root, "a.mp3"))
    s.wait_sound()
    for _ in range(2):  # b.mp3, then c.mp3: each refused when played
        s.click_button(4)
        box = s.wait_message(PLAY_FAILED)
        s.keys(box, "Return")
        s.wait_gone(box)
    s.wait_caption(os.path.join(root, "a.mp3"))
    s.open_file(good)
    s.wait_caption(good)
    s.wait_sound()
    s.quit_by_menu()


def scenario_no_output(s, fixtures, work):
    """No sound server answers and no ALSA device opens: playing shows
    再生に失敗しました and prints one line on standard error with the
    outputs' own reasons; a file the decoder refuses gets one line naming
    it and the reason. Nothing else is printed."""
    track = os.path.join(fixtures, "cbr.mp3")
    s.open_file(track)
    box = s.wait_message(PLAY_FAILED)
    s.keys(box, "Return")
    s.wait_gone(box)
    broken = os.path.join(work, "broken.mp3")
    with open(broken, "wb") as f:
        f.write(b"This is not an MPEG audio stream.\n" * 64)
    s.open_file(broken)
    box = s.wait_message(OPEN_FAILED)
    s.keys(box, "Return")
    s.wait_gone(box)
    s.quit_by_menu()
    lines = s.log().splitlines()
    expect(len(lines) == 2, "printed %r" % lines)
    expect(re.fullmatch(r"vexa: cannot play: no sound server \(Connection refused\) "
                        r"and no ALSA device \(.+\)", lines[0]),
           "the line on a failed play: %r" % lines[0])
    expect(re.fullmatch(r"vexa: cannot open %s: no decodable MPEG audio \(.+\)"
                        % re.escape(broken), lines[1]),
           "the line on a refused file: %r" % lines[1])


class PrivatePulse:
    """A sound server of this run alone, of the kind VEXA_SOUND_SERVER names,
    with the same null sink as the shared one, so that a scenario may take it
    away and bring it back at the same address. tests/common/
    pulse_supervisor.sh starts and ends it."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="vexa-e2e-pulse.")
        self.env = {"PULSE_SERVER": "unix:" + os.path.join(self.dir, "pulse", "native")}
        sink = os.environ.get("VEXA_PULSE_SINK", "vexa_null")
        self.proc = subprocess.Popen(
            ["bash", os.path.join(SOURCE_DIR, "tests", "common", "pulse_supervisor.sh"),
             self.dir, sink],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def _ask(self, command, answer):
        self.proc.stdin.write(command + "\n")
        self.proc.stdin.flush()
        got = self.proc.stdout.readline().strip()
        if got != answer:
            raise Failure("the private sound server answered %r to %r" % (got, command))

    def start(self):
        self._ask("start", "ready")

    def kill(self):
        self._ask("kill", "gone")

    def close(self):
        if self.proc.poll() is None:
            self.proc.stdin.close()  # the supervisor ends its server and itself
            self.proc.wait(30)
        shutil.rmtree(self.dir, ignore_errors=True)


PRIVATE_PULSE = None


def cpu_seconds(pid):
    """User and system time of a process, from /proc."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def scenario_server_loss(s, fixtures, work):
    """The sound server dies while a track plays: the player neither hangs nor
    spins, returns to the stopped state, and plays again once a server is
    back at the same address."""
    track = os.path.join(fixtures, "long.mp3")
    s.open_file(track)
    s.wait_caption(track)
    s.wait_sound()
    PRIVATE_PULSE.kill()
    # The progress tick finds the player stopped: the display goes back to
    # the stopped player's position and stays there.
    wait_until(lambda: s.time_display() == "00:00/01:05", 15,
               "the time display of a stopped player (it reads %r)" % s.time_display())
    before = cpu_seconds(s.proc.pid)
    time.sleep(2)
    used = cpu_seconds(s.proc.pid) - before
    expect(used < 0.5, "vexa used %.2f s of CPU in 2 s without a sound server" % used)
    # Still answering: the About box opens and closes.
    s.menu_keys("alt+h", "a")
    about = s.wait_window("^バージョン情報$")
    s.keys(about, "Escape")
    s.wait_gone(about)
    PRIVATE_PULSE.start()
    s.click_button(0)
    s.wait_sound()
    s.wait_caption(track)
    s.quit_by_menu()


SCENARIOS = {name[len("scenario_"):]: fn for name, fn in globals().items()
             if name.startswith("scenario_")}


def run_scenario(vexa, fixtures, name):
    fixtures = os.path.abspath(fixtures)
    if name == "no_output":
        # A server address where nothing listens, and an ALSA configuration
        # whose only device is a card that does not exist.
        nothing = tempfile.mkdtemp(prefix="vexa-e2e-nothing.")
        atexit.register(shutil.rmtree, nothing, True)
        os.environ["PULSE_SERVER"] = "unix:" + os.path.join(nothing, "native")
        os.environ["ALSA_CONFIG_PATH"] = os.path.join(nothing, "asound.conf")
        with open(os.environ["ALSA_CONFIG_PATH"], "w") as f:
            f.write("pcm.!default { type hw card 31 }\n")
    if name == "server_loss":
        # This scenario kills its sound server: it gets one of its own, and
        # the program and the recordings use that one.
        global PRIVATE_PULSE
        PRIVATE_PULSE = PrivatePulse()
        PRIVATE_PULSE.start()
        os.environ["PULSE_SERVER"] = PRIVATE_PULSE.env["PULSE_SERVER"]
    try:
        run_in_session(vexa, fixtures, name)
    finally:
        if PRIVATE_PULSE:
            PRIVATE_PULSE.close()


def run_in_session(vexa, fixtures, name):
    with Session(os.path.abspath(vexa), name) as s:
        work = os.path.join(s.tmp, "work")
        os.makedirs(work)
        try:
            SCENARIOS[name](s, fixtures, work)
        except Failure:
            print("windows: %r" % s.windows() if s.alive() else "vexa is not running",
                  file=sys.stderr)
            raise


def main(argv):
    return run_main(argv, "vexa_e2e.py VEXA FIXTURES_DIR {%s}" % "|".join(SCENARIOS),
                    run_scenario, 4, SCENARIOS)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
