"""Drives the built vexa executable as a user would: a private X display
(Xvfb), keyboard and mouse through xdotool, sound recorded from the PulseAudio
null sink's monitor, files checked on disk.

Every wait polls a condition with a deadline; every process started here is
ended when the session closes, whatever happened.
"""

import array
import re
import math
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from xsession import (Failure, close_window, end_process, private_env,  # noqa: F401
                      start_session_bus, start_x, wait_until)

RATE = 44100
CHANNELS = 2
MONITOR = os.environ.get("VEXA_PULSE_SINK", "vexa_null") + ".monitor"

# The main window's client area is 6105 x 720 twips, 15 twips to a pixel.
CLIENT_HEIGHT = 48
BUTTON_CENTRE_Y = 24 + 10  # buttons: top 360 twips, 315 high
SEEK_CENTRE_Y = 4 + 8  # seek bar: top 60 twips, 255 high
ATSPI_STATE_SELECTED = 23
# What a screen reader reads before the time display's text.
TIME_DISPLAY_NAME = "再生時間 "
# The program's message when a file does not open.
OPEN_FAILED = "ファイルを開くのに失敗しました"


SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def run_main(argv, usage, body, count, scenarios=None, name=None):
    """The main() of an end-to-end script. argv must hold count words, the
    last one a name in scenarios when that is given; else usage is printed
    and the status is 2. Without a sound server the script runs again
    beside a private one (scripts/with-pulse.sh). Then body(*argv[1:]) runs:
    a Failure is printed as "FAIL name: ..." and raised, success as
    "ok name (seconds)" with status 0. name: argv's last word unless given."""
    if len(argv) != count or (scenarios is not None and argv[-1] not in scenarios):
        print("usage: " + usage, file=sys.stderr)
        return 2
    if "PULSE_SERVER" not in os.environ:
        script = os.path.join(SOURCE_DIR, "scripts", "with-pulse.sh")
        os.execv(script, [script, sys.executable] + argv)
    name = name or argv[-1]
    started = time.monotonic()
    try:
        body(*argv[1:])
    except Failure as e:
        print("FAIL %s: %s" % (name, e), file=sys.stderr)
        raise
    print("ok %s (%.1f s)" % (name, time.monotonic() - started))
    return 0


def expect(condition, message):
    if not condition:
        raise Failure(message)


def button_centre(index, window_height):
    """Where Command1(0..4) (play, pause, stop, previous, next; 5 is
    Command2) is clicked in a main window of that height: x, y in it."""
    return (60 + 600 * index) // 15 + 18, window_height - CLIENT_HEIGHT + BUTTON_CENTRE_Y


def rms(samples):
    if not samples:
        return 0.0
    return math.sqrt(sum(s * s for s in samples) / len(samples)) / 32768.0


def frequency(samples):
    """The dominant pitch of a mono tone, from its rising zero crossings."""
    crossings = [i for i in range(1, len(samples)) if samples[i - 1] < 0 <= samples[i]]
    if len(crossings) < 3:
        return 0.0
    return (len(crossings) - 1) * RATE / (crossings[-1] - crossings[0])


# The player on the session bus, through playerctl (MPRIS2).
def playerctl(s, *args, check=True):
    code, out = s._run(["playerctl", "-p", "vexa"] + list(args), check=check)
    return out.strip()


def wait_status(s, status, timeout=10):
    wait_until(lambda: playerctl(s, "status", check=False) == status, timeout,
               "PlaybackStatus %s (it is %r)" % (status, playerctl(s, "status", check=False)))


class Session:
    """One run of vexa on its own display, in its own temporary home."""

    def __init__(self, vexa, name, args=(), cwd=None):
        self.vexa = vexa
        self.name = name
        self.args = list(args)
        self.tmp = tempfile.mkdtemp(prefix="vexa-e2e-%s." % name)
        self.cwd = cwd or self.tmp  # where the program starts, for relative arguments
        self.procs = []
        self.main = None
        self.env = None
        self.display = None

    # --- life cycle -----------------------------------------------------

    def __enter__(self):
        try:
            self._start_x()
            self._start_vexa()
        except BaseException:
            self.close(failed=True)
            raise
        return self

    def __exit__(self, kind, value, tb):
        self.close(failed=kind is not None)
        return False

    def _start_x(self):
        self.display = start_x(self.procs, os.path.join(self.tmp, "xvfb.log"))
        env = private_env(self.display, self.tmp)
        # libxkbcommon-x11 hands strndup() atom names that are not
        # NUL-terminated (within the length it passes); AddressSanitizer's
        # strict string checks flag that inside Qt's X connection.
        if env.get("ASAN_OPTIONS"):
            env["ASAN_OPTIONS"] += ":strict_string_checks=0"
        if env.get("TSAN_OPTIONS"):
            env["TSAN_OPTIONS"] = self._tsan_options(env["TSAN_OPTIONS"])
            # Qt's own event dispatcher instead of GLib's: GLib wakes its
            # loops through an eventfd guarded by its own, uninstrumented
            # locks, which ThreadSanitizer reports as a race with every
            # thread that runs an event loop (the D-Bus thread here).
            env["QT_NO_GLIB"] = "1"
        self.env = env

    def _tsan_options(self, options):
        """The given options with more suppressions for libraries that are
        not instrumented: Qt's X event queue hands events from its reader
        thread to the main thread inside libxcb and libQt6XcbQpa, and the
        accessibility bridge's D-Bus thread shares its connection inside
        libdbus-1 and libQt6DBus; their locking is invisible, so the
        hand-overs show as races."""
        parts = options.split(":")
        lines = []
        for i, part in enumerate(parts):
            if part.startswith("suppressions="):
                with open(part[len("suppressions="):]) as f:
                    lines = f.read().splitlines()
                parts[i] = None
        lines += ["race:libQt6XcbQpa.so", "race:libxcb.so", "race:libdbus-1.so",
                  "race:libQt6DBus.so", "deadlock:libdbus-1.so", "deadlock:libQt6DBus.so"]
        path = os.path.join(self.tmp, "tsan.supp")
        with open(path, "w") as f:
            f.write("\n".join(lines) + "\n")
        return ":".join([p for p in parts if p is not None] + ["suppressions=" + path])

    def _start_accessibility(self):
        """A private session bus and the accessibility bus behind it, so that
        the program's texts (message boxes, the time display, list rows) can
        be read the way a screen reader reads them."""
        self.env["DBUS_SESSION_BUS_ADDRESS"] = start_session_bus(self.procs, self.env)
        self.env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        out = self._run(["gdbus", "call", "--session", "--dest", "org.a11y.Bus",
                         "--object-path", "/org/a11y/bus",
                         "--method", "org.a11y.Bus.GetAddress"])[1]
        self.a11y = re.search(r"'([^']*)'", out).group(1)
        # The bus launcher and the registry are started by the buses, not by
        # us: note their processes so that close() ends them too.
        self.helper_pids = [self._bus_pid(["--session"], "org.a11y.Bus")]

    def _bus_pid(self, bus, name):
        out = self._run(["gdbus", "call"] + bus + [
            "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
            "--method", "org.freedesktop.DBus.GetConnectionUnixProcessID", name],
            check=False)[1]
        found = re.search(r"uint32 (\d+)", out)
        return int(found.group(1)) if found else None

    def _start_vexa(self):
        self._start_accessibility()
        self._launch()
        self.helper_pids.append(self._bus_pid(["--address", self.a11y],
                                              "org.a11y.atspi.Registry"))

    def _launch(self):
        self.log_path = os.path.join(self.tmp, "vexa.log")
        self.proc = subprocess.Popen([self.vexa] + self.args, env=self.env, cwd=self.cwd,
                                     stdin=subprocess.DEVNULL,
                                     stdout=open(self.log_path, "wb"),
                                     stderr=subprocess.STDOUT)
        self.procs.append(self.proc)
        # Given files, the caption may already be a track's path.
        self.main = wait_until(lambda: self.find_window("^Vexa$" if not self.args else "^(Vexa|/.*)$"),
                               30, "the main window titled Vexa")
        self.app = wait_until(self._a11y_app, 15, "the program on the accessibility bus")

    def start_again(self, args=()):
        """Once the program has ended: starts it anew on the same display and
        buses, with a fresh log."""
        if self.alive():
            raise Failure("vexa is still running")
        self.procs.remove(self.proc)
        self.args = list(args)
        self._launch()

    def log(self):
        """What the program has printed on standard output and error."""
        with open(self.log_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def screenshot(self, path):
        self._run(["import", "-window", "root", path], check=False, timeout=30)

    def close(self, failed=False):
        # A failed run leaves a picture of its screen behind, in the folder
        # the test ran in unless VEXA_E2E_SHOTS names another.
        shots = os.environ.get("VEXA_E2E_SHOTS", os.getcwd())
        if failed and self.display and self.procs and shutil.which("import"):
            os.makedirs(shots, exist_ok=True)
            self.screenshot(os.path.join(shots, "e2e-%s.png" % self.name))
        # vexa first, the display last; each is asked to end, then killed.
        for p in reversed(self.procs):
            end_process(p)
        self.procs = []
        for pid in getattr(self, "helper_pids", []):
            if pid:
                try:
                    os.kill(pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
        if failed and os.path.exists(os.path.join(self.tmp, "vexa.log")):
            with open(os.path.join(self.tmp, "vexa.log"), "rb") as f:
                log = f.read().decode("utf-8", "replace")
            if log.strip():
                print("--- vexa output ---\n" + log[-4000:])
        shutil.rmtree(self.tmp, ignore_errors=True)

    def quit_by_menu(self):
        """File > Quit with the keyboard; the program must end by itself."""
        self.menu_keys("alt+f", "x")
        try:
            code = self.proc.wait(20)
        except subprocess.TimeoutExpired:
            raise Failure("vexa did not end after 終了(&X)")
        if code != 0:
            raise Failure("vexa ended with status %d" % code)

    def close_main(self):
        """The main window's close button, as a window manager sends it."""
        close_window(self.display, self.main)

    # --- X ----------------------------------------------------------------

    def _run(self, argv, check=True, timeout=15):
        r = subprocess.run(argv, env=self.env, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=timeout)
        if check and r.returncode != 0:
            if self.main and self.proc.poll() is not None:
                self.check_alive()
            raise Failure("%s failed: %s" % (" ".join(argv), r.stderr.decode(errors="replace")))
        return r.returncode, r.stdout.decode("utf-8", "replace")

    def xdo(self, *args):
        return self._run(["xdotool"] + [str(a) for a in args])[1]

    def alive(self):
        return self.proc.poll() is None

    def check_alive(self):
        if not self.alive():
            raise Failure("vexa has ended (status %s)" % self.proc.returncode)

    def windows(self):
        """The visible top-level windows, as (id, caption)."""
        self.check_alive()
        code, out = self._run(["xdotool", "search", "--onlyvisible", "--name", ""], check=False)
        found = []
        for line in out.split():
            code, name = self._run(["xdotool", "getwindowname", line], check=False)
            if code == 0:
                found.append((int(line), name.rstrip("\n")))
        return found

    def find_window(self, pattern):
        for wid, name in self.windows():
            if re.search(pattern, name):
                return wid
        return None

    def wait_window(self, pattern, timeout=15):
        return wait_until(lambda: self.find_window(pattern), timeout,
                          "a window titled /%s/ (have %r)" % (pattern, self.windows()))

    def wait_gone(self, wid, timeout=15):
        wait_until(lambda: wid not in [w for w, _ in self.windows()], timeout,
                   "window %d to close" % wid)

    def caption(self, wid=None):
        return self._run(["xdotool", "getwindowname", str(wid or self.main)])[1].rstrip("\n")

    def wait_caption(self, text, timeout=15):
        wait_until(lambda: self.caption() == text, timeout,
                   "the main window's caption %r (it is %r)" % (text, self.caption()))

    def geometry(self, wid):
        out = self.xdo("getwindowgeometry", "--shell", wid)
        values = dict(line.split("=", 1) for line in out.split())
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def focus(self, wid):
        self.xdo("windowfocus", "--sync", wid)

    def keys(self, wid, *keys):
        self.focus(wid)
        self.xdo("key", "--clearmodifiers", *keys)

    def menu_keys(self, *keys):
        self.keys(self.main, *keys)

    def type_into(self, wid, text):
        self.focus(wid)
        self.xdo("type", "--delay", 2, text)

    def click(self, wid, x, y, button=1, double=False):
        self.focus(wid)
        args = ["mousemove", "--window", wid, x, y, "click"]
        if double:
            args += ["--repeat", 2, "--delay", 80]
        self.xdo(*(args + [button]))

    def client_top(self):
        """Top of the main window's client area: below the menu bar."""
        _, _, _, h = self.geometry(self.main)
        return h - CLIENT_HEIGHT

    def click_button(self, index):
        """Command1(0..4) are play, pause, stop, previous, next; 5 is Command2."""
        _, _, _, h = self.geometry(self.main)
        self.click(self.main, *button_centre(index, h))

    def seek_bar_drag(self, from_fraction, to_fraction):
        """Drags the seek bar from one place to another, as fractions of its
        range; from_fraction None takes the thumb where the time display says
        it is (the thumb moves on while the test listens)."""
        if from_fraction is None:
            elapsed, total = (int(m) * 60 + int(s) for m, s in
                              (t.split(":") for t in self.time_display().split("/")))
            from_fraction = elapsed / total if total else 0.0
        _, _, w, _ = self.geometry(self.main)
        y = self.client_top() + SEEK_CENTRE_Y
        self.focus(self.main)
        x0 = int(8 + from_fraction * (w - 16))
        x1 = int(8 + to_fraction * (w - 16))
        self.xdo("mousemove", "--window", self.main, x0, y, "mousedown", 1)
        for step in range(1, 6):
            self.xdo("mousemove", "--window", self.main, x0 + (x1 - x0) * step // 5, y)
            time.sleep(0.03)
        self.xdo("mouseup", 1)

    # --- accessibility ------------------------------------------------------

    def _a11y_call(self, node, interface_method, *args):
        dest, path = node
        return self._run(["gdbus", "call", "--address", self.a11y, "--dest", dest,
                          "--object-path", path, "--method", interface_method] + list(args),
                         check=False)[1]

    def _a11y_children(self, node):
        out = self._a11y_call(node, "org.a11y.atspi.Accessible.GetChildren")
        return re.findall(r"\('([^']*)', (?:objectpath )?'([^']*)'\)", out)

    def a11y_name(self, node):
        out = self._a11y_call(node, "org.freedesktop.DBus.Properties.Get",
                              "org.a11y.atspi.Accessible", "Name")
        found = re.search(r"<'(.*)'>", out)
        return found.group(1) if found else ""

    def a11y_description(self, node):
        out = self._a11y_call(node, "org.freedesktop.DBus.Properties.Get",
                              "org.a11y.atspi.Accessible", "Description")
        found = re.search(r"<'(.*)'>", out)
        return found.group(1) if found else ""

    def a11y_role(self, node):
        out = self._a11y_call(node, "org.a11y.atspi.Accessible.GetRoleName")
        found = re.search(r"'(.*)'", out)
        return found.group(1) if found else ""

    def _a11y_app(self):
        registry = ("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root")
        for node in self._a11y_children(registry):
            if self.a11y_name(node) == "Vexa":
                return node
        return None

    def a11y_windows(self):
        """The program's top-level windows: (node, role, name)."""
        return [(n, self.a11y_role(n), self.a11y_name(n)) for n in self._a11y_children(self.app)]

    def message_texts(self):
        """The texts of the message boxes on screen, as a screen reader
        reads them: the non-empty labels of each alert window."""
        texts = []
        for node, role, _ in self.a11y_windows():
            if "alert" in role:
                for child in self._a11y_children(node):
                    if self.a11y_role(child) == "label" and self.a11y_name(child):
                        texts.append(self.a11y_name(child))
        return texts

    def wait_message(self, text, timeout=15):
        """Waits for the message box with text; returns its X window."""
        wait_until(lambda: text in self.message_texts(), timeout,
                   "the message %r (messages: %r)" % (text, self.message_texts()))
        return wait_until(lambda: next((w for w, name in self.windows()
                                        if name == "Vexa" and w != self.main), None),
                          timeout, "the message box's window")

    def time_display(self):
        """The text of the menu bar's time display, which a screen reader
        reads as "再生時間" and the text."""
        for node, role, _ in self.a11y_windows():
            if role != "frame":
                continue
            for child in self._a11y_children(node):
                if self.a11y_role(child) == "menu bar":
                    for item in self._a11y_children(child):
                        name = self.a11y_name(item)
                        if name.startswith(TIME_DISPLAY_NAME):
                            return name[len(TIME_DISPLAY_NAME):]
        raise Failure("no time display on the accessibility bus")

    def list_rows(self, title):
        """The rows of the list window with that caption, as a screen reader
        sees them: (text, selected, top of the row in the window). A row is
        read as its file's name, with the row's text, the full path, as its
        description."""
        for node, _, name in self.a11y_windows():
            if name != title:
                continue
            rows = []
            for view in self._a11y_children(node):
                for item in self._a11y_children(view):
                    if self.a11y_role(item) != "tree item":
                        continue
                    states = re.search(r"uint32 (\d+)",
                                       self._a11y_call(item, "org.a11y.atspi.Accessible.GetState"))
                    extents = re.search(r"\((-?\d+), (-?\d+),", self._a11y_call(
                        item, "org.a11y.atspi.Component.GetExtents", "1"))
                    selected = bool(states and int(states.group(1)) & (1 << ATSPI_STATE_SELECTED))
                    rows.append((self.a11y_description(item), selected,
                                 int(extents.group(2))))
            return rows
        raise Failure("no window %r on the accessibility bus" % title)

    def double_click_row(self, wid, title, index):
        top = self.list_rows(title)[index - 1][2]
        self.click(wid, 60, top + 5, double=True)

    # --- dialogs ------------------------------------------------------------

    def _name_field(self, title):
        """The file name field of the dialog with that caption: its one
        editable text near the top of the dialog (the file list, buttons and
        combo boxes are not searched)."""
        skip = {"tree", "list", "combo box", "push button", "table"}
        level = [n for n, _, name in self.a11y_windows() if name == title]
        for _ in range(3):
            below = []
            for node in level:
                for child in self._a11y_children(node):
                    role = self.a11y_role(child)
                    if role == "text":
                        return child
                    if role not in skip:
                        below.append(child)
            level = below
        return None

    def _field_text(self, field):
        out = self._a11y_call(field, "org.a11y.atspi.Text.GetText", "0", "100000")
        found = re.search(r"\('(.*)',\)", out)
        # gdbus prints the text as it is, with ' and \ escaped.
        return re.sub(r"\\(.)", r"\1", found.group(1)) if found else None

    def choose_in_file_dialog(self, title, path, timeout=15):
        """Puts a path into the name field of Qt's file dialog, as a user's
        paste would, and presses Enter; waits for the dialog to close.
        (Typing it key by key races the dialog's completer on a busy
        machine: a completion can replace the text half-way.)"""
        dialog = self.wait_window("^%s$" % title, timeout)
        field = wait_until(lambda: self._name_field(title), timeout,
                           "the name field of the dialog %s" % title)
        literal = "'%s'" % path.replace("\\", "\\\\").replace("'", "\\'")
        wait_until(lambda: self._a11y_call(field, "org.a11y.atspi.EditableText.SetTextContents",
                                           literal) and self._field_text(field) == path,
                   timeout, "the dialog's name field to hold %r" % path)
        self.keys(dialog, "Return")
        self.wait_gone(dialog, timeout)

    def cancel_dialog(self, title, timeout=15):
        dialog = self.wait_window("^%s$" % title, timeout)
        self.keys(dialog, "Escape")
        self.wait_gone(dialog, timeout)

    def open_file(self, path):
        self.menu_keys("ctrl+o")
        self.choose_in_file_dialog("開く", path)

    def open_folder(self, path):
        self.menu_keys("ctrl+f")
        self.choose_in_file_dialog("フォルダの参照", path)

    # --- sound ----------------------------------------------------------------

    def record(self, seconds, attempts=3):
        """Records the given time of the null sink's monitor, counted in
        samples received (a busy machine may start parec late); returns the
        left channel. A parec that receives nothing for a while is started
        again: on a loaded machine its stream has been seen to stall."""
        for attempt in range(attempts):
            samples = self._record_once(seconds, 5 + seconds)
            if samples is not None:
                return samples
            self.check_alive()
        raise Failure("parec recorded nothing in %d attempts" % attempts)

    def _record_once(self, seconds, timeout):
        out = os.path.join(self.tmp, "rec.raw")
        skip = RATE // 20  # the stream's first 50 ms may carry older audio
        want = (skip + int(seconds * RATE)) * CHANNELS * 2
        with open(out, "wb") as f:
            p = subprocess.Popen(["parec", "-d", MONITOR, "--format=s16le",
                                  "--rate=%d" % RATE, "--channels=%d" % CHANNELS,
                                  "--raw", "--latency-msec=20"],
                                 env=self.env, stdout=f, stderr=subprocess.DEVNULL)
            self.procs.append(p)
            try:
                wait_until(lambda: os.path.getsize(out) >= want or p.poll() is not None,
                           timeout, "parec to record %.1f s" % seconds, interval=0.02)
            except Failure:
                pass
            finally:
                p.terminate()
                p.wait(5)
                self.procs.remove(p)
        with open(out, "rb") as f:
            raw = f.read(want)
        if len(raw) < want:
            return None
        data = array.array("h")
        data.frombytes(raw)
        return data[0::CHANNELS][skip:]

    def wait_sound(self, timeout=10, threshold=0.05, seconds=0.3):
        """Waits until the sink carries a tone; returns the recorded samples."""
        found = []

        def sounding():
            s = self.record(seconds)
            if rms(s) > threshold:
                found.append(s)
                return True
            self.check_alive()
            return False

        wait_until(sounding, timeout, "sound on the null sink", interval=0)
        return found[-1]

    def wait_pitch(self, hz, what, timeout=10, tolerance=0.04):
        """Waits until the sink carries a tone of about hz: the first
        recording after a change of track may still hold the old one."""
        heard = []

        def matches():
            heard.append(frequency(self.wait_sound()))
            return abs(heard[-1] - hz) <= hz * tolerance

        try:
            wait_until(matches, timeout, "a tone of %d Hz" % hz, interval=0)
        except Failure:
            raise Failure("%s: heard %s Hz, expected %d Hz"
                          % (what, ", ".join("%.0f" % f for f in heard[-5:]), hz))

    def wait_silence(self, timeout=10, threshold=0.002, seconds=0.3):
        def silent():
            self.check_alive()
            return rms(self.record(seconds)) < threshold

        wait_until(silent, timeout, "silence on the null sink", interval=0)
