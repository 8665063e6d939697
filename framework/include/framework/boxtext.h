// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <string>
#include <string_view>

// The texts that dialogs keep in their members are 8-bit strings in the system's encoding
// (UTF-8, as Qt takes it on Linux) whose line breaks are CR LF pairs; the edit boxes hold
// QStrings whose line breaks are LF. Bytes that a box cannot show as text travel as the
// private-use characters U+F700 + byte, which the box shows as placeholders and which turn
// back into the same bytes: bytes outside valid UTF-8, control characters other than tab
// and the CR LF break (a CR or LF on its own among them), and the few characters a box
// would change. A text therefore goes from member to box and back unchanged.
QString BoxTextFromBytes(std::string_view bytes);
std::string BytesFromBoxText(const QString& text);

inline constexpr char16_t BYTE_ESCAPE_BASE = 0xF700;
