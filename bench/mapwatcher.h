#pragma once
// The X server's map notifications of top-level windows, for the benchmarks
// that time a program from its start to its first window (startup_bench,
// desktop_bench). Reads them through libxcb loaded at run time.
#include <chrono>
#include <string>
#include <xcb/xcb.h>

class MapWatcher
{
public:
    // Connects to display and asks for the root window's substructure events.
    bool open(const std::string &display);
    // Drops the events seen so far (call before starting the program).
    void drain();
    // Waits for a top-level, non-override-redirect window to be mapped.
    bool waitForMap(std::chrono::milliseconds timeout);

private:
    void *m_lib = nullptr;
    xcb_connection_t *m_conn = nullptr;
    xcb_connection_t *(*connect_)(const char *, int *) = nullptr;
    int (*error_)(xcb_connection_t *) = nullptr;
    const xcb_setup_t *(*setup_)(xcb_connection_t *) = nullptr;
    xcb_screen_iterator_t (*roots_)(const xcb_setup_t *) = nullptr;
    xcb_void_cookie_t (*change_)(xcb_connection_t *, xcb_window_t, uint32_t,
                                 const void *) = nullptr;
    int (*flush_)(xcb_connection_t *) = nullptr;
    xcb_generic_event_t *(*poll_)(xcb_connection_t *) = nullptr;
};
