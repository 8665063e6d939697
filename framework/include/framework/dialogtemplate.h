// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

// Resources as plain data: dialog templates, string tables, icons and version strings.
// Positions and sizes are in dialog units of the dialog font; texts are UTF-8.

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDC_STATIC = -1; // a control that no handler looks up

enum class ControlKind { PushButton, DefPushButton, Edit, Static, GroupBox, Icon };

// The styles the framework acts on. A static's text is always shown as written ("&" is
// not a mnemonic); a multi-line box always scrolls down as its text grows and takes Enter
// as a line break.
enum ControlStyle : std::uint32_t {
  WS_TABSTOP = 1u << 0,
  WS_BORDER = 1u << 1,
  ES_MULTILINE = 1u << 2,
  ES_AUTOHSCROLL = 1u << 3,
};

struct ControlTemplate {
  ControlKind kind;
  int id;
  const char* text; // for an icon control, the icon's resource id in decimal
  int x, y, cx, cy;
  std::uint32_t style;
};

enum class WindowRole {
  Application, // a main dialog: its own taskbar entry
  Dialog,      // owned by another window
};

struct DialogTemplate {
  int id;
  const char* caption;
  int cx, cy; // client area
  WindowRole role;
  std::span<const ControlTemplate> controls; // in tab order
};

struct StringResource {
  int id;
  const char* text;
};

// A lookup in a string table, as a dialog loads its texts.
inline std::optional<std::string_view> FindString(std::span<const StringResource> table, int id) {
  for (const StringResource& entry : table)
    if (entry.id == id)
      return std::string_view(entry.text);
  return std::nullopt;
}
