// SPDX-License-Identifier: MIT
#include "port/serialrelay/serialrelayoutput.h"

#include "serialrelaybackend.h"

const OutputKind& SerialRelayOutputKind() {
  static const OutputKind kind{
      .scheme = "serialrelay",
      .syntax = "serialrelay:DEVICE[:COUNT]",
      .Parses = [](std::string_view setting) { return ParseSerialRelaySetting(setting).has_value(); },
      .Open = [](std::string_view setting) -> std::unique_ptr<IPortBackend> {
        return std::make_unique<SerialRelayBackend>(*ParseSerialRelaySetting(setting));
      },
      .List = [] { return ListSerialRelays(); },
      .advice = {.name = "USB serial relay board",
                 .japaneseName = "USB ｼﾘｱﾙﾘﾚｰﾎﾞｰﾄﾞ",
                 .usbId = "1a86:7523",
                 .product = "CH340",
                 .group = "dialout"},
      .outputNoun = "relay",
      .listingNote = "a CH340 bridge as on these boards (choose the relay count with :COUNT)",
      .help = "  USB serial relay boards (CH340): serialrelay:DEVICE or serialrelay:DEVICE:COUNT\n"
              "  (1, 2, 4, 8).\n",
      .listingHelp = "  The bridge of every USB serial relay board (1a86:7523, CH340).\n",
  };
  return kind;
}
