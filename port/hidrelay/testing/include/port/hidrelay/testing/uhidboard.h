// SPDX-License-Identifier: MIT
#pragma once

// USB HID relay boards presented through the kernel's uhid driver: the kernel's own hid,
// hid-generic and hidraw drivers make /dev/hidrawN of each, as for a board on the bus,
// and Board answers their feature reports as a board does. For programs that run in the
// emulated PC of the qemu tests, where /dev/uhid is there and they run as root.
#include <linux/uhid.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace uhidrelay {

// One vendor-defined feature report of eight bytes, without a report number.
inline constexpr std::uint8_t REPORT_DESCRIPTOR[] = {
    0x06, 0x00, 0xFF,       // usage page, vendor defined
    0x09, 0x01,             // usage 1
    0xA1, 0x01,             // collection, application
    0x15, 0x00,             //   logical minimum 0
    0x26, 0xFF, 0x00,       //   logical maximum 255
    0x75, 0x08,             //   report size 8 bits
    0x95, 0x08,             //   report count 8
    0x09, 0x00,             //   usage 0
    0xB2, 0x02, 0x01,       //   feature: data, variable, absolute, buffered bytes
    0xC0,                   // end collection
};

// A relay board on the uhid driver: its relays, and the switch reports it received.
class Board {
public:
  Board(const std::string& serial, unsigned relays) : m_serial(serial), m_relays(relays) {
    m_uhid = ::open("/dev/uhid", O_RDWR | O_CLOEXEC);
    uhid_event event{};
    event.type = UHID_CREATE2;
    auto& create = event.u.create2;
    std::snprintf(reinterpret_cast<char*>(create.name), sizeof create.name, "USBRelay%u", relays);
    std::snprintf(reinterpret_cast<char*>(create.uniq), sizeof create.uniq, "%s", serial.c_str());
    std::snprintf(reinterpret_cast<char*>(create.phys), sizeof create.phys, "usb-bairo-%s", serial.c_str());
    create.bus = 0x03; // BUS_USB
    create.vendor = 0x16c0;
    create.product = 0x05df;
    create.rd_size = sizeof REPORT_DESCRIPTOR;
    std::memcpy(create.rd_data, REPORT_DESCRIPTOR, sizeof REPORT_DESCRIPTOR);
    m_created = m_uhid >= 0 && ::write(m_uhid, &event, sizeof event) == static_cast<ssize_t>(sizeof event);
  }
  ~Board() { Remove(); }
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  bool Created() const { return m_created; }
  void Remove() {
    if (m_uhid < 0)
      return;
    uhid_event event{};
    event.type = UHID_DESTROY;
    (void)!::write(m_uhid, &event, sizeof event);
    ::close(m_uhid);
    m_uhid = -1;
  }
  int Descriptor() const { return m_uhid; }
  std::uint8_t RelaysOn() const { return m_relaysOn; }
  void SetRelaysOn(std::uint8_t relays) { m_relaysOn = relays; }
  std::size_t Switches() const { return m_switches; }
  void ForgetSwitches() { m_switches = 0; }

  // Answers one event from the driver.
  void Serve() {
    uhid_event event{};
    if (::read(m_uhid, &event, sizeof event) <= 0)
      return;
    uhid_event reply{};
    if (event.type == UHID_GET_REPORT) {
      reply.type = UHID_GET_REPORT_REPLY;
      reply.u.get_report_reply.id = event.u.get_report.id;
      std::uint8_t* data = reply.u.get_report_reply.data;
      data[0] = 0; // the report number, which hidraw hands back first
      for (std::size_t at = 0; at < 5 && at < m_serial.size(); ++at)
        data[1 + at] = static_cast<std::uint8_t>(m_serial[at]);
      data[8] = m_relaysOn;
      reply.u.get_report_reply.size = 9;
    } else if (event.type == UHID_SET_REPORT) {
      const std::uint8_t* data = event.u.set_report.data;
      const unsigned relay = data[2];
      if (event.u.set_report.size >= 3 && relay >= 1 && relay <= m_relays) {
        const auto bit = static_cast<std::uint8_t>(1u << (relay - 1));
        if (data[1] == 0xFF)
          m_relaysOn = static_cast<std::uint8_t>(m_relaysOn | bit);
        else if (data[1] == 0xFD)
          m_relaysOn = static_cast<std::uint8_t>(m_relaysOn & ~bit);
        ++m_switches;
      }
      reply.type = UHID_SET_REPORT_REPLY;
      reply.u.set_report_reply.id = event.u.set_report.id;
    } else {
      return;
    }
    (void)!::write(m_uhid, &reply, sizeof reply);
  }

private:
  std::string m_serial;
  unsigned m_relays;
  int m_uhid = -1;
  bool m_created = false;
  std::uint8_t m_relaysOn = 0;
  std::size_t m_switches = 0;
};

// Serves the boards for up to `milliseconds`, or until until() holds.
template <typename Until>
inline void ServeBoards(const std::vector<Board*>& boards, int milliseconds, Until until) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < end && !until()) {
    std::vector<pollfd> ready;
    for (Board* board : boards)
      if (board->Descriptor() >= 0)
        ready.push_back({board->Descriptor(), POLLIN, 0});
    if (::poll(ready.data(), ready.size(), 5) <= 0)
      continue;
    for (std::size_t at = 0; at < ready.size(); ++at)
      if (ready[at].revents & POLLIN)
        for (Board* board : boards)
          if (board->Descriptor() == ready[at].fd)
            board->Serve();
  }
}

// The hidraw driver finds a new board once its start events are served.
inline void LetTheKernelSee(const std::vector<Board*>& boards) {
  ServeBoards(boards, 500, [] { return false; });
}

} // namespace uhidrelay
