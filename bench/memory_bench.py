#!/usr/bin/env python3
"""Peak memory while playing, on the path a user takes:

    memory_bench.py BUILD_DIR

A 10-minute 128 kbit/s MP3 is made for the run (sox and lame) in the music
folder of a private home. The real vexa is started on a private X display
with a session bus of its own (as a desktop has one), the open dialog is
called up with Ctrl+O, the track's name is typed into its name field (the
dialog opens in the music folder) and Enter pressed, as a user does; once
the track's stream is on the sink, 20 s of playing, then the process's peak
resident memory (VmHWM, all threads) and its CPU over those 20 s. Beside it,
in the same run: bench/barewindow, which is Qt 6 with the same menu bar
opening the same dialog the same way (the floor: what Qt and the dialog cost
by themselves), and Audacious playing the same track (given on its command
line, started once before so that its plugin registry is made, as on a
user's machine: its first start scans every plugin and peaks some 30 MiB
higher). Then both programs without the dialog: vexa given the track on its
command line and playing 20 s, the bare window shown. Each peak is split by
mapping (/proc/PID/smaps at the end; the dialog's X shared memory is gone by
then). All of it with the session bus and again without one. Run it beside
the sound server of scripts/with-pulse.sh or scripts/with-pipewire.sh;
needs Xvfb, xdotool, dbus-daemon, sox and lame, and Audacious for the peer.
"""

import collections
import os
import shutil
import subprocess
import sys
import tempfile
import time

# The X display, the session bus and the main window's layout as the
# end-to-end tests have them.
sys.dont_write_bytecode = True  # leave no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from harness import button_centre  # noqa: E402
from xsession import (Failure, end_process, private_env, start_session_bus,  # noqa: E402
                      start_x, wait_until)

PLAY_SECONDS = 20
TRACK_SECONDS = 600
TRACK_NAME = "ten-minutes.mp3"


def status_kb(pid, key):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return -1


# What each mapping is, for the split of a peak: the first group with a
# pattern in the mapping's file name (its last part) takes it; "/"-patterns
# are looked for in the whole path.
MAPPING_GROUPS = (
    ("Qt's libraries and plugins", ("libQt6", "/plugins/")),
    ("fonts (the mapped font files)", (".ttf", ".ttc", ".otf")),
    ("sound libraries: libpulse and what it links, libout123, the module, the pool",
     ("libpulse", "libsndfile", "libvorbis", "libFLAC", "libmp3lame", "libopus", "libogg",
      "libasyncns", "libout123", "vexa-sound.so", "pulse-shm", "memfd:pulseaudio")),
    ("the program and libmpg123", ("vexa", "barewindow", "audacious", "libmpg123")),
    ("malloc's heap and anonymous memory (stacks, large blocks)",
     ("[heap]", "[anon]", "[stack]")),
    ("X shared memory (pictures of windows)", ("memfd:", "SYSV")),
    ("caches (fontconfig, MIME, icons), locale, translations",
     (".cache-", "mime.cache", "icon-theme.cache", "/locale/", ".qm")),
)
OTHER_GROUP = "other libraries (libc, libstdc++, X, glib, ICU...)"


def mapping_group(name):
    last = os.path.basename(name.replace(" (deleted)", "")) if name.startswith("/") else name
    for group, patterns in MAPPING_GROUPS:
        for pattern in patterns:
            if (pattern in name) if pattern.startswith("/") else (pattern in last):
                return group
    return OTHER_GROUP


def smaps_split(pid):
    """Resident KiB of pid by MAPPING_GROUPS, from /proc/<pid>/smaps."""
    split = collections.Counter()
    group = OTHER_GROUP
    try:
        with open("/proc/%d/smaps" % pid) as f:
            for line in f:
                fields = line.split()
                if not fields:
                    continue
                if not fields[0].endswith(":"):  # a mapping's header line
                    group = mapping_group(" ".join(fields[5:]) if len(fields) > 5 else "[anon]")
                elif fields[0] == "Rss:":
                    split[group] += int(fields[1])
    except (FileNotFoundError, ProcessLookupError):
        pass
    return split


def thread_cpu_ns(pid):
    """CPU time of each thread of pid so far, ns, by thread id: the
    scheduler's own count (/proc/<pid>/task/<tid>/schedstat), not
    /proc/<pid>/stat's 10 ms clock ticks."""
    times = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, tid)) as f:
                times[tid] = int(f.read().split()[0])
        except (OSError, ValueError, IndexError):
            pass
    return times


class Desktop:
    """Xvfb and a session bus, in a temporary home with a music folder."""

    def __init__(self):
        self.tmp = tempfile.mkdtemp(prefix="vexa-memory-bench.")
        self.procs = []
        try:
            self._start()
        except BaseException:
            self.close()
            raise

    def _start(self):
        display = start_x(self.procs)
        self.env = private_env(display, self.tmp)
        self.music = os.path.join(self.env["HOME"], "Music")
        os.makedirs(self.music)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = start_session_bus(self.procs, self.env)

    def close(self):
        for p in reversed(self.procs):
            end_process(p)
        shutil.rmtree(self.tmp, ignore_errors=True)

    def xdo(self, *args):
        r = subprocess.run(["xdotool"] + [str(a) for a in args], env=self.env,
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=15)
        return r.returncode, r.stdout.decode("utf-8", "replace")

    def xdo_ok(self, *args):
        return self.xdo(*args)[0] == 0

    def window(self, pid, title):
        """A visible window of the process pid with that exact caption."""
        code, out = self.xdo("search", "--onlyvisible", "--name", "")
        for wid in out.split():
            code, name = self.xdo("getwindowname", wid)
            if code == 0 and name.rstrip("\n") == title:
                code, owner = self.xdo("getwindowpid", wid)
                if code != 0 or owner.strip() == str(pid):
                    return wid
        return None

    def start(self, argv, env=None):
        p = subprocess.Popen(argv, env=env or self.env, cwd=self.tmp, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.procs.append(p)
        return p

    def stop(self, p):
        end_process(p)
        self.procs.remove(p)

    def click_button(self, p, index):
        """Clicks the main window's transport button: 0 play, 1 pause, 2 stop
        (the places tests/e2e/harness.py uses)."""
        main = self.window(p.pid, os.path.join(self.music, TRACK_NAME))
        code, out = self.xdo("getwindowgeometry", "--shell", main)
        height = int(dict(line.split("=", 1) for line in out.split())["HEIGHT"])
        x, y = button_centre(index, height)
        self.xdo("windowfocus", "--sync", main)
        self.xdo("mousemove", "--window", main, x, y, "click", 1)

    def choose_through_dialog(self, p, path):
        """Ctrl+O in the window titled Vexa, the file's name typed into the
        dialog's name field (it opens in the music folder, where the file
        is) and Enter; the program then shows the path as its caption.
        Typing races the dialog's completer now and then: tried again."""
        main = wait_until(lambda: self.window(p.pid, "Vexa"), 30, "the window titled Vexa")
        for _ in range(5):
            self.xdo("windowfocus", "--sync", main)
            self.xdo("key", "--clearmodifiers", "ctrl+o")
            dialog = wait_until(lambda: self.window(p.pid, "開く"), 15, "the open dialog")
            self.xdo("windowfocus", "--sync", dialog)
            time.sleep(0.3)
            self.xdo("type", "--delay", 30, os.path.basename(path))
            time.sleep(0.5)
            self.xdo("key", "--clearmodifiers", "Return")
            try:
                wait_until(lambda: self.window(p.pid, path), 10, "the caption %s" % path)
                return
            except Failure:
                d = self.window(p.pid, "開く")
                if d:
                    self.xdo("windowfocus", "--sync", d)
                    self.xdo("key", "--clearmodifiers", "Escape")
                # A message box about a file not found, if any.
                time.sleep(0.5)
                self.xdo("key", "--clearmodifiers", "Return")
        raise Failure("the track could not be chosen through the dialog")

    def make_track(self):
        """The track of the run in the music folder: TRACK_SECONDS of a
        gliding tone, CBR 128 kbit/s; its path."""
        path = os.path.join(self.music, TRACK_NAME)
        sox = subprocess.Popen(["sox", "-V1", "-R", "-n", "-r", "44100", "-c", "2", "-b", "16", "-t", "wav",
                                "-", "synth", str(TRACK_SECONDS), "sine", "330-660", "gain", "-6"],
                               stdout=subprocess.PIPE)
        lame = subprocess.run(["lame", "--quiet", "--noreplaygain", "-b", "128", "-", path],
                              stdin=sox.stdout)
        sox.stdout.close()
        if sox.wait() != 0 or lame.returncode != 0:
            raise Failure("the track could not be made (sox, lame)")
        return path


def thread_switches(pid):
    """Switches of each thread of pid so far, by thread id: (voluntary, involuntary).
    A voluntary switch is the thread going to sleep, so each is followed by one
    wake-up; an involuntary one is the thread being put off the processor while
    it runs (another thread on the same processor was woken), no wake-up."""
    counts = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/status" % (pid, tid)) as f:
                fields = dict(line.split(":", 1) for line in f if ":" in line)
            counts[tid] = (int(fields["voluntary_ctxt_switches"]),
                           int(fields["nonvoluntary_ctxt_switches"]))
        except (FileNotFoundError, ProcessLookupError, KeyError, ValueError):
            pass
    return counts


def wakeups_per_second(pid, seconds=5):
    """Wake-ups (voluntary switches) and preemptions (involuntary ones) of all
    threads of pid per second. Read every 100 ms, so that a thread that ends on
    the way is counted up to its last reading and one that starts is counted
    from its beginning."""
    first = thread_switches(pid)
    last = dict(first)
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        time.sleep(0.1)
        last.update(thread_switches(pid))
    woken = sum(n[0] - first.get(tid, (0, 0))[0] for tid, n in last.items())
    put_off = sum(n[1] - first.get(tid, (0, 0))[1] for tid, n in last.items())
    return woken / seconds, put_off / seconds


def has_stream(env, pid):
    r = subprocess.run(["pactl", "list", "sink-inputs"], env=env, stdout=subprocess.PIPE,
                       stderr=subprocess.DEVNULL)
    return ('application.process.id = "%d"' % pid) in r.stdout.decode("utf-8", "replace")


def measure_playing(desk, p):
    """Waits for the stream of p, lets it play; (peak MiB, CPU % of a core)."""
    wait_until(lambda: has_stream(desk.env, p.pid) or p.poll() is not None, 20,
               "the stream on the sink")
    if p.poll() is not None:
        raise Failure("the program ended")
    # The threads are read every 100 ms: one that ends on the way counts up
    # to its last reading, one that starts on the way from zero.
    first, t0 = thread_cpu_ns(p.pid), time.monotonic()
    last = dict(first)
    while time.monotonic() - t0 < PLAY_SECONDS:
        time.sleep(0.1)
        last.update(thread_cpu_ns(p.pid))
    used = sum(ns - first.get(tid, 0) for tid, ns in last.items())
    cpu = 100 * used / 1e9 / (time.monotonic() - t0)
    if not has_stream(desk.env, p.pid):
        raise Failure("the stream ended before %d s" % PLAY_SECONDS)
    return status_kb(p.pid, "VmHWM") / 1024, cpu, smaps_split(p.pid)


def measure_bare(desk, p, dialog_path=None):
    """The bare window shown (and the track chosen through its dialog when
    dialog_path is given), then 2 s; (peak MiB, None, split)."""
    if dialog_path:
        desk.choose_through_dialog(p, dialog_path)
    else:
        wait_until(lambda: desk.window(p.pid, "Vexa"), 30, "the window titled Vexa")
    time.sleep(2)
    return status_kb(p.pid, "VmHWM") / 1024, None, smaps_split(p.pid)


def warm_audacious(desk, path):
    """Audacious started once and ended: its first start in a new home scans
    every plugin and writes its registry, which a user's has long had."""
    p = desk.start(["audacious", path])
    try:
        wait_until(lambda: has_stream(desk.env, p.pid) or p.poll() is not None, 20,
                   "Audacious's stream on the sink")
        time.sleep(1)
    except Failure:
        pass
    desk.stop(p)


def run_condition(desk, path, env):
    """Every program of one condition; its figures by name, and the
    failures as lines to print."""
    results, failures = {}, []
    vexa, bare = desk.vexa, desk.bare

    def attempt(key, argv, measure):
        p = desk.start(argv, env)
        try:
            results[key] = measure(p)
        except Failure as e:
            failures.append("  %s: %s" % (key, e))
        desk.stop(p)

    def vexa_dialog(p):
        desk.choose_through_dialog(p, path)
        figures = measure_playing(desk, p)
        wake = {"playing": wakeups_per_second(p.pid)}
        desk.click_button(p, 1)
        time.sleep(1)
        wake["paused"] = wakeups_per_second(p.pid)
        desk.click_button(p, 2)
        time.sleep(1)
        wake["stopped"] = wakeups_per_second(p.pid)
        results["wake"] = wake
        return figures

    attempt("vexa", [vexa], vexa_dialog)
    attempt("bare", [bare], lambda p: measure_bare(desk, p, path))
    if shutil.which("audacious"):
        attempt("audacious", ["audacious", path], lambda p: measure_playing(desk, p))
    attempt("vexa-line", [vexa, path], lambda p: measure_playing(desk, p))
    attempt("bare-plain", [bare], lambda p: measure_bare(desk, p))
    return results, failures


def print_condition(condition, results, failures):
    def show(name, key):
        if key in results:
            mb, cpu = results[key][:2]
            extra = "   CPU %.3f %% of a core" % cpu if cpu is not None else ""
            print("  %-50s %6.1f MiB%s" % (name, mb, extra))
        else:
            print("  %-50s    n/a" % name)

    def peak(key):
        return results[key][0]

    print(condition)
    for line in failures:
        print(line)
    show("vexa, the track chosen through the dialog", "vexa")
    if "wake" in results:
        wake = results["wake"]
        print("  vexa wake-ups (all threads): playing %.1f /s (target below 30), "
              "paused %.1f /s, stopped %.1f /s (targets below 2)"
              % (wake["playing"][0], wake["paused"][0], wake["stopped"][0]))
        print("  vexa put off the processor while running: playing %.1f /s, "
              "paused %.1f /s, stopped %.1f /s"
              % (wake["playing"][1], wake["paused"][1], wake["stopped"][1]))
    show("bare Qt 6 window + the same dialog (floor)", "bare")
    show("audacious (the track on its command line)", "audacious")
    show("vexa, the track on its command line (no dialog)", "vexa-line")
    show("bare Qt 6 window, no dialog", "bare-plain")
    if "vexa" in results and "audacious" in results:
        ratio = peak("vexa") / peak("audacious")
        print("  peak memory %.2fx Audacious, %+.1f MiB (target at most 1.00x): %s"
              % (ratio, peak("vexa") - peak("audacious"), "met" if ratio <= 1.0 else "MISSED"))
    else:
        print("  peak memory against Audacious: not measured")
    if "vexa" in results and "bare" in results:
        above = peak("vexa") - peak("bare")
        print("  above the floor %.1f MiB (%.2fx the bare window; target at most "
              "+2.0 MiB): %s" % (above, peak("vexa") / peak("bare"),
                                 "met" if above <= 2.0 else "MISSED"))
    costs = []
    for name, dialog, plain in (("vexa", "vexa", "vexa-line"), ("the bare window", "bare",
                                                                 "bare-plain")):
        if dialog in results and plain in results:
            costs.append("%s %.1f MiB" % (name, peak(dialog) - peak(plain)))
    if costs:
        print("  what the dialog adds to the peak: " + ", ".join(costs))
    # The split, of what is resident at the end: vexa's peak is reached
    # there, the bare window's while its dialog is open.
    columns = [k for k in ("vexa", "bare", "audacious", "vexa-line", "bare-plain") if k in results]
    if columns:
        heads = {"vexa": "vexa", "bare": "floor", "audacious": "audac.", "vexa-line": "v-line",
                 "bare-plain": "bare"}
        print("  resident at the end by mapping, KiB" + " " * 33
              + "".join("%8s" % heads[k] for k in columns))
        for group in [g for g, _ in MAPPING_GROUPS] + [OTHER_GROUP]:
            print("    %-66s" % group[:66]
                  + "".join("%8d" % results[k][2].get(group, 0) for k in columns))
        print("    %-66s" % "all (VmRSS at the end)"
              + "".join("%8d" % sum(results[k][2].values()) for k in columns))
        print("    %-66s" % "peak (VmHWM)"
              + "".join("%8d" % round(results[k][0] * 1024) for k in columns))
    print()


def main(argv):
    if len(argv) != 2:
        print("usage: memory_bench.py BUILD_DIR", file=sys.stderr)
        return 2
    if "PULSE_SERVER" not in os.environ:
        print("memory_bench.py: run it beside scripts/with-pulse.sh or scripts/with-pipewire.sh",
              file=sys.stderr)
        return 2
    build = os.path.abspath(argv[1])
    vexa = os.path.join(build, "src", "vexa")
    bare = os.path.join(build, "bench", "barewindow")
    for f in (vexa, bare):
        if not os.path.exists(f):
            print("memory_bench.py: needs %s" % f, file=sys.stderr)
            return 2
    try:
        desk = Desktop()
    except Failure as e:
        print("memory_bench.py: %s" % e, file=sys.stderr)
        return 1
    desk.vexa, desk.bare = vexa, bare
    status = 0
    try:
        path = desk.make_track()
        print("peak memory on the user's path (VmHWM, whole process), sound server %s"
              % os.environ.get("VEXA_SOUND_SERVER", "pulseaudio"))
        print("the track: %d min CBR 128 kbit/s (%.1f MB), chosen through the open dialog "
              "(Ctrl+O, its name typed, Enter), then %d s of playing"
              % (TRACK_SECONDS // 60, os.path.getsize(path) / 1e6, PLAY_SECONDS))
        if shutil.which("audacious"):
            warm_audacious(desk, path)
            print("audacious started once before (its first start makes its plugin registry)")
        print()
        # With the session bus, GTK also connects to the accessibility bus,
        # as on a desktop; without one, every program costs less. Both are
        # measured, each program beside its peers under the same conditions.
        nobus = dict(desk.env, DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(
            desk.tmp, "no-bus"))
        for condition, env in (("with a session bus", None), ("without a session bus", nobus)):
            results, failures = run_condition(desk, path, env)
            if failures:
                status = 1
            print_condition(condition, results, failures)
    except Failure as e:
        print("memory_bench.py: %s" % e, file=sys.stderr)
        status = 1
    finally:
        desk.close()
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
