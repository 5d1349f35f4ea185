#!/usr/bin/env python3
"""How long the process lives on after it is asked to quit:

    exit_bench.py BUILD_DIR

The real vexa on a private X display and session bus (tests/e2e's harness,
with the stand-in portal holding the sleep inhibitor's request), the track
on its command line; for each way to quit (終了 from the keyboard, the
window's close button as a window manager sends it, MPRIS Quit) while
playing, paused and stopped, the time from the request until the process
has ended, five runs each. Run it beside scripts/with-pulse.sh or
scripts/with-pipewire.sh.
"""

import os
import statistics
import sys

sys.dont_write_bytecode = True  # leave no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from desktop_e2e import (QUIT_STATES, QUIT_WAYS, Portal, playerctl,  # noqa: E402
                         quit_and_time, wait_status)
from harness import Failure, Session  # noqa: E402

RUNS = 5
TARGET = 0.3


def main(argv):
    if len(argv) != 2 or "PULSE_SERVER" not in os.environ:
        print("usage: exit_bench.py BUILD_DIR (beside scripts/with-pulse.sh or with-pipewire.sh)",
              file=sys.stderr)
        return 2
    build = os.path.abspath(argv[1])
    vexa = os.path.join(build, "src", "vexa")
    portal = os.path.join(build, "tests", "vexa_standin_portal")
    track = os.path.join(build, "fixtures", "long.mp3")
    print("time from the request to quit until the process has ended, %d runs each, "
          "sound server %s" % (RUNS, os.environ.get("VEXA_SOUND_SERVER", "pulseaudio")))
    status = 0
    try:
        with Session(vexa, "exit-bench", [track]) as s:
            Portal(s, portal)
            first = True
            for state, command in QUIT_STATES.items():
                for way in QUIT_WAYS:
                    times = []
                    for _ in range(RUNS):
                        if not first:
                            s.start_again([track])
                        first = False
                        s.wait_caption(track)
                        wait_status(s, "Playing")
                        if command:
                            playerctl(s, command)
                            wait_status(s, state.capitalize())
                        times.append(quit_and_time(s, way))
                    worst = max(times)
                    if worst > TARGET:
                        status = 1
                    print("  %-18s %-8s median %4.0f ms, worst %4.0f ms (target at most %.0f ms): %s"
                          % (way, state, 1000 * statistics.median(times), 1000 * worst,
                             1000 * TARGET, "met" if worst <= TARGET else "MISSED"))
    except Failure as e:
        print("exit_bench.py: %s" % e, file=sys.stderr)
        return 1
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
