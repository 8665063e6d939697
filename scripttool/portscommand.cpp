// SPDX-License-Identifier: MIT
// bairo-script ports.
#include "commands.h"

#include "jsontext/jsonwriter.h"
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

void WriteOtherOutputJson(const FoundOutput& found, JsonWriter& json) {
  json.BeginObject()
      .Key("setting").String(found.setting)
      .Key("kind").String(found.facts.kind ? std::string(found.facts.kind->scheme) : "")
      .Key("device").String(found.facts.device)
      .Key("identity").String(found.facts.identity)
      .Key("outputs").Number(found.facts.outputs)
      .Key("lines").Number(found.lines)
      .Key("on");
  if (found.state)
    json.Number(*found.state);
  else
    json.Null();
  json.Key("held").BeginArray();
  for (const auto& [output, holder] : found.held)
    json.BeginObject().Key("output").Number(output).Key("by").String(holder).EndObject();
  json.EndArray().Key("accessible").Bool(found.mayOpen).Key("why").String(RefusalOf(found)).EndObject();
}

void PrintOtherOutputText(const FoundOutput& found, const std::string& setting, std::ostream& out) {
  out << found.setting << "  " << found.facts.device << "  " << FoundOutputInWords(found) << "  "
      << (found.mayOpen ? "may open" : RefusalOf(found)) << (found.setting == setting ? "  <- used" : "") << "\n";
}

void PrintPortsJson(const PortsInUse& inUse, std::ostream& out) {
  JsonWriter json(out);
  json.BeginObject().Key("ports").BeginArray();
  // Each kind's listing writes its own objects.
  for (const KindListing& listing : inUse.listings)
    for (const std::string& object : listing.jsonObjects)
      json.Raw(object);
  json.EndArray().Key("outputs").BeginArray();
  for (const FoundOutput& found : OtherOutputs(inUse))
    WriteOtherOutputJson(found, json);
  json.EndArray().Key("addressed").BeginArray();
  for (const OutputKind* kind : inUse.kinds)
    if (!kind->addressing.empty())
      json.BeginObject().Key("syntax").String(kind->syntax).Key("how").String(kind->addressing).EndObject();
  json.EndArray()
      .Key("setting").BeginObject()
      .Key("value").String(inUse.setting.value)
      .Key("origin").String(inUse.setting.origin)
      .EndObject()
      .Key("lineNames").BeginArray();
  for (std::size_t line = 0; line < inUse.lineNames.size(); ++line)
    json.String(LineName(inUse.lineNames, static_cast<int>(line)));
  json.EndArray().EndObject();
  out << "\n";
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

const char PORTS_USAGE[] =
    "usage: bairo-script ports [--json]\n"
    "Lists the outputs the machine has, whether this user may open each, and which one the\n"
    "programs use with the settings in force. Nothing is opened or written.\n";

std::string PortsKindsHelp(OutputKinds kinds) {
  std::string help;
  std::string addressed;
  for (const OutputKind* kind : kinds) {
    help += kind->listingHelp;
    if (!kind->addressing.empty())
      addressed.append(addressed.empty() ? "" : ", ").append(kind->advice.name);
  }
  if (!addressed.empty())
    help += "  Not looked for, each with a line that says how it is addressed: " + addressed + ".\n";
  return help;
}
