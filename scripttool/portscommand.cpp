// SPDX-License-Identifier: MIT
// bairo-script ports.
#include "commands.h"

#include "jsontext/jsontext.h"
#include "linenames/linenames.h"
#include "port/selection/selection.h"
#include "programoutput/outputwords.h"
#include "settings/programsettings.h"

#include <cstring>
#include <ostream>

namespace {

// The port setting in force, and what the kinds with listings of their own show for it.
struct PortsInUse {
  const SettingValue& setting;
  OutputKinds kinds;
  std::vector<KindListing> listings;
  const Settings* settings = nullptr; // for the kinds' own, such as the port olad takes clients on
  LineNames lineNames;
};

// The outputs of the kinds without a listing of their own (GPIO chips, relay boards), each
// with the setting that chooses it.
std::vector<FoundOutput> OtherOutputs(const PortsInUse& inUse) {
  std::vector<FoundOutput> others;
  for (FoundOutput& found : ListOutputs(inUse.kinds, KindSettingsOf(*inUse.settings, inUse.kinds)))
    if (found.facts.kind && !found.facts.kind->Listing && !found.facts.simulated)
      others.push_back(std::move(found));
  return others;
}

std::string RefusalOf(const FoundOutput& found) {
  return found.mayOpen ? "" : std::string("no permission (") + std::strerror(found.refusal) + ")";
}

void PrintOtherOutputJson(const FoundOutput& found, std::ostream& out) {
  std::vector<std::string> held;
  for (const auto& [output, holder] : found.held)
    held.push_back("{\"output\": " + std::to_string(output) + ", \"by\": " + JsonString(holder) + "}");
  out << "{\"setting\": " << JsonString(found.setting) << ", \"kind\": " << JsonString(found.facts.kind ? std::string(found.facts.kind->scheme) : "")
      << ", \"device\": " << JsonString(found.facts.device)
      << ", \"identity\": " << JsonString(found.facts.identity) << ", \"outputs\": " << found.facts.outputs
      << ", \"lines\": " << found.lines
      << ", \"on\": " << (found.state ? std::to_string(*found.state) : "null") << ", \"held\": ["
      << Joined(held, ", ")
      << "], \"accessible\": " << (found.mayOpen ? "true" : "false")
      << ", \"why\": " << JsonString(RefusalOf(found)) << "}";
}

void PrintOtherOutputText(const FoundOutput& found, const std::string& setting, std::ostream& out) {
  out << found.setting << "  " << found.facts.device << "  " << FoundOutputInWords(found) << "  "
      << (found.mayOpen ? "may open" : RefusalOf(found)) << (found.setting == setting ? "  <- used" : "") << "\n";
}

void PrintPortsJson(const PortsInUse& inUse, std::ostream& out) {
  std::vector<std::string> ports;
  for (const KindListing& listing : inUse.listings)
    ports.insert(ports.end(), listing.jsonObjects.begin(), listing.jsonObjects.end());
  out << "{\"ports\": [" << Joined(ports, ", ") << "], \"outputs\": [";
  const std::vector<FoundOutput> others = OtherOutputs(inUse);
  for (std::size_t at = 0; at < others.size(); ++at) {
    out << (at ? ", " : "");
    PrintOtherOutputJson(others[at], out);
  }
  out << "], \"addressed\": [";
  const char* separator = "";
  for (const OutputKind* kind : inUse.kinds)
    if (!kind->addressing.empty()) {
      out << separator << "{\"syntax\": " << JsonString(kind->syntax) << ", \"how\": " << JsonString(kind->addressing)
          << "}";
      separator = ", ";
    }
  out << "], \"setting\": {\"value\": " << JsonString(inUse.setting.value)
      << ", \"origin\": " << JsonString(inUse.setting.origin) << "}, \"lineNames\": [";
  for (std::size_t line = 0; line < inUse.lineNames.size(); ++line)
    out << (line ? ", " : "") << JsonString(LineName(inUse.lineNames, static_cast<int>(line)));
  out << "]}\n";
}

// What the programs do with the setting in force.
std::string PortsOutcome(const PortsInUse& inUse) {
  for (const KindListing& listing : inUse.listings)
    if (!listing.outcome.empty())
      return listing.outcome;
  if (inUse.setting.value == SIMULATED_OUTPUT)
    return "the simulated port is used";
  return "the programs use " + inUse.setting.value;
}

void PrintPortsText(const PortsInUse& inUse, std::ostream& out) {
  for (const KindListing& listing : inUse.listings) {
    if (listing.lines.empty())
      out << listing.noneLine << "\n";
    for (const std::string& line : listing.lines)
      out << line << "\n";
  }
  for (const FoundOutput& found : OtherOutputs(inUse))
    PrintOtherOutputText(found, inUse.setting.value, out);
  // Kinds reached over the network, which no listing finds.
  for (const OutputKind* kind : inUse.kinds)
    if (!kind->addressing.empty())
      out << kind->addressing << "\n";
  out << "port setting: " << inUse.setting.value << " (" << inUse.setting.origin << "); "
      << PortsOutcome(inUse) << "\n";
  if (HasLineNames(inUse.lineNames)) {
    out << "line names:";
    for (int line = 0; line < 8; ++line)
      out << "  D" << line << " " << (inUse.lineNames[static_cast<std::size_t>(line)].empty() ? "-" : LineName(inUse.lineNames, line));
    out << "\n";
  }
}

} // namespace

int Ports(const std::vector<std::string>&, const Options& options, ScriptToolContext& context) {
  const SettingValue& setting = options.settings->Get("port");
  PortsInUse inUse{setting, context.kinds, {}, options.settings, LineNamesOf(*options.settings)};
  for (const OutputKind* kind : context.kinds)
    if (kind->Listing)
      inUse.listings.push_back(kind->Listing(setting.value));
  if (options.json)
    PrintPortsJson(inUse, context.out);
  else
    PrintPortsText(inUse, context.out);
  return 0;
}
