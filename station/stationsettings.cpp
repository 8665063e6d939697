// SPDX-License-Identifier: MIT
#include "station/stationsettings.h"

#include "station/stationprotocol.h"

#include <algorithm>

namespace {

// The cast matters where char is signed: a UTF-8 byte such as 0xc3 would be -61 there and pass for
// a control character. An empty value is accepted, which the settings that default to empty need.
bool HasNoControlCharacters(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

// Made when the program is built, so that a table copying them while it is made, before this
// file's own objects, copies them whole.
constexpr SettingDefinition DEFINITIONS[] = {
    {"mqtt-broker", "localhost", "host, host:port, mqtt://host:port or mqtts://host:port (TLS)",
     [](std::string_view value) { return ParseBrokerSetting(value).has_value(); }},
    {"mqtt-name", "", "letters, digits, - and _ (empty: the host name)",
     [](std::string_view value) { return value.empty() || IsStationName(value); }},
    {"mqtt-user", "", "the user name the broker knows (empty: none)", &HasNoControlCharacters},
    {"mqtt-password-file", "", "a file whose first line is the user's password (empty: none)",
     &HasNoControlCharacters},
    {"mqtt-ca-file", "",
     "the PEM file of the authority that signed an mqtts:// broker's certificate "
     "(empty: the system's)",
     &HasNoControlCharacters},
    {"mqtt-scripts", "", "a folder whose scripts a station plays by their file names (empty: none)",
     &HasNoControlCharacters},
    {"mqtt-lost", "keep", "keep (the byte stays) or zero (0 is written) when the broker is lost",
     [](std::string_view value) { return value == "keep" || value == "zero"; }},
};

// The pieces join into one text, so each line carries its own indent and line end.
constexpr std::string_view HELP = "  The mqtt settings: where serve finds its broker, the station's name in the topics\n"
                                  "  (bairo/NAME/...), the broker's user and the file that holds the password, and\n"
                                  "  whether the byte stays or 0 is written when the broker is lost.\n";

} // namespace

// Both constants are ready before any code runs, so this can be called while another file's
// objects are still being made. The broker and name checks are the protocol's own functions, so a
// value accepted here is one that they can read.
SettingGroup StationSettings() { return {DEFINITIONS, HELP}; }
