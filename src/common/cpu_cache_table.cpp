#include "common/cpu_cache_table.h"

namespace qel {

namespace {
constexpr uint8_t F = kFullyAssociative;
constexpr TCacheDescriptorKind IT = cdInstructionTlb, DT = cdDataTlb, C1 = cdL1Code, D1 = cdL1Data, L2 = cdL2,
                               ST = cdL2Tlb, L3 = cdL3, TR = cdTrace, OT = cdOther;

// {descriptor, kind, size, ways, line, lines per sector, TLB entries}
constexpr TCacheDescriptor kTable[] = {
    {0x00, OT, 0, 0, 0, 0, 0},         // null descriptor
    {0x01, IT, 4, 4, 0, 0, 32},        // 4 KB pages, 4-way, 32 entries
    {0x02, IT, 4096, F, 0, 0, 2},      // 4 MB pages, fully associative, 2 entries
    {0x03, DT, 4, 4, 0, 0, 64},        // 4 KB pages, 4-way, 64 entries
    {0x04, DT, 4096, 4, 0, 0, 8},      // 4 MB pages, 4-way, 8 entries
    {0x05, DT, 4096, 4, 0, 0, 32},     // DTLB1: 4 MB pages, 4-way, 32 entries
    {0x06, C1, 8, 4, 32, 0, 0},        // 8 KB, 4-way, 32-byte lines
    {0x08, C1, 16, 4, 32, 0, 0},       // 16 KB, 4-way, 32-byte lines
    {0x09, C1, 32, 4, 64, 0, 0},       // 32 KB, 4-way, 64-byte lines
    {0x0A, D1, 8, 2, 32, 0, 0},        // 8 KB, 2-way, 32-byte lines
    {0x0B, IT, 4096, 4, 0, 0, 4},      // 4 MB pages, 4-way, 4 entries
    {0x0C, D1, 16, 4, 32, 0, 0},       // 16 KB, 4-way, 32-byte lines
    {0x0D, D1, 16, 4, 64, 0, 0},       // 16 KB, 4-way, 64-byte lines
    {0x0E, D1, 24, 6, 64, 0, 0},       // 24 KB, 6-way, 64-byte lines
    {0x1D, L2, 128, 2, 64, 0, 0},      // 128 KB, 2-way
    {0x21, L2, 256, 8, 64, 0, 0},      // 256 KB, 8-way
    {0x22, L3, 512, 4, 64, 2, 0},      // 512 KB, 4-way, 2 lines per sector
    {0x23, L3, 1024, 8, 64, 2, 0},     // 1 MB, 8-way, 2 lines per sector
    {0x24, L2, 1024, 16, 64, 0, 0},    // 1 MB, 16-way
    {0x25, L3, 2048, 8, 64, 2, 0},     // 2 MB, 8-way, 2 lines per sector
    {0x29, L3, 4096, 8, 64, 2, 0},     // 4 MB, 8-way, 2 lines per sector
    {0x2C, D1, 32, 8, 64, 0, 0},       // 32 KB, 8-way
    {0x30, C1, 32, 8, 64, 0, 0},       // 32 KB, 8-way
    {0x39, L2, 128, 4, 64, 2, 0},      // 128 KB, 4-way, sectored
    {0x3A, L2, 192, 6, 64, 2, 0},      // 192 KB, 6-way, sectored
    {0x3B, L2, 128, 2, 64, 2, 0},      // 128 KB, 2-way, sectored
    {0x3C, L2, 256, 4, 64, 2, 0},      // 256 KB, 4-way, sectored
    {0x3D, L2, 384, 6, 64, 2, 0},      // 384 KB, 6-way, sectored
    {0x3E, L2, 512, 4, 64, 2, 0},      // 512 KB, 4-way, sectored
    {0x40, OT, 0, 0, 0, 0, 0},         // no L2, or with an L2 no L3
    {0x41, L2, 128, 4, 32, 0, 0},      // 128 KB, 4-way, 32-byte lines
    {0x42, L2, 256, 4, 32, 0, 0},      // 256 KB, 4-way, 32-byte lines
    {0x43, L2, 512, 4, 32, 0, 0},      // 512 KB, 4-way, 32-byte lines
    {0x44, L2, 1024, 4, 32, 0, 0},     // 1 MB, 4-way, 32-byte lines
    {0x45, L2, 2048, 4, 32, 0, 0},     // 2 MB, 4-way, 32-byte lines
    {0x46, L3, 4096, 4, 64, 0, 0},     // 4 MB, 4-way
    {0x47, L3, 8192, 8, 64, 0, 0},     // 8 MB, 8-way
    {0x48, L2, 3072, 12, 64, 0, 0},    // 3 MB, 12-way
    {0x49, L2, 4096, 16, 64, 0, 0},    // 4 MB, 16-way (L3 on Xeon MP family 0Fh model 06h)
    {0x4A, L3, 6144, 12, 64, 0, 0},    // 6 MB, 12-way
    {0x4B, L3, 8192, 16, 64, 0, 0},    // 8 MB, 16-way
    {0x4C, L3, 12288, 12, 64, 0, 0},   // 12 MB, 12-way
    {0x4D, L3, 16384, 16, 64, 0, 0},   // 16 MB, 16-way
    {0x4E, L2, 6144, 24, 64, 0, 0},    // 6 MB, 24-way
    {0x4F, IT, 4, 0, 0, 0, 32},        // 4 KB pages, 32 entries
    {0x50, IT, 4, 0, 0, 0, 64},        // 4 KB and 2 MB or 4 MB pages, 64 entries
    {0x51, IT, 4, 0, 0, 0, 128},       // 4 KB and 2 MB or 4 MB pages, 128 entries
    {0x52, IT, 4, 0, 0, 0, 256},       // 4 KB and 2 MB or 4 MB pages, 256 entries
    {0x55, IT, 2048, F, 0, 0, 7},      // 2 MB or 4 MB pages, fully associative, 7 entries
    {0x56, DT, 4096, 4, 0, 0, 16},     // DTLB0: 4 MB pages, 4-way, 16 entries
    {0x57, DT, 4, 4, 0, 0, 16},        // DTLB0: 4 KB pages, 4-way, 16 entries
    {0x59, DT, 4, F, 0, 0, 16},        // DTLB0: 4 KB pages, fully associative, 16 entries
    {0x5A, DT, 2048, 4, 0, 0, 32},     // DTLB0: 2 MB or 4 MB pages, 4-way, 32 entries
    {0x5B, DT, 4, 0, 0, 0, 64},        // 4 KB and 4 MB pages, 64 entries
    {0x5C, DT, 4, 0, 0, 0, 128},       // 4 KB and 4 MB pages, 128 entries
    {0x5D, DT, 4, 0, 0, 0, 256},       // 4 KB and 4 MB pages, 256 entries
    {0x60, D1, 16, 8, 64, 0, 0},       // 16 KB, 8-way
    {0x61, IT, 4, F, 0, 0, 48},        // 4 KB pages, fully associative, 48 entries
    {0x63, DT, 2048, 4, 0, 0, 32},     // 2 MB or 4 MB pages, 4-way, 32 entries
    {0x63, DT, 1048576, 4, 0, 0, 4},   //   and 1 GB pages, 4-way, 4 entries
    {0x64, DT, 4, 4, 0, 0, 512},       // 4 KB pages, 4-way, 512 entries
    {0x66, D1, 8, 4, 64, 0, 0},        // 8 KB, 4-way
    {0x67, D1, 16, 4, 64, 0, 0},       // 16 KB, 4-way
    {0x68, D1, 32, 4, 64, 0, 0},       // 32 KB, 4-way
    {0x6A, DT, 4, 8, 0, 0, 64},        // uTLB: 4 KB pages, 8-way, 64 entries
    {0x6B, DT, 4, 8, 0, 0, 256},       // DTLB: 4 KB pages, 8-way, 256 entries
    {0x6C, DT, 2048, 8, 0, 0, 128},    // DTLB: 2 MB or 4 MB pages, 8-way, 128 entries
    {0x6D, DT, 1048576, F, 0, 0, 16},  // DTLB: 1 GB pages, fully associative, 16 entries
    {0x70, TR, 12, 8, 0, 0, 0},        // 12 K-uops, 8-way
    {0x71, TR, 16, 8, 0, 0, 0},        // 16 K-uops, 8-way
    {0x72, TR, 32, 8, 0, 0, 0},        // 32 K-uops, 8-way
    {0x73, TR, 64, 8, 0, 0, 0},        // 64 K-uops, 8-way
    {0x76, IT, 2048, F, 0, 0, 8},      // 2 MB or 4 MB pages, fully associative, 8 entries
    {0x78, L2, 1024, 4, 64, 0, 0},     // 1 MB, 4-way
    {0x79, L2, 128, 8, 64, 2, 0},      // 128 KB, 8-way, 2 lines per sector
    {0x7A, L2, 256, 8, 64, 2, 0},      // 256 KB, 8-way, 2 lines per sector
    {0x7B, L2, 512, 8, 64, 2, 0},      // 512 KB, 8-way, 2 lines per sector
    {0x7C, L2, 1024, 8, 64, 2, 0},     // 1 MB, 8-way, 2 lines per sector
    {0x7D, L2, 2048, 8, 64, 0, 0},     // 2 MB, 8-way
    {0x7F, L2, 512, 2, 64, 0, 0},      // 512 KB, 2-way
    {0x80, L2, 512, 8, 64, 0, 0},      // 512 KB, 8-way
    {0x82, L2, 256, 8, 32, 0, 0},      // 256 KB, 8-way, 32-byte lines
    {0x83, L2, 512, 8, 32, 0, 0},      // 512 KB, 8-way, 32-byte lines
    {0x84, L2, 1024, 8, 32, 0, 0},     // 1 MB, 8-way, 32-byte lines
    {0x85, L2, 2048, 8, 32, 0, 0},     // 2 MB, 8-way, 32-byte lines
    {0x86, L2, 512, 4, 64, 0, 0},      // 512 KB, 4-way
    {0x87, L2, 1024, 8, 64, 0, 0},     // 1 MB, 8-way
    {0xA0, DT, 4, F, 0, 0, 32},        // DTLB: 4 KB pages, fully associative, 32 entries
    {0xB0, IT, 4, 4, 0, 0, 128},       // 4 KB pages, 4-way, 128 entries
    {0xB1, IT, 2048, 4, 0, 0, 8},      // 2 MB pages, 4-way, 8 entries (or 4 MB pages, 4 entries)
    {0xB2, IT, 4, 4, 0, 0, 64},        // 4 KB pages, 4-way, 64 entries
    {0xB3, DT, 4, 4, 0, 0, 128},       // 4 KB pages, 4-way, 128 entries
    {0xB4, DT, 4, 4, 0, 0, 256},       // DTLB1: 4 KB pages, 4-way, 256 entries
    {0xB5, IT, 4, 8, 0, 0, 64},        // 4 KB pages, 8-way, 64 entries
    {0xB6, IT, 4, 8, 0, 0, 128},       // 4 KB pages, 8-way, 128 entries
    {0xBA, DT, 4, 4, 0, 0, 64},        // DTLB1: 4 KB pages, 4-way, 64 entries
    {0xC0, DT, 4, 4, 0, 0, 8},         // 4 KB and 4 MB pages, 4-way, 8 entries
    {0xC1, ST, 4, 8, 0, 0, 1024},      // shared L2 TLB: 4 KB and 2 MB pages, 8-way, 1024 entries
    {0xC2, DT, 4, 4, 0, 0, 16},        // DTLB: 4 KB and 2 MB pages, 4-way, 16 entries
    {0xC3, ST, 4, 6, 0, 0, 1536},      // shared L2 TLB: 4 KB and 2 MB pages, 6-way, 1536 entries
    {0xC3, ST, 1048576, 4, 0, 0, 16},  //   and 1 GB pages, 4-way, 16 entries
    {0xC4, DT, 2048, 4, 0, 0, 32},     // DTLB: 2 MB or 4 MB pages, 4-way, 32 entries
    {0xCA, ST, 4, 4, 0, 0, 512},       // shared L2 TLB: 4 KB pages, 4-way, 512 entries
    {0xD0, L3, 512, 4, 64, 0, 0},      // 512 KB, 4-way
    {0xD1, L3, 1024, 4, 64, 0, 0},     // 1 MB, 4-way
    {0xD2, L3, 2048, 4, 64, 0, 0},     // 2 MB, 4-way
    {0xD6, L3, 1024, 8, 64, 0, 0},     // 1 MB, 8-way
    {0xD7, L3, 2048, 8, 64, 0, 0},     // 2 MB, 8-way
    {0xD8, L3, 4096, 8, 64, 0, 0},     // 4 MB, 8-way
    {0xDC, L3, 1536, 12, 64, 0, 0},    // 1.5 MB, 12-way
    {0xDD, L3, 3072, 12, 64, 0, 0},    // 3 MB, 12-way
    {0xDE, L3, 6144, 12, 64, 0, 0},    // 6 MB, 12-way
    {0xE2, L3, 2048, 16, 64, 0, 0},    // 2 MB, 16-way
    {0xE3, L3, 4096, 16, 64, 0, 0},    // 4 MB, 16-way
    {0xE4, L3, 8192, 16, 64, 0, 0},    // 8 MB, 16-way
    {0xEA, L3, 12288, 24, 64, 0, 0},   // 12 MB, 24-way
    {0xEB, L3, 18432, 24, 64, 0, 0},   // 18 MB, 24-way
    {0xEC, L3, 24576, 24, 64, 0, 0},   // 24 MB, 24-way
    {0xF0, OT, 64, 0, 0, 0, 0},        // 64-byte prefetching
    {0xF1, OT, 128, 0, 0, 0, 0},       // 128-byte prefetching
    {0xFE, OT, 0, 0, 0, 0, 0},         // no TLB descriptors: read leaf 18h
    {0xFF, OT, 0, 0, 0, 0, 0},         // no cache descriptors: read leaf 4
};
}  // namespace

std::span<const TCacheDescriptor> IntelCacheDescriptors() { return kTable; }

}  // namespace qel
