#pragma once
// The cache and TLB descriptor bytes of CPUID leaf 2 as Intel publishes them
// (the "Encoding of CPUID Leaf 2 Descriptors" table of the architecture
// manual, with the older sectored second-level entries 39h-3Eh and 73h).
// Pure data, thread-safe.
#include <cstdint>
#include <span>

namespace qel {

enum TCacheDescriptorKind : uint8_t {
  cdInstructionTlb = 0,
  cdDataTlb = 1,
  cdL1Code = 2,
  cdL1Data = 3,
  cdL2 = 4,
  cdL2Tlb = 5,
  cdL3 = 6,
  cdTrace = 7,
  cdOther = 8,
};

// Associativity value of a fully associative cache or TLB.
constexpr uint8_t kFullyAssociative = 0xFF;

struct TCacheDescriptor {
  uint8_t Descriptor;
  TCacheDescriptorKind Kind;
  int32_t Size;            // KB for caches, K-micro-ops for trace caches, page size in KB for TLBs
  uint8_t Ways;            // associativity
  uint8_t LineSize;        // bytes
  uint8_t LinesPerSector;  // 0 when not sectored
  int32_t Entries;         // TLB entries
};

// Sorted by descriptor; a descriptor may have more than one row.
std::span<const TCacheDescriptor> IntelCacheDescriptors();

// Descriptor meaning "leaf 2 reports no caches; read leaf 4".
constexpr uint8_t kDescriptorUseLeaf4 = 0xFF;

}  // namespace qel
