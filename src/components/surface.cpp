/*
 * Plays a lockable surface from plain memory: setters store the answers, and GetDesc and LockRect
 * consult them before giving out the description or the pixels. Each method after the constructor
 * holds the mutex, so counters and lock state change together.
 */
#include "components/surface.h"

namespace qel {

// A zero or negative pitch gives an empty buffer; pitch 64 with 48 rows gives 3072 bytes.
TMemorySurface::TMemorySurface(uint32_t format, uint32_t width, uint32_t height, int32_t pitch, uint32_t rows)
    : pitch_(pitch), bits_(static_cast<size_t>(pitch > 0 ? pitch : 0) * rows) {
  desc_.Format = format;
  desc_.Width = width;
  desc_.Height = height;
}

int32_t TMemorySurface::GetDesc(TSurfaceDesc& desc) {
  std::lock_guard lock(mutex_);
  if (desc_result_ != S_OK) return desc_result_;
  desc = desc_;
  return S_OK;
}

int32_t TMemorySurface::LockRect(TLockedRect& locked) {
  std::lock_guard lock(mutex_);
  // Counted before the checks, so refused attempts show in LockCalls too.
  ++lock_calls_;
  if (locked_) return D3DERR_INVALIDCALL;
  // After SetPendingLocks(2), two calls answer E_PENDING and the third reaches lock_result_; calls
  // refused while locked use up none.
  if (pending_ > 0) {
    --pending_;
    return E_PENDING;
  }
  if (lock_result_ != S_OK) return lock_result_;
  locked_ = true;
  locked.Pitch = pitch_;
  locked.pBits = bits_.data();
  return S_OK;
}

int32_t TMemorySurface::UnlockRect() {
  std::lock_guard lock(mutex_);
  ++unlock_calls_;
  if (!locked_) return D3DERR_INVALIDCALL;
  locked_ = false;
  return S_OK;
}

void TMemorySurface::SetDescResult(int32_t hr) {
  std::lock_guard lock(mutex_);
  desc_result_ = hr;
}

void TMemorySurface::SetType(uint32_t type) {
  std::lock_guard lock(mutex_);
  desc_.Type = type;
}

void TMemorySurface::SetPendingLocks(int count) {
  std::lock_guard lock(mutex_);
  pending_ = count;
}

void TMemorySurface::SetLockResult(int32_t hr) {
  std::lock_guard lock(mutex_);
  lock_result_ = hr;
}

int TMemorySurface::LockCalls() const {
  std::lock_guard lock(mutex_);
  return lock_calls_;
}

int TMemorySurface::UnlockCalls() const {
  std::lock_guard lock(mutex_);
  return unlock_calls_;
}

bool TMemorySurface::Locked() const {
  std::lock_guard lock(mutex_);
  return locked_;
}

}  // namespace qel
