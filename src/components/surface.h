#pragma once
// Hardware surfaces: pictures decoded by a video accelerator whose pixels
// stay with the surface. What the imaging code needs of one is small: its
// description (format, type, size), a lock that maps its memory for reading,
// and the unlock. On Windows these were Direct3D 9 surfaces of DXVA2
// decoding; here ISurface is that interface, and TMemorySurface an
// implementation over plain memory whose answers tests can program.
//
// Reference counting is the shared_ptr's: an ISurface is always owned by a
// shared_ptr (make_shared), and a holder that keeps only a raw pointer (a
// picture record's plane 3) takes a reference with TakeSurfaceReference.
//
// Results are the platform's status codes: S_OK, or a negative code such as
// E_PENDING ("still busy, ask again") or D3DERR_INVALIDCALL.
//
// Thread rules: TMemorySurface is safe to call from any thread; a lock is
// held by one caller at a time.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace qel {

inline constexpr int32_t S_OK = 0;
inline constexpr int32_t E_FAIL = static_cast<int32_t>(0x80004005u);
inline constexpr int32_t E_PENDING = static_cast<int32_t>(0x8000000Au);
inline constexpr int32_t D3DERR_INVALIDCALL = static_cast<int32_t>(0x8876086Cu);

// Resource types of a description.
inline constexpr uint32_t D3DRTYPE_SURFACE = 1;
inline constexpr uint32_t D3DRTYPE_TEXTURE = 3;

// Surface formats: numbered ones and four-character codes.
constexpr uint32_t MakeFourCC(char a, char b, char c, char d) {
  return static_cast<uint8_t>(a) | static_cast<uint8_t>(b) << 8 | static_cast<uint8_t>(c) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}
inline constexpr uint32_t D3DFMT_R8G8B8 = 20;
inline constexpr uint32_t D3DFMT_A8R8G8B8 = 21;
inline constexpr uint32_t D3DFMT_X8R8G8B8 = 22;
inline constexpr uint32_t D3DFMT_R5G6B5 = 23;
inline constexpr uint32_t D3DFMT_X1R5G5B5 = 24;
inline constexpr uint32_t D3DFMT_A1R5G5B5 = 25;
inline constexpr uint32_t D3DFMT_R3G3B2 = 27;
inline constexpr uint32_t D3DFMT_A8B8G8R8 = 32;
inline constexpr uint32_t D3DFMT_X8B8G8R8 = 33;

struct TSurfaceDesc {
  uint32_t Format = 0;
  uint32_t Type = D3DRTYPE_SURFACE;
  uint32_t Width = 0;
  uint32_t Height = 0;
};

// The mapped memory of a locked surface: the first row and the bytes from
// one row to the next.
struct TLockedRect {
  int32_t Pitch = 0;
  void* pBits = nullptr;
};

class ISurface : public std::enable_shared_from_this<ISurface> {
 public:
  virtual ~ISurface() = default;
  virtual int32_t GetDesc(TSurfaceDesc& desc) = 0;
  // Maps the whole surface for reading; E_PENDING while the accelerator
  // still works on it.
  virtual int32_t LockRect(TLockedRect& locked) = 0;
  virtual int32_t UnlockRect() = 0;
};

// A reference to the surface behind a raw pointer; empty for null or for a
// surface no shared_ptr owns (any more).
inline std::shared_ptr<ISurface> TakeSurfaceReference(ISurface* surface) {
  return surface ? surface->weak_from_this().lock() : nullptr;
}

// A surface in memory: Pitch x Rows bytes, described as Format, Width x
// Height. Rows covers every plane of the format (1.5 x Height for NV12).
class TMemorySurface : public ISurface {
 public:
  TMemorySurface(uint32_t format, uint32_t width, uint32_t height, int32_t pitch, uint32_t rows);

  int32_t GetDesc(TSurfaceDesc& desc) override;
  int32_t LockRect(TLockedRect& locked) override;
  int32_t UnlockRect() override;

  // The pixels, for the test that fills or reads them.
  uint8_t* Bits() { return bits_.data(); }
  size_t Size() const { return bits_.size(); }
  int32_t Pitch() const { return pitch_; }

  // ---- programmed answers ----
  // GetDesc answers hr (S_OK: the description).
  void SetDescResult(int32_t hr);
  // The resource type the description reports.
  void SetType(uint32_t type);
  // The next `count` locks answer E_PENDING, then locks succeed again.
  void SetPendingLocks(int count);
  // Every lock answers hr until set back to S_OK.
  void SetLockResult(int32_t hr);

  // ---- what happened ----
  int LockCalls() const;
  int UnlockCalls() const;
  bool Locked() const;

 private:
  mutable std::mutex mutex_;
  TSurfaceDesc desc_;
  int32_t pitch_;
  std::vector<uint8_t> bits_;
  int32_t desc_result_ = S_OK;
  int32_t lock_result_ = S_OK;
  int pending_ = 0;
  int lock_calls_ = 0;
  int unlock_calls_ = 0;
  bool locked_ = false;
};

}  // namespace qel
