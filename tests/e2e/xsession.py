"""A private X display (Xvfb), or a private Wayland compositor (weston's
headless backend), and a private session bus in a temporary home, for
programs driven as a user drives them: the end-to-end tests (harness.py) and
the memory benchmark (bench/memory_bench.py) start them the same way.

Every process started here goes into the caller's list, so that the caller
ends it (end_process) whatever happens afterwards.
"""

import os
import select
import signal
import subprocess
import time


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


def end_process(p):
    """Asks p to end, then kills it if it has not within 5 s."""
    if p.poll() is None:
        p.send_signal(signal.SIGTERM)
        try:
            p.wait(5)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()


def start_x(procs, log_path=None, tries=3):
    """Starts Xvfb and returns its display (":N") once X clients get an
    answer from it. On a busy machine an X server has been seen to go before
    it answered: it is started again, up to tries times."""
    for _ in range(tries):
        display = _start_x_once(procs, log_path)
        if display:
            return display
    raise Failure("Xvfb did not start")


def _start_x_once(procs, log_path):
    read_fd, write_fd = os.pipe()
    log = open(log_path, "ab") if log_path else subprocess.DEVNULL
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x1024x24",
         "-nolisten", "tcp", "-noreset"],
        pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=log)
    if log_path:
        log.close()
    os.close(write_fd)
    text = b""
    deadline = time.monotonic() + 15
    while not text.endswith(b"\n") and xvfb.poll() is None:
        left = deadline - time.monotonic()
        if left <= 0:
            break
        ready, _, _ = select.select([read_fd], [], [], left)
        if ready:
            chunk = os.read(read_fd, 64)
            if not chunk:
                break
            text += chunk
    os.close(read_fd)
    number = text.decode().strip()
    env = dict(os.environ, DISPLAY=":" + number)
    env.pop("XAUTHORITY", None)

    def answers():
        return subprocess.run(["xdotool", "getmouselocation"], env=env,
                              stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0

    end = time.monotonic() + 20
    while number and xvfb.poll() is None and time.monotonic() < end:
        if answers():
            procs.append(xvfb)
            return ":" + number
        time.sleep(0.1)
    xvfb.kill()
    xvfb.wait()
    return None


def start_weston(procs, env, log_path, socket="wayland-vexa"):
    """Starts weston on its headless backend (pixman renders, as a desktop
    without a GPU would) with its desktop shell, listening on socket in
    env's XDG_RUNTIME_DIR; returns the socket's name once weston has made
    it. A client that connects then is served when weston's loop runs, which
    starts after every global of the shell is registered."""
    path = os.path.join(env["XDG_RUNTIME_DIR"], socket)
    weston = subprocess.Popen(
        ["weston", "--backend=headless-backend.so", "--use-pixman", "--width=1280",
         "--height=1024", "--socket=" + socket, "--idle-time=0", "--no-config",
         "--log=" + log_path],
        env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL)
    procs.append(weston)
    deadline = time.monotonic() + 20
    while not os.path.exists(path):
        if weston.poll() is not None or time.monotonic() > deadline:
            with open(log_path, errors="replace") as f:
                log = f.read()[-2000:]
            raise Failure("weston did not start (status %s):\n%s" % (weston.poll(), log))
        time.sleep(0.05)
    return socket


def private_env(display, tmp):
    """The environment of a desktop session on display whose home and
    runtime folder are new folders in tmp (tmp/home, tmp/run), with no
    session bus yet and Qt on X."""
    home = os.path.join(tmp, "home")
    runtime = os.path.join(tmp, "run")
    os.makedirs(home)
    os.makedirs(runtime, mode=0o700)
    env = dict(os.environ)
    for k in ("QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "XAUTHORITY", "SESSION_MANAGER",
              "DBUS_SESSION_BUS_ADDRESS"):
        env.pop(k, None)
    env.update({
        "DISPLAY": display,
        "HOME": home,
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_CACHE_HOME": os.path.join(home, ".cache"),
        "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
        "XDG_RUNTIME_DIR": runtime,
        "LC_ALL": "C.UTF-8",
        "QT_QPA_PLATFORM": "xcb",
    })
    return env


def start_session_bus(procs, env):
    """Starts a private session bus for env and returns its address."""
    read_fd, write_fd = os.pipe()
    procs.append(subprocess.Popen(
        ["dbus-daemon", "--session", "--nofork", "--nopidfile",
         "--print-address=%d" % write_fd],
        pass_fds=(write_fd,), env=env, stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL))
    os.close(write_fd)
    ready, _, _ = select.select([read_fd], [], [], 15)
    address = os.read(read_fd, 4096).decode().strip() if ready else ""
    os.close(read_fd)
    if not address:
        raise Failure("the session bus did not start")
    return address


def close_window(display, wid):
    """Asks window wid to close as a window manager's close button does: a
    WM_DELETE_WINDOW client message (xdotool's windowclose destroys the
    window instead, which no program gets to answer)."""
    import ctypes
    import ctypes.util

    x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                    ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                    ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5),
                    ("pad", ctypes.c_long * 24)]  # an XEvent is 24 longs or more

    dpy = x11.XOpenDisplay(display.encode())
    if not dpy:
        raise Failure("cannot open display %s" % display)
    try:
        event = ClientMessage()
        event.type = 33  # ClientMessage
        event.window = wid
        event.message_type = x11.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
        event.format = 32
        event.data[0] = x11.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
        event.data[1] = 0  # CurrentTime
        x11.XSendEvent(dpy, wid, 0, 0, ctypes.byref(event))
        x11.XFlush(dpy)
    finally:
        x11.XCloseDisplay(dpy)
