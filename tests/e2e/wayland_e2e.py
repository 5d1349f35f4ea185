#!/usr/bin/env python3
"""The player on Wayland, as Debian 12's GNOME runs it:

    wayland_e2e.py VEXA FIXTURES_DIR

Starts a private weston on its headless backend, a private session bus and
the built vexa with Qt's wayland platform and no X display at all, beside the
PulseAudio null sink (see harness.py). Given a file on the command line, the
player shows its window on the compositor with the file's path as caption and
plays it; MPRIS2 pauses it (silence at the sink) and quits it.

The window is seen through the Wayland protocol itself: the client's
protocol log (WAYLAND_DEBUG=client) records the requests that make and name
its toplevel.
"""

import json
import os
import re
import subprocess
import sys

sys.dont_write_bytecode = True  # leave no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Failure, Session, expect, playerctl, run_main, wait_status, wait_until  # noqa: E402
from xsession import private_env, start_session_bus, start_weston  # noqa: E402

SERVICE = "org.mpris.MediaPlayer2.vexa"
OBJECT = "/org/mpris/MediaPlayer2"
# The id the desktop matches the window with its menu entry by (vexa.desktop).
APP_ID = "vexa"


class WaylandSession(Session):
    """Session with weston in place of the X server; the player is reached
    through its protocol log, the session bus and the sink."""

    def _start_x(self):
        env = private_env(None, self.tmp)
        env.pop("DISPLAY", None)
        if env.get("ASAN_OPTIONS"):
            # Qt's Wayland plugin leaves objects of libwayland-client and of
            # its own allocated at exit, and is unloaded before the leak
            # check runs, so its frames have no name to suppress them by.
            # Memory errors are still caught here; the player's own leaks
            # are checked by the scenarios on X and the unit tests.
            env["ASAN_OPTIONS"] += ":detect_leaks=0"
        if env.get("TSAN_OPTIONS"):
            env["TSAN_OPTIONS"] = self._tsan_options(env["TSAN_OPTIONS"])
            env["QT_NO_GLIB"] = "1"
        env["WAYLAND_DISPLAY"] = self._start_compositor(env)
        env["QT_QPA_PLATFORM"] = "wayland"
        self.env = env

    def _start_compositor(self, env):
        return start_weston(self.procs, env, os.path.join(self.tmp, "weston.log"))

    def _tsan_options(self, options):
        # Qt's Wayland connection reads events on a thread of its own and
        # hands them over inside libwayland-client, which is not
        # instrumented: the hand-overs show as races there. At exit Qt 6.4
        # destroys an event queue after disconnecting the display, whose
        # mutex the queue's destruction takes (qt/qtwayland pull request 5):
        # Qt's fault at exit, reported as use of a destroyed mutex and an
        # unlock of an unlocked one in ~QWaylandDisplay.
        options = super()._tsan_options(options)
        path = options.rsplit("suppressions=", 1)[1]
        with open(path, "a") as f:
            f.write("race:libwayland-client.so\nrace:libQt6WaylandClient.so\n"
                    "mutex:libwayland-client.so\nmutex:libQt6WaylandClient.so\n")
        return options

    def _start_vexa(self):
        self.env["DBUS_SESSION_BUS_ADDRESS"] = start_session_bus(self.procs, self.env)
        self.log_path = os.path.join(self.tmp, "vexa.log")
        # The protocol log goes to standard error, the program's own words to
        # standard output: kept apart.
        self.protocol_path = os.path.join(self.tmp, "wayland.log")
        self.proc = subprocess.Popen([self.vexa] + self.args,
                                     env=dict(self.env, WAYLAND_DEBUG="client"),
                                     cwd=self.tmp, stdin=subprocess.DEVNULL,
                                     stdout=open(self.log_path, "wb"),
                                     stderr=open(self.protocol_path, "wb"))
        self.procs.append(self.proc)

    def protocol(self):
        with open(self.protocol_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def toplevel(self, what, pattern):
        """Waits for the request `what` on a toplevel with an argument that
        matches pattern; returns the argument."""
        request = re.compile(r"-> xdg_toplevel@\d+\.%s\(\"(%s)\"\)" % (what, pattern))

        def found():
            self.check_alive()
            hits = request.findall(self.protocol())
            return hits[-1] if hits else None

        return wait_until(found, 30, "xdg_toplevel.%s(%s) in the protocol log" % (what, pattern))

    def close(self, failed=False):
        if failed and os.path.exists(getattr(self, "protocol_path", "")):
            # The toplevel's requests, errors, and what is not protocol
            # (Qt's own warnings share standard error).
            lines = [line for line in self.protocol().splitlines() if "xdg_" in line
                     or "error" in line or not line.startswith("[")]
            print("--- the client's xdg requests, errors and warnings ---\n" +
                  "\n".join(lines[-40:]))
            weston_log = os.path.join(self.tmp, "weston.log")
            if os.path.exists(weston_log):
                with open(weston_log, errors="replace") as f:
                    print("--- weston ---\n" + f.read()[-3000:])
        super().close(failed)


def start_sway(procs, tmp, env):
    """Starts sway on its headless backend with window activation taking the
    focus; returns (WAYLAND_DISPLAY, SWAYSOCK). Sway refuses to run as root:
    as root it runs as the unprivileged user 65534, in a runtime folder of
    that user's, which the root clients reach by the socket's full path."""
    run = os.path.join(tmp, "sway-run")
    os.makedirs(run, mode=0o700)
    config = os.path.join(tmp, "sway.conf")
    with open(config, "w") as f:
        f.write("output HEADLESS-1 resolution 1280x1024\n"
                "focus_on_window_activation focus\n")
    command = ["sway", "-c", config]
    if os.geteuid() == 0:
        os.chmod(tmp, 0o711)
        os.chmod(config, 0o644)
        os.chown(run, 65534, 65534)
        command = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] + command
    sway_env = {"PATH": env["PATH"], "HOME": run, "XDG_RUNTIME_DIR": run,
                "WLR_BACKENDS": "headless", "WLR_LIBINPUT_NO_DEVICES": "1",
                "WLR_RENDERER": "pixman"}
    log = open(os.path.join(tmp, "sway.log"), "wb")
    sway = subprocess.Popen(command, env=sway_env, stdin=subprocess.DEVNULL, stdout=log,
                            stderr=subprocess.STDOUT)
    procs.append(sway)

    def sockets():
        if sway.poll() is not None:
            raise Failure("sway ended (status %s)" % sway.poll())
        names = os.listdir(run)
        display = [n for n in names if re.fullmatch(r"wayland-\d+", n)]
        ipc = [n for n in names if n.startswith("sway-ipc.")]
        return display and ipc and (os.path.join(run, display[0]), os.path.join(run, ipc[0]))

    return wait_until(sockets, 20, "sway's sockets")


class SwaySession(WaylandSession):
    """The player on sway, which implements xdg-activation."""

    def _start_compositor(self, env):
        display, env["SWAYSOCK"] = start_sway(self.procs, self.tmp, env)
        return display

    def focused_app(self):
        """The app_id of the window that has the focus, from sway's tree."""
        code, out = self._run(["swaymsg", "-t", "get_tree", "-r"], check=False)
        if code != 0:
            return None

        def walk(node):
            if node.get("focused"):
                return node.get("app_id") or node.get("name")
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                found = walk(child)
                if found:
                    return found
            return None

        return walk(json.loads(out))


def scenario_activation(vexa, fixtures, token_program, drag_source, _name="activation"):
    """A second start on sway, launched with an activation token, hands its
    file over and the running player's window comes forward (takes the
    focus from another program's window); it plays the file."""
    vexa, fixtures, token_program, drag_source = (
        os.path.abspath(a) for a in (vexa, fixtures, token_program, drag_source))
    track = os.path.join(fixtures, "cbr.mp3")
    with SwaySession(vexa, "activation", []) as s:
        s.toplevel("set_app_id", re.escape(APP_ID))
        wait_until(lambda: s.focused_app() == APP_ID, 20,
                   "the player's window focused (focus is on %r)" % s.focused_app())
        # Another program's window takes the focus.
        other = subprocess.Popen([drag_source], env=dict(s.env, QT_QPA_PLATFORM="wayland"),
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        s.procs.append(other)
        wait_until(lambda: s.focused_app() not in (None, APP_ID), 20,
                   "another window focused (focus is on %r)" % s.focused_app())
        elsewhere = s.focused_app()
        code, token = s._run([token_program])
        token = token.strip()
        expect(token, "no activation token from sway")
        second = subprocess.run([vexa, track], env=dict(s.env, XDG_ACTIVATION_TOKEN=token),
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, timeout=30)
        expect(second.returncode == 0, "the second start: status %d, %r" %
               (second.returncode, second.stdout[-2000:]))
        wait_status(s, "Playing")
        s.toplevel("set_title", re.escape(track))
        wait_until(lambda: s.focused_app() == APP_ID, 10,
                   "the player's window to come forward (focus stays on %r, was %r)" %
                   (s.focused_app(), elsewhere))
        s._run(["gdbus", "call", "--session", "--dest", SERVICE, "--object-path", OBJECT,
                "--method", "org.mpris.MediaPlayer2.Quit"], check=False)
        expect(s.proc.wait(20) == 0, "vexa's status after Quit")


def scenario_wayland(vexa, fixtures):
    vexa, fixtures = os.path.abspath(vexa), os.path.abspath(fixtures)
    track = os.path.join(fixtures, "long.mp3")
    with WaylandSession(vexa, "wayland", [track]) as s:
        # The main window on the compositor, named as the desktop entry,
        # its caption the track's path.
        s.toplevel("set_app_id", re.escape(APP_ID))
        s.toplevel("set_title", re.escape(track))
        # Configured by the compositor and drawn into a buffer of its own.
        wait_until(lambda: re.search(r"-> xdg_surface@\d+\.ack_configure\(", s.protocol()) and
                   re.search(r"-> wl_surface@\d+\.attach\(wl_buffer@", s.protocol()), 30,
                   "the window configured and drawn")
        s.wait_sound()
        wait_status(s, "Playing")

        playerctl(s, "pause")
        wait_status(s, "Paused")
        s.wait_silence()

        s._run(["gdbus", "call", "--session", "--dest", SERVICE, "--object-path", OBJECT,
                "--method", "org.mpris.MediaPlayer2.Quit"], check=False)
        try:
            code = s.proc.wait(20)
        except subprocess.TimeoutExpired:
            raise Failure("vexa did not end after MPRIS Quit")
        expect(code == 0, "vexa ended with status %d after Quit" % code)


def main(argv):
    if len(argv) == 6 and argv[5] == "activation":
        return run_main(argv, "", scenario_activation, 6)
    return run_main(argv, "wayland_e2e.py VEXA FIXTURES_DIR [TOKEN_PROGRAM DRAG_SOURCE activation]",
                    scenario_wayland, 3, name="wayland")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
