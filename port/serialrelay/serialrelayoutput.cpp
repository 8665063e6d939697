// SPDX-License-Identifier: MIT
#include "port/serialrelay/serialrelayoutput.h"

#include "serialrelaybackend.h"

const OutputKind& SerialRelayOutputKind() {
  static const OutputKind kind{
      "serialrelay",
      "serialrelay:DEVICE[:COUNT]",
      [](std::string_view setting) { return ParseSerialRelaySetting(setting).has_value(); },
      [](std::string_view setting) -> std::unique_ptr<IPortBackend> {
        return std::make_unique<SerialRelayBackend>(*ParseSerialRelaySetting(setting));
      },
      [] { return ListSerialRelays(); },
      {"USB serial relay board", "USB ｼﾘｱﾙﾘﾚｰﾎﾞｰﾄﾞ", "1a86:7523", "CH340", "", "", "dialout", ""},
  };
  return kind;
}
