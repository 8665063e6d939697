// SPDX-License-Identifier: MIT
#pragma once

#include "jsontext/jsontext.h"

#include <concepts>
#include <cstdio>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

// JSON written straight to a stream in the order it is given, with ", " between the items of
// an object or array and ": " after a member's name, as the machine-readable outputs are
// read; no document is built in memory. Each value in an object follows its Key().
class JsonWriter {
public:
  explicit JsonWriter(std::ostream& out) : m_out(out) {}

  JsonWriter& BeginObject() { return Open('{'); }
  JsonWriter& EndObject() { return Close('}'); }
  JsonWriter& BeginArray() { return Open('['); }
  JsonWriter& EndArray() { return Close(']'); }

  // A member's name, before its value.
  JsonWriter& Key(std::string_view name) {
    Separate();
    m_out << JsonString(name) << ": ";
    m_afterKey = true;
    return *this;
  }

  JsonWriter& String(std::string_view text) {
    Separate();
    m_out << JsonString(text);
    return *this;
  }

  template <std::integral Whole>
    requires(!std::same_as<Whole, bool>)
  JsonWriter& Number(Whole value) {
    Separate();
    // Through a wide type, so that a byte-sized number is written as a number, not a character.
    if constexpr (std::is_signed_v<Whole>)
      m_out << static_cast<long long>(value);
    else
      m_out << static_cast<unsigned long long>(value);
    return *this;
  }

  // A number with this many digits after the point (milliseconds to the microsecond: 3).
  JsonWriter& Number(double value, int decimals) {
    Separate();
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    m_out << text;
    return *this;
  }

  JsonWriter& Bool(bool value) {
    Separate();
    m_out << (value ? "true" : "false");
    return *this;
  }

  JsonWriter& Null() {
    Separate();
    m_out << "null";
    return *this;
  }

  // A value written as JSON elsewhere, put in as it is.
  JsonWriter& Raw(std::string_view json) {
    Separate();
    m_out << json;
    return *this;
  }

private:
  JsonWriter& Open(char bracket) {
    Separate();
    m_out << bracket;
    m_empty.push_back(true);
    return *this;
  }

  JsonWriter& Close(char bracket) {
    m_out << bracket;
    if (!m_empty.empty())
      m_empty.pop_back();
    return *this;
  }

  // The separator before an item: none after a member's name or at a container's start.
  void Separate() {
    if (m_afterKey) {
      m_afterKey = false;
      return;
    }
    if (m_empty.empty())
      return;
    if (!m_empty.back())
      m_out << ", ";
    m_empty.back() = false;
  }

  std::ostream& m_out;
  std::vector<bool> m_empty; // per open object or array: nothing written in it yet
  bool m_afterKey = false;
};
