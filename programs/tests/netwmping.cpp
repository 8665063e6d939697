// SPDX-License-Identifier: MIT
// netwmping WINDOW TIMEOUT_MS: sends the window manager's _NET_WM_PING to WINDOW, as a
// desktop does to find hung windows, and exits 0 when the window answers in time, 1
// when it does not, 2 when the ping cannot be sent.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <xcb/xcb.h>

namespace {

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
  const auto cookie = xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
      xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
  return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: netwmping WINDOW TIMEOUT_MS\n");
    return 2;
  }
  const auto window = static_cast<xcb_window_t>(std::strtoul(argv[1], nullptr, 0));
  const auto timeout = std::chrono::milliseconds(std::strtol(argv[2], nullptr, 10));
  int screenNumber = 0;
  xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
  if (xcb_connection_has_error(connection))
    return 2;
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
  for (int at = 0; at < screenNumber; ++at)
    xcb_screen_next(&screens);
  const xcb_window_t root = screens.data->root;
  const xcb_atom_t protocols = Atom(connection, "WM_PROTOCOLS");
  const xcb_atom_t ping = Atom(connection, "_NET_WM_PING");

  // The answer comes to the root window with a redirect mask, which the window manager
  // holds, and a notify mask, which anyone may select: toolkits use either the
  // structure or the substructure one.
  const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);

  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = window;
  message.type = protocols;
  message.data.data32[0] = ping;
  message.data.data32[1] = 4242; // the timestamp that the answer echoes
  message.data.data32[2] = window;
  xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
  xcb_flush(connection);

  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> event(xcb_poll_for_event(connection),
                                                                     &std::free);
    if (!event) {
      if (xcb_connection_has_error(connection))
        return 2;
      struct timespec pause {
        0, 5'000'000
      };
      nanosleep(&pause, nullptr);
      continue;
    }
    if ((event->response_type & 0x7F) != XCB_CLIENT_MESSAGE)
      continue;
    const auto* answer = reinterpret_cast<const xcb_client_message_event_t*>(event.get());
    if (answer->type == protocols && answer->data.data32[0] == ping && answer->data.data32[1] == 4242 &&
        answer->data.data32[2] == window) {
      xcb_disconnect(connection);
      return 0;
    }
  }
  xcb_disconnect(connection);
  return 1;
}
