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
import select
import shutil
import signal
import subprocess
import tempfile
import time

RATE = 44100
CHANNELS = 2
MONITOR = os.environ.get("VEXA_PULSE_SINK", "vexa_null") + ".monitor"

# The main window's client area is 6105 x 720 twips, 15 twips to a pixel.
CLIENT_HEIGHT = 48
BUTTON_CENTRE_Y = 24 + 10  # buttons: top 360 twips, 315 high
SEEK_CENTRE_Y = 4 + 8  # seek bar: top 60 twips, 255 high


class Failure(Exception):
    pass


def wait_until(condition, timeout, what, interval=0.05):
    """Polls condition() until it returns something true; returns that."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure("timed out after %.1f s waiting for %s" % (timeout, what))
        time.sleep(interval)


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


class Session:
    """One run of vexa on its own display, in its own temporary home."""

    def __init__(self, vexa, name):
        self.vexa = vexa
        self.name = name
        self.tmp = tempfile.mkdtemp(prefix="vexa-e2e-%s." % name)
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
        read_fd, write_fd = os.pipe()
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x1024x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL,
            stderr=open(os.path.join(self.tmp, "xvfb.log"), "wb"))
        self.procs.append(xvfb)
        os.close(write_fd)
        text = b""
        deadline = time.monotonic() + 15
        while not text.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or xvfb.poll() is not None:
                os.close(read_fd)
                raise Failure("Xvfb did not report its display")
            ready, _, _ = select.select([read_fd], [], [], left)
            if ready:
                chunk = os.read(read_fd, 64)
                if not chunk:
                    break
                text += chunk
        os.close(read_fd)
        self.display = ":" + text.decode().strip()

        home = os.path.join(self.tmp, "home")
        runtime = os.path.join(self.tmp, "run")
        os.makedirs(home)
        os.makedirs(runtime, mode=0o700)
        env = dict(os.environ)
        for k in ("QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "XAUTHORITY", "SESSION_MANAGER"):
            env.pop(k, None)
        env.update({
            "DISPLAY": self.display,
            "HOME": home,
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_RUNTIME_DIR": runtime,
            "LC_ALL": "C.UTF-8",
            "QT_QPA_PLATFORM": "xcb",
        })
        # libxkbcommon-x11 hands strndup() atom names that are not
        # NUL-terminated (within the length it passes); AddressSanitizer's
        # strict string checks flag that inside Qt's X connection.
        if env.get("ASAN_OPTIONS"):
            env["ASAN_OPTIONS"] += ":strict_string_checks=0"
        if env.get("TSAN_OPTIONS"):
            env["TSAN_OPTIONS"] = self._tsan_options(env["TSAN_OPTIONS"])
        self.env = env
        wait_until(lambda: self._run(["xdotool", "getmouselocation"], check=False)[0] == 0,
                   10, "the X display to answer")

    def _tsan_options(self, options):
        """The given options with two more suppressions: Qt's X event queue
        hands events from its reader thread to the main thread through
        libxcb and libQt6XcbQpa, which are not instrumented, so the hand-over
        shows as a race between malloc and free."""
        parts = options.split(":")
        lines = []
        for i, part in enumerate(parts):
            if part.startswith("suppressions="):
                with open(part[len("suppressions="):]) as f:
                    lines = f.read().splitlines()
                parts[i] = None
        lines += ["race:libQt6XcbQpa.so", "race:libxcb.so"]
        path = os.path.join(self.tmp, "tsan.supp")
        with open(path, "w") as f:
            f.write("\n".join(lines) + "\n")
        return ":".join([p for p in parts if p is not None] + ["suppressions=" + path])

    def _start_vexa(self):
        self.log_path = os.path.join(self.tmp, "vexa.log")
        self.proc = subprocess.Popen([self.vexa], env=self.env, cwd=self.tmp,
                                     stdin=subprocess.DEVNULL,
                                     stdout=open(self.log_path, "wb"),
                                     stderr=subprocess.STDOUT)
        self.procs.append(self.proc)
        self.main = wait_until(lambda: self.find_window("^Vexa$"), 30,
                               "the main window titled Vexa")

    def screenshot(self, path):
        self._run(["import", "-window", "root", path], check=False, timeout=30)

    def close(self, failed=False):
        shots = os.environ.get("VEXA_E2E_SHOTS")
        if failed and shots and self.display and self.procs:
            os.makedirs(shots, exist_ok=True)
            self.screenshot(os.path.join(shots, self.name + ".png"))
        # vexa first, the display last; each is asked to end, then killed.
        for p in reversed(self.procs):
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        self.procs = []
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
        x = (60 + 600 * index) // 15 + 18
        self.click(self.main, x, self.client_top() + BUTTON_CENTRE_Y)

    def seek_bar_drag(self, from_fraction, to_fraction):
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

    def pixels(self, wid):
        """The window's picture as (width, height, RGB bytes)."""
        _, _, w, h = self.geometry(wid)
        r = subprocess.run(["import", "-window", str(wid), "-depth", "8", "rgb:-"],
                           env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                           timeout=30)
        if len(r.stdout) != w * h * 3:
            raise Failure("could not capture window %d" % wid)
        return w, h, r.stdout

    def list_rows(self, wid):
        """Where the rows of a list window are: (top of row 1, row height).
        Read from its picture: the header ends in a dark line across the
        list; each unselected row's text is a band of dark pixels on white,
        so the distance between two bands' starts is the row height, and so is
        the height of the selected row's highlight."""
        w, h, rgb = self.pixels(wid)
        span = range(4, min(w - 4, 300))

        def row(y):
            return [rgb[(y * w + x) * 3:(y * w + x) * 3 + 3] for x in span]

        def ground(y):  # left of the text, inside the list's frame
            return rgb[(y * w + 2) * 3:(y * w + 2) * 3 + 3]

        header = next((y for y in range(1, min(h, 80))
                       if all(sum(p) < 600 for p in row(y))), None)
        if header is None:
            raise Failure("no list header in window %d" % wid)
        starts, inked = [], True
        highlight, lit = [], False
        for y in range(header + 1, min(h, header + 200)):
            pixels = row(y)
            white_ground = all(c >= 250 for c in ground(y))
            ink = white_ground and any(sum(p) < 600 for p in pixels)
            if ink and not inked:
                starts.append(y)
            inked = ink or not white_ground
            if not white_ground and not lit:
                highlight.append([y, y])
            if not white_ground:
                highlight[-1][1] = y
            lit = not white_ground
        steps = [b - a for a, b in zip(starts, starts[1:])]
        # The selected row's highlight spans exactly one row.
        steps += [b - a + 1 for a, b in highlight]
        if not steps:
            raise Failure("could not find the rows of window %d" % wid)
        return header + 1, min(steps)

    def double_click_row(self, wid, index):
        top, height = self.list_rows(wid)
        self.click(wid, 60, top + height * (index - 1) + height // 2, double=True)

    # --- dialogs ------------------------------------------------------------

    def choose_in_file_dialog(self, title, path, timeout=15):
        """Types a path into Qt's file dialog (its name field has the focus
        when it opens) and presses Enter; waits for the dialog to close."""
        dialog = self.wait_window(title, timeout)
        # The name field takes keys only once the dialog has the X focus.
        self.focus(dialog)
        self.xdo("key", "--clearmodifiers", "ctrl+a", "BackSpace")
        self.type_into(dialog, path)
        self.xdo("key", "--clearmodifiers", "Return")
        self.wait_gone(dialog, timeout)

    def cancel_dialog(self, title, timeout=15):
        dialog = self.wait_window(title, timeout)
        self.keys(dialog, "Escape")
        self.wait_gone(dialog, timeout)

    def open_file(self, path):
        self.menu_keys("ctrl+o")
        self.choose_in_file_dialog("^開く$", path)

    def open_folder(self, path):
        self.menu_keys("ctrl+f")
        self.choose_in_file_dialog("^フォルダの参照$", path.rstrip("/") + "/")

    # --- sound ----------------------------------------------------------------

    def record(self, seconds):
        """Records the null sink's monitor; returns the left channel."""
        out = os.path.join(self.tmp, "rec.raw")
        with open(out, "wb") as f:
            p = subprocess.Popen(["parec", "-d", MONITOR, "--format=s16le",
                                  "--rate=%d" % RATE, "--channels=%d" % CHANNELS,
                                  "--raw", "--latency-msec=20"],
                                 env=self.env, stdout=f, stderr=subprocess.DEVNULL)
            self.procs.append(p)
            time.sleep(seconds)
            p.terminate()
            p.wait(5)
            self.procs.remove(p)
        data = array.array("h")
        with open(out, "rb") as f:
            raw = f.read()
        data.frombytes(raw[:len(raw) - len(raw) % (2 * CHANNELS)])
        # Skip the first 50 ms: the stream's start may carry older audio.
        return data[0::CHANNELS][RATE // 20:]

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

    def wait_silence(self, timeout=10, threshold=0.002, seconds=0.3):
        def silent():
            self.check_alive()
            return rms(self.record(seconds)) < threshold

        wait_until(silent, timeout, "silence on the null sink", interval=0)
