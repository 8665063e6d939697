// SPDX-License-Identifier: MIT
#pragma once

#include "port/output.h"
#include "port/parallelport.h"

#include <cstdint>
#include <memory>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One output the machine has, as `bairo-script ports` and the reports list it.
struct FoundOutput {
  std::string setting; // the exact port setting that chooses it: "gpio:gpiochip0"
  OutputFacts facts;
  std::optional<std::uint8_t> state; // what its outputs show now, where the device tells
  // Outputs held elsewhere (output number from 0, holder), such as GPIO lines in use.
  std::vector<std::pair<unsigned, std::string>> held;
  // All the outputs the device has, of which the byte reaches facts.outputs; 0 where it
  // does not tell.
  unsigned lines = 0;
  bool mayOpen = true;
  int refusal = 0; // errno of the refused open when !mayOpen
};

// What a user is told to get a device of one kind that is missing or refused: facts the
// terminal words in English and the windows in Japanese. Empty where a kind has none.
struct DeviceAdvice {
  std::string_view name = {};         // what the device is: "USB HID relay board"
  std::string_view japaneseName = {}; // its name in the windows: "USB HID ﾘﾚｰﾎﾞｰﾄﾞ"
  std::string_view usbId = {};        // "16c0:05df": a device that is plugged in
  std::string_view product = {};      // what it calls itself: "USBRelay1 ... USBRelay8", "CH340"
  std::string_view modules = {};      // the kernel modules that make it appear: "parport_pc ppdev"
  std::string_view udevRule = {};     // the package's rule that gives it to the user at the desktop
  std::string_view group = {};        // the group Debian gives such devices: "lp", "dialout"
  std::string_view ownRuleHelp = {};  // with no rule nor group: where a rule of one's own is shown
  // The module whose device nodes these are, where a node alone is missing: "ppdev".
  std::string_view nodeModule = {};
  // The driver that finds the devices, loaded with io=ADDRESS for one it does not find.
  std::string_view addressModule = {};
  // Another kernel driver that may hold a device, unloaded to free it, and what it is.
  std::string_view rival = {};
  std::string_view rivalRole = {};         // "printer driver"
  std::string_view japaneseRivalRole = {}; // "ﾌﾟﾘﾝﾀｰﾄﾞﾗｲﾊﾞｰ"
  // The program that answers for the devices, where one must be running ("olad"), and how
  // it is started: as a service, and by the user ("olad -f").
  std::string_view program = {};
  std::string_view startCommand = {};
  std::string_view startAsUser = {};
};

// A setting of a kind's own beside the port setting ("dmx-level"): the programs read it
// as they read every other setting, and hand its value to the kind when it opens.
struct KindSetting {
  std::string_view key;
  std::string_view defaultValue;
  std::string_view accepted; // in words, for --help and for errors
  bool (*isValid)(std::string_view value);
};
// The values of the kind's own settings, by key; a key not there has its default.
using KindSettingValues = std::map<std::string, std::string, std::less<>>;

// What `bairo-script ports` shows of a kind that lists its devices in a form of its own
// (the parallel ports: their addresses, modes and drivers), for the port setting in force.
struct KindListing {
  std::vector<std::string> lines;       // one a device, "  <- used" on the one the setting picks
  std::vector<std::string> jsonObjects; // the same, one JSON object each
  std::string noneLine;                 // said when there is none
  std::string outcome; // what the programs do with the setting; empty where it is not this kind's
};

// One kind of output: how a port setting names it, what the machine has of it and how it
// is opened, and the facts the layers above word for their readers. Each kind is one room
// with one of these; the port choice holds the table.
struct OutputKind {
  std::string_view scheme = {}; // "gpio": the settings "gpio:..." (and "gpio" alone where it means one)
  std::string_view syntax = {}; // the settings it takes, for messages: "gpio:CHIP[:LINE,...]"
  // Whether the whole setting is one this kind takes.
  bool (*Parses)(std::string_view setting) = nullptr;
  // Opens it; throws OutputError naming the device and why.
  std::unique_ptr<IPortBackend> (*Open)(std::string_view setting) = nullptr;
  // What the machine has of this kind; nothing is opened for writing.
  std::vector<FoundOutput> (*List)() = nullptr;
  DeviceAdvice advice = {};
  // What one of its outputs is called: "line", "relay", "channel".
  std::string_view outputNoun = "line";
  // What its facts' identity is, where it is named: "serial" (a chip's label is not).
  std::string_view identityNoun = {};
  // Said of each one `bairo-script ports` lists, where there is more to know.
  std::string_view listingNote = {};
  // Its settings in the help's English, lines of two spaces' indent.
  std::string_view help = {};
  // The settings it takes in the windows' words, where syntax has English words in it.
  std::string_view japaneseSyntax = {};
  // Said by `bairo-script ports` of a kind the machine need not have: how one is addressed.
  std::string_view addressing = {};
  // What `bairo-script ports` finds of it, for that command's help, in lines of two
  // spaces' indent; empty where it finds none.
  std::string_view listingHelp = {};
  // Settings of its own, and the opening that is handed their values (used instead of
  // Open where there is one).
  std::span<const KindSetting> settings = {};
  std::unique_ptr<IPortBackend> (*OpenWith)(std::string_view setting, const KindSettingValues& values) = nullptr;
  std::vector<FoundOutput> (*ListWith)(const KindSettingValues& values) = nullptr;
  // Its own listing, instead of its FoundOutputs', where it has one.
  KindListing (*Listing)(std::string_view setting) = nullptr;
};

// The value of one of a kind's settings, else its default.
inline std::string KindSettingValue(const KindSettingValues& values, const KindSetting& setting) {
  const auto found = values.find(setting.key);
  return std::string(found == values.end() ? setting.defaultValue : std::string_view(found->second));
}
