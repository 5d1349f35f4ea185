// An activation token from the Wayland compositor, as a launcher asks for
// one before it starts a program (xdg-activation-v1): printed on standard
// output. For the end-to-end tests, which hand it to the program's second
// start as XDG_ACTIVATION_TOKEN. Exits 1 when the compositor has no
// xdg-activation.
#include "xdg-activation-v1-client-protocol.h"

#include <cstdio>
#include <cstring>
#include <wayland-client.h>

namespace {

xdg_activation_v1 *activation = nullptr;
char token[512];

void global(void *data, wl_registry *registry, uint32_t name, const char *interface,
            uint32_t version)
{
    (void)data;
    (void)version;
    if (std::strcmp(interface, xdg_activation_v1_interface.name) == 0)
        activation = static_cast<xdg_activation_v1 *>(
            wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
}

void globalRemove(void *data, wl_registry *registry, uint32_t name)
{
    (void)data;
    (void)registry;
    (void)name;
}

const wl_registry_listener registryListener = {global, globalRemove};

void done(void *data, xdg_activation_token_v1 *t, const char *value)
{
    (void)data;
    (void)t;
    std::snprintf(token, sizeof token, "%s", value);
}

const xdg_activation_token_v1_listener tokenListener = {done};

} // namespace

int main(void)
{
    wl_display *display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "no Wayland display\n");
        return 1;
    }
    wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, nullptr);
    wl_display_roundtrip(display);
    if (!activation) {
        std::fprintf(stderr, "the compositor has no xdg_activation_v1\n");
        return 1;
    }
    xdg_activation_token_v1 *t = xdg_activation_v1_get_activation_token(activation);
    xdg_activation_token_v1_add_listener(t, &tokenListener, nullptr);
    xdg_activation_token_v1_set_app_id(t, "vexa-launcher");
    xdg_activation_token_v1_commit(t);
    while (!token[0] && wl_display_dispatch(display) != -1) {
    }
    if (!token[0])
        return 1;
    std::printf("%s\n", token);
    xdg_activation_token_v1_destroy(t);
    xdg_activation_v1_destroy(activation);
    wl_display_disconnect(display);
    return 0;
}
