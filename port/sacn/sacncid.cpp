// SPDX-License-Identifier: MIT
#include "sacncid.h"

#include <cstdio>
#include <fstream>
#include <filesystem>
#include <sys/random.h>
#include <unistd.h>

namespace {

std::string CidText(const E131Cid& cid) {
  std::string text;
  char digits[3];
  for (std::size_t at = 0; at < cid.size(); ++at) {
    if (at == 4 || at == 6 || at == 8 || at == 10)
      text += '-';
    std::snprintf(digits, sizeof digits, "%02x", cid[at]);
    text += digits;
  }
  return text;
}

std::optional<E131Cid> ParseCid(const std::string& text) {
  E131Cid cid{};
  std::size_t byte = 0;
  for (std::size_t at = 0; at < text.size() && byte < cid.size();) {
    if (text[at] == '-') {
      ++at;
      continue;
    }
    unsigned value = 0;
    if (at + 2 > text.size() || std::sscanf(text.c_str() + at, "%2x", &value) != 1)
      return std::nullopt;
    cid[byte++] = static_cast<std::uint8_t>(value);
    at += 2;
  }
  if (byte != cid.size())
    return std::nullopt;
  return cid;
}

// A version 4 UUID.
E131Cid RandomCid() {
  E131Cid cid{};
  if (::getrandom(cid.data(), cid.size(), 0) != static_cast<ssize_t>(cid.size()))
    for (std::size_t at = 0; at < cid.size(); ++at)
      cid[at] = static_cast<std::uint8_t>(static_cast<unsigned>(::getpid()) * 2654435761u >> (at % 4 * 8));
  cid[6] = static_cast<std::uint8_t>((cid[6] & 0x0f) | 0x40);
  cid[8] = static_cast<std::uint8_t>((cid[8] & 0x3f) | 0x80);
  return cid;
}

// From /etc/machine-id and the universe, by FNV-1a: the same on each start of this machine.
E131Cid DerivedCid(std::uint16_t universe) {
  std::string machine;
  std::ifstream("/etc/machine-id") >> machine;
  const std::string universeText = std::to_string(universe);
  E131Cid cid{};
  std::uint64_t hash = 14695981039346656037ull;
  const auto mix = [&hash](unsigned char c) {
    hash ^= c;
    hash *= 1099511628211ull;
  };
  for (std::size_t at = 0; at < cid.size(); ++at) {
    for (const char c : machine)
      mix(static_cast<unsigned char>(c));
    for (const char c : universeText)
      mix(static_cast<unsigned char>(c));
    mix(static_cast<unsigned char>(at));
    cid[at] = static_cast<std::uint8_t>(hash >> 32);
  }
  cid[6] = static_cast<std::uint8_t>((cid[6] & 0x0f) | 0x40);
  cid[8] = static_cast<std::uint8_t>((cid[8] & 0x3f) | 0x80);
  return cid;
}

} // namespace

E131Cid StableCid(const std::string& folder, std::uint16_t universe) {
  if (folder.empty())
    return DerivedCid(universe);
  const std::filesystem::path file = std::filesystem::path(folder) / ("universe-" + std::to_string(universe) + ".cid");
  std::string text;
  if (std::ifstream in(file); in >> text)
    if (const auto cid = ParseCid(text))
      return *cid;
  const E131Cid cid = RandomCid();
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  // Written beside it and linked to its name, which fails where another program that
  // started at the same time put its own there first: then that one is the id.
  const std::filesystem::path partial = file.string() + "." + std::to_string(::getpid());
  bool written = false;
  {
    std::ofstream out(partial);
    out << CidText(cid) << "\n";
    written = static_cast<bool>(out.flush());
  }
  const bool linked = written && ::link(partial.c_str(), file.c_str()) == 0;
  std::filesystem::remove(partial, error);
  if (linked)
    return cid;
  if (std::ifstream in(file); in >> text)
    if (const auto kept = ParseCid(text))
      return *kept;
  return DerivedCid(universe);
}
