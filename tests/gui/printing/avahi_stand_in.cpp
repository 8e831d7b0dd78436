// SPDX-License-Identifier: MIT
// The network-printer browser of a desktop's system bus (Avahi's D-Bus interface) for the
// printing tests, which run with no system bus: GTK's print system asks it for printers on the
// network, and it answers that there are none. Usage: avahi_stand_in <bus address>.
#include <gio/gio.h>

#include <cstdio>

namespace {

// GDBus parses this XML in main and dispatches only the methods declared here, so a call with
// another name or signature never reaches on_call. The order counts: main registers the third
// interface at the browser's path and the others at the root.
constexpr const char* interfaces = R"(<node>
  <interface name="org.freedesktop.Avahi.Server">
    <method name="ServiceBrowserNew">
      <arg type="i" direction="in"/><arg type="i" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="o" direction="out"/>
    </method>
  </interface>
  <interface name="org.freedesktop.Avahi.Server2">
    <method name="ServiceBrowserPrepare">
      <arg type="i" direction="in"/><arg type="i" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="o" direction="out"/>
    </method>
  </interface>
  <interface name="org.freedesktop.Avahi.ServiceBrowser">
    <method name="Start"/>
    <method name="Free"/>
  </interface>
</node>)";

// One fixed path serves every browser a client asks for, since no state is kept per browser.
constexpr const char* browser_path = "/Client1/ServiceBrowser1";

// Handles the calls of all three interfaces, told apart by method name alone: whatever is neither
// Start nor Free is taken as a request for a browser.
void on_call(GDBusConnection* bus, const char*, const char* path, const char*, const char* method,
             GVariant*, GDBusMethodInvocation* call, gpointer) {
  if (g_strcmp0(method, "Start") == 0 || g_strcmp0(method, "Free") == 0) {
    // Both methods return nothing, but the caller still needs its empty reply.
    g_dbus_method_invocation_return_value(call, nullptr);
    if (g_strcmp0(method, "Start") == 0) {
      g_dbus_connection_emit_signal(bus, nullptr, path, "org.freedesktop.Avahi.ServiceBrowser",
                                    "AllForNow", nullptr, nullptr);
    }
    return;
  }
  g_dbus_method_invocation_return_value(call, g_variant_new("(o)", browser_path));
  // Nothing on the network: the browser says so at once.
  g_dbus_connection_emit_signal(bus, nullptr, browser_path, "org.freedesktop.Avahi.ServiceBrowser",
                                "AllForNow", nullptr, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: avahi_stand_in <bus address>\n");
    return 2;
  }
  GError* failure = nullptr;
  // The message bus flag makes GDBus say Hello to the bus, which must come before any other call
  // such as RequestName.
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      argv[1],
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &failure);
  if (!bus) {
    std::fprintf(stderr, "cannot reach the bus: %s\n", failure->message);
    return 1;
  }
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(interfaces, nullptr);
  static const GDBusInterfaceVTable answers{&on_call, nullptr, nullptr, {}};
  for (int i = 0; node->interfaces[i]; ++i) {
    // Indices 0 and 1, the two server interfaces, go to "/"; index 2 goes to the path that on_call
    // hands out.
    const bool is_browser = i == 2;
    g_dbus_connection_register_object(bus, is_browser ? browser_path : "/", node->interfaces[i],
                                      &answers, nullptr, nullptr, nullptr);
  }
  // The name is requested only after the objects are registered, so a client that finds the name
  // finds them too.
  GVariant* owned = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", "org.freedesktop.Avahi", 0u), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &failure);
  if (!owned) {
    std::fprintf(stderr, "cannot own the name: %s\n", failure->message);
    return 1;
  }
  g_variant_unref(owned);
  std::printf("ready\n");
  // The test waits for exactly this line on standard output; unflushed, it could sit in the buffer
  // while the loop runs.
  std::fflush(stdout);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  // Calls are dispatched to on_call from this loop, which nothing here quits.
  g_main_loop_run(loop);
  return 0;
}
