/*
 * Wraps single registry reads so that a missing key or value turns into a default or an empty
 * list. The value's type is checked before the typed read, and only the multi-string reader treats
 * a wrong type as an error.
 */
#include "support_tool/report_registry.h"

#include "rtl/format.h"

namespace qel {

const char* const ServiceStartTypeNames[6] = {"N/A", "Boot", "System", "Automatic", "Manual", "Disabled"};

std::string ReadRegString(TRootKey root, std::string_view key, std::string_view name, std::string_view default_value) {
  TRegistry reg(root);
  if (!reg.OpenKeyReadOnly(key)) return std::string(default_value);
  TRegValue value;
  if (!reg.GetValue(name, value) || (value.type != REG_SZ && value.type != REG_EXPAND_SZ))
    return std::string(default_value);
  return reg.ReadString(name);
}

int32_t ReadRegInteger(TRootKey root, std::string_view key, std::string_view name, int32_t default_value) {
  TRegistry reg(root);
  if (!reg.OpenKeyReadOnly(key)) return default_value;
  TRegValue value;
  if (!reg.GetValue(name, value) || value.type != REG_DWORD) return default_value;
  return reg.ReadInteger(name);
}

void ReadRegMultiSz(TRootKey root, std::string_view key, std::string_view name, TStringList& list) {
  list.Clear();
  TRegistry reg(root);
  if (!reg.OpenKeyReadOnly(key)) return;
  TRegValue value;
  if (!reg.GetValue(name, value)) return;
  // The list was cleared first, so a caller that catches this finds it empty, not with old
  // entries.
  if (value.type != REG_MULTI_SZ) throw ERegistryException("Stringlist expected...");
  for (std::string& s : reg.ReadMultiString(name)) list.Add(std::move(s));
}

std::string ServiceStartTypeName(int32_t start) {
  // The bounds keep start + 1 within the six names: -1 reads index 0, 2 reads index 3,
  // "Automatic", and 4 reads the last.
  if (start < -1 || start > 4) return Format("Unknown (%d)", start);
  return ServiceStartTypeNames[start + 1];
}

}  // namespace qel
