#!/usr/bin/env python3
"""Peak memory while playing, on the path a user takes:

    memory_bench.py BUILD_DIR

The real vexa is started on a private X display with a session bus of its
own (as a desktop has one), the open dialog is called up with Ctrl+O, the
track's path is typed into its name field and Enter pressed, as a user does;
once the track's stream is on the sink, 20 s of playing, then the process's
peak resident memory (VmHWM, all threads) and its CPU over those 20 s. Beside
it: bench/barewindow, which is Qt 6 with the same menu bar opening the same
dialog the same way (the floor: what Qt and the dialog cost by themselves),
and Audacious playing the same track (given on its command line). All three
are measured with the session bus and again without one. Run it beside
the sound server of scripts/with-pulse.sh or scripts/with-pipewire.sh; needs
Xvfb, xdotool and dbus-daemon, and Audacious for the peer.
"""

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


def status_kb(pid, key):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return -1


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
        main = self.window(p.pid, os.path.join(self.music, "long.mp3"))
        code, out = self.xdo("getwindowgeometry", "--shell", main)
        height = int(dict(line.split("=", 1) for line in out.split())["HEIGHT"])
        x, y = button_centre(index, height)
        self.xdo("windowfocus", "--sync", main)
        self.xdo("mousemove", "--window", main, x, y, "click", 1)

    def choose_through_dialog(self, p, path):
        """Ctrl+O in the window titled Vexa, the path typed into the dialog's
        name field and Enter; the program then shows the path as its caption.
        Typing races the dialog's completer now and then: tried again."""
        main = wait_until(lambda: self.window(p.pid, "Vexa"), 30, "the window titled Vexa")
        for _ in range(5):
            self.xdo("windowfocus", "--sync", main)
            self.xdo("key", "--clearmodifiers", "ctrl+o")
            dialog = wait_until(lambda: self.window(p.pid, "開く"), 15, "the open dialog")
            self.xdo("windowfocus", "--sync", dialog)
            time.sleep(0.3)
            self.xdo("type", "--delay", 30, path)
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
    return status_kb(p.pid, "VmHWM") / 1024, cpu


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
    track = os.path.join(build, "fixtures", "long.mp3")
    for f in (vexa, bare, track):
        if not os.path.exists(f):
            print("memory_bench.py: needs %s" % f, file=sys.stderr)
            return 2
    try:
        desk = Desktop()
    except Failure as e:
        print("memory_bench.py: %s" % e, file=sys.stderr)
        return 1
    status = 0
    try:
        path = os.path.join(desk.music, "long.mp3")
        shutil.copy(track, path)
        print("peak memory while playing %d s (VmHWM, whole process), sound server %s"
              % (PLAY_SECONDS, os.environ.get("VEXA_SOUND_SERVER", "pulseaudio")))
        print("the track chosen through the open dialog (Ctrl+O, typed, Enter)\n")
        # With the session bus, GTK also connects to the accessibility bus,
        # as on a desktop; without one, every program costs less. Both are
        # measured, each program beside its peers under the same conditions.
        nobus = dict(desk.env, DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(
            desk.tmp, "no-bus"))
        for condition, env in (("with a session bus", None), ("without a session bus", nobus)):
            results = {}
            p = desk.start([vexa], env)
            try:
                desk.choose_through_dialog(p, path)
                results["vexa"] = measure_playing(desk, p)
                wake = {"playing": wakeups_per_second(p.pid)}
                desk.click_button(p, 1)
                time.sleep(1)
                wake["paused"] = wakeups_per_second(p.pid)
                desk.click_button(p, 2)
                time.sleep(1)
                wake["stopped"] = wakeups_per_second(p.pid)
            except Failure as e:
                print("  vexa: %s" % e)
                status = 1
            desk.stop(p)
            p = desk.start([bare], env)
            try:
                desk.choose_through_dialog(p, path)
                time.sleep(2)
                results["bare"] = (status_kb(p.pid, "VmHWM") / 1024, None)
            except Failure as e:
                print("  bare Qt 6 window: %s" % e)
                status = 1
            desk.stop(p)
            if shutil.which("audacious"):
                p = desk.start(["audacious", path], env)
                try:
                    results["audacious"] = measure_playing(desk, p)
                except Failure as e:
                    print("  audacious: %s" % e)
                desk.stop(p)

            def show(name, key):
                if key in results:
                    mb, cpu = results[key]
                    extra = "   CPU %.3f %% of a core" % cpu if cpu is not None else ""
                    print("  %-44s %6.1f MiB%s" % (name, mb, extra))
                else:
                    print("  %-44s    n/a" % name)

            print(condition)
            show("vexa", "vexa")
            if "vexa" in results:
                print("  vexa wake-ups (all threads): playing %.1f /s (target below 30), "
                      "paused %.1f /s, stopped %.1f /s (targets below 2)"
                      % (wake["playing"][0], wake["paused"][0], wake["stopped"][0]))
                print("  vexa put off the processor while running: playing %.1f /s, "
                      "paused %.1f /s, stopped %.1f /s"
                      % (wake["playing"][1], wake["paused"][1], wake["stopped"][1]))
            show("bare Qt 6 window + the same dialog (floor)", "bare")
            show("audacious (the track on its command line)", "audacious")
            if "vexa" in results and "audacious" in results:
                ratio = results["vexa"][0] / results["audacious"][0]
                print("  peak memory %.2fx Audacious (target at most 1.00x): %s"
                      % (ratio, "met" if ratio <= 1.0 else "MISSED"))
            else:
                print("  peak memory: not measured")
            if "vexa" in results and "bare" in results:
                above = results["vexa"][0] - results["bare"][0]
                print("  above the floor %.1f MiB (%.2fx the bare window; target at most "
                      "+2.0 MiB): %s" % (above, results["vexa"][0] / results["bare"][0],
                                         "met" if above <= 2.0 else "MISSED"))
            print()
    finally:
        desk.close()
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
