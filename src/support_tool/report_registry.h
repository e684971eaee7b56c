#pragma once
// Registry reads of the system report: single values with a default, the
// multi-string lists of the device class filters, and the names of a
// service's start types.
//
// The registry is the Windows prefix's (components/registry.h). Keys are given
// from the root ("\Software\..." or "Software\..."); every key is opened
// read-only and closed again before the call returns.
//
// Thread rules: free functions without state; each call uses its own
// TRegistry, so they may run on any thread.
#include <cstdint>
#include <string>
#include <string_view>

#include "components/registry.h"
#include "rtl/string_list.h"

namespace qel {

// The text value when the key opens and holds it as a string; else default_value
// (also for a value of another type: a report field never ends the report).
std::string ReadRegString(TRootKey root, std::string_view key, std::string_view name, std::string_view default_value);
// The integer (REG_DWORD) value when the key opens and holds it; else default_value.
int32_t ReadRegInteger(TRootKey root, std::string_view key, std::string_view name, int32_t default_value);

// Clears the list, then adds the strings of a multi-string value up to the
// first empty one. A key that does not open or a missing value leaves the
// list empty; a value of another type raises ERegistryException
// "Stringlist expected...".
void ReadRegMultiSz(TRootKey root, std::string_view key, std::string_view name, TStringList& list);

// A service's start type as the report names it, indexed by start + 1:
// "N/A" (-1, no such service), "Boot", "System", "Automatic", "Manual",
// "Disabled".
extern const char* const ServiceStartTypeNames[6];
// ServiceStartTypeNames[start + 1]; a start type outside -1..4 gives
// "Unknown (<start>)".
std::string ServiceStartTypeName(int32_t start);

}  // namespace qel
