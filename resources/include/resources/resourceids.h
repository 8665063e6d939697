// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <span>

// Resource and control ids shared by the three programs' resources and code.
inline constexpr int IDD_ABOUTBOX = 100;
inline constexpr int IDS_ABOUTBOX = 101;
inline constexpr int IDD_MAIN = 102;
inline constexpr int IDR_MAINFRAME = 128;
inline constexpr int IDM_ABOUTBOX = 0x0010;
// System-menu items of our own, above the about item: the port in use (disabled, for
// information), the lamp panel, the stop of a run in progress and the settings window.
inline constexpr int IDM_PORTINFO = 0x0020;
inline constexpr int IDM_LAMPPANEL = 0x0030;
inline constexpr int IDM_STOP = 0x0050;
inline constexpr int IDM_SETTINGS = 0x0060;
// The controller's check of how the script box's text is read, and its step editor.
inline constexpr int IDM_CHECKSCRIPT = 0x0040;
inline constexpr int IDM_PATTERN = 0x0070;

// The controller dialog.
inline constexpr int IDC_OPEN_AND_RUN = 1000;
inline constexpr int IDC_SAVE = 1001;
inline constexpr int IDC_PATH = 1002;
inline constexpr int IDC_SCRIPT = 1003;
inline constexpr int IDC_RESET = 1004;
inline constexpr int IDC_TEST_1 = 1005;
inline constexpr int IDC_TEST_2 = 1006;
inline constexpr int IDC_TEST_4 = 1007;
inline constexpr int IDC_TEST_8 = 1008;
inline constexpr int IDC_TEST_16 = 1009;
inline constexpr int IDC_TEST_32 = 1010;
inline constexpr int IDC_TEST_64 = 1011;
inline constexpr int IDC_TEST_128 = 1012;

// The output-check dialog. 1005 is not used; "32" came last.
inline constexpr int IDC_CHECK_1 = 1000;
inline constexpr int IDC_CHECK_2 = 1001;
inline constexpr int IDC_CHECK_4 = 1002;
inline constexpr int IDC_CHECK_8 = 1003;
inline constexpr int IDC_CHECK_16 = 1004;
inline constexpr int IDC_CHECK_64 = 1006;
inline constexpr int IDC_CHECK_128 = 1007;
inline constexpr int IDC_CHECK_32 = 1008;

// A button that writes one value to the port.
struct ValueButton {
  int id;
  std::uint8_t value;
};

// The controller's test buttons, in tab order.
inline constexpr ValueButton CONTROLLER_TEST_BUTTONS[] = {
    {IDC_TEST_1, 1},   {IDC_TEST_2, 2},   {IDC_TEST_4, 4},   {IDC_TEST_8, 8},
    {IDC_TEST_16, 16}, {IDC_TEST_32, 32}, {IDC_TEST_64, 64}, {IDC_TEST_128, 128},
};

// The output-check buttons, in tab order.
inline constexpr ValueButton OUTPUT_CHECK_BUTTONS[] = {
    {IDC_CHECK_1, 1},   {IDC_CHECK_2, 2},   {IDC_CHECK_4, 4},     {IDC_CHECK_8, 8},
    {IDC_CHECK_16, 16}, {IDC_CHECK_64, 64}, {IDC_CHECK_128, 128}, {IDC_CHECK_32, 32},
};

// The value of the button with this id in a table; none when it has no such button.
inline std::optional<std::uint8_t> ValueOfButton(std::span<const ValueButton> buttons, int id) {
  for (const ValueButton& button : buttons)
    if (button.id == id)
      return button.value;
  return std::nullopt;
}
