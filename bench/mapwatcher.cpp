/*
 * Loads libxcb, subscribes to the root window's child events and polls the connection until an
 * ordinary window is mapped. open must succeed before the other two methods, which call through
 * the pointers it fills. Both take events off the same queue, so a drain after the program has
 * started could discard the map being waited for.
 */
#include "mapwatcher.h"

#include <cstdlib>
#include <dlfcn.h>
#include <thread>

bool MapWatcher::open(const std::string &display)
{
    m_lib = dlopen("libxcb.so.1", RTLD_NOW);
    if (!m_lib)
        return false;
    auto sym = [this](const char *n) { return dlsym(m_lib, n); };
    connect_ = reinterpret_cast<decltype(connect_)>(sym("xcb_connect"));
    error_ = reinterpret_cast<decltype(error_)>(sym("xcb_connection_has_error"));
    setup_ = reinterpret_cast<decltype(setup_)>(sym("xcb_get_setup"));
    roots_ = reinterpret_cast<decltype(roots_)>(sym("xcb_setup_roots_iterator"));
    change_ = reinterpret_cast<decltype(change_)>(sym("xcb_change_window_attributes"));
    flush_ = reinterpret_cast<decltype(flush_)>(sym("xcb_flush"));
    poll_ = reinterpret_cast<decltype(poll_)>(sym("xcb_poll_for_event"));
    if (!connect_ || !error_ || !setup_ || !roots_ || !change_ || !flush_ || !poll_)
        return false;
    m_conn = connect_(display.c_str(), nullptr);
    if (!m_conn || error_(m_conn))
        return false;
    // Only the display's first screen is watched.
    const xcb_screen_t *screen = roots_(setup_(m_conn)).data;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    change_(m_conn, screen->root, XCB_CW_EVENT_MASK, &mask);
    // xcb buffers requests; unflushed, the subscription might reach the server after the window
    // was mapped.
    flush_(m_conn);
    return true;
}

void MapWatcher::drain()
{
    while (xcb_generic_event_t *e = poll_(m_conn))
        std::free(e);
}

bool MapWatcher::waitForMap(std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        while (xcb_generic_event_t *e = poll_(m_conn)) {
            // The mask drops the top bit, which marks events sent by another client.
            const bool mapped = (e->response_type & 0x7f) == XCB_MAP_NOTIFY &&
                                !reinterpret_cast<xcb_map_notify_event_t *>(e)->override_redirect;
            std::free(e);
            if (mapped)
                return true;
        }
        // Bounds the polling delay added to a measured start to roughly 0.2 ms plus scheduling.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}
