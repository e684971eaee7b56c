#pragma once
// The deployment settings: the values the maker leaves to whoever installs
// the tool (server addresses, the mail address, where the Windows prefix is,
// diagnostics). The tool has no configuration file; each setting is an
// environment variable with a built-in value. This unit is the one place
// that reads them and the one that documents them: its table is the
// README's settings table, row for row (a test compares the two).
//
// Values are read from the environment (OsPort()) on every call, so a
// changed setting takes effect at once (tests switch prefixes and servers
// that way).
//
// Thread rules: any thread, as long as nobody changes the environment meanwhile.
#include <cstdint>
#include <span>
#include <string>

namespace qel {

enum class TSetting : uint8_t {
  Prefix,
  WinePrefix,
  DebugOutput,
  ProductsUrl,
  UpdateUrl,
  Wine,
  SupportUrl,
  SupportDeadline,
  SupportEmail,
  MailProgram,
};

struct TSettingRow {
  TSetting id;
  const char* variable;  // the environment variable
  // The value when the variable is unset or empty; "" where the feature
  // that reads it works its default out itself (default_text says how).
  const char* built_in;
  // The README's columns, in its Markdown.
  const char* meaning;
  const char* default_text;
};

// Every setting, in the README's order.
std::span<const TSettingRow> SettingRows();
const TSettingRow& SettingRowOf(TSetting id);
inline const char* SettingName(TSetting id) { return SettingRowOf(id).variable; }

// The environment's value when it is set and not empty, else the built-in one.
std::string SettingValue(TSetting id);
// True when the environment sets the variable to something not empty.
bool SettingIsSet(TSetting id);

}  // namespace qel
