#pragma once
// The registry roots the tests fill, by their short names.
#include "components/registry.h"

namespace qel::test {
inline constexpr TRootKey HKLM = TRootKey::HKEY_LOCAL_MACHINE;
inline constexpr TRootKey HKCU = TRootKey::HKEY_CURRENT_USER;
}  // namespace qel::test
