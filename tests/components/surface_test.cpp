#include "components/surface.h"

#include <gtest/gtest.h>

namespace qel {
namespace {

TEST(MemorySurface, AnswersAsProgrammed) {
  auto s = std::make_shared<TMemorySurface>(MakeFourCC('N', 'V', '1', '2'), 64, 32, 64, 48);
  EXPECT_EQ(s->Size(), 64u * 48);
  TSurfaceDesc d;
  ASSERT_EQ(s->GetDesc(d), S_OK);
  EXPECT_EQ(d.Format, 0x3231564Eu);
  EXPECT_EQ(d.Type, D3DRTYPE_SURFACE);
  EXPECT_EQ(d.Width, 64u);
  EXPECT_EQ(d.Height, 32u);

  // Busy twice, then the lock; a second lock while locked is refused.
  s->SetPendingLocks(2);
  TLockedRect r;
  EXPECT_EQ(s->LockRect(r), E_PENDING);
  EXPECT_EQ(s->LockRect(r), E_PENDING);
  ASSERT_EQ(s->LockRect(r), S_OK);
  EXPECT_EQ(r.pBits, s->Bits());
  EXPECT_EQ(r.Pitch, 64);
  EXPECT_TRUE(s->Locked());
  EXPECT_EQ(s->LockRect(r), D3DERR_INVALIDCALL);
  EXPECT_EQ(s->UnlockRect(), S_OK);
  EXPECT_EQ(s->UnlockRect(), D3DERR_INVALIDCALL);
  // Refused calls count too: two pending, one granted and one refused lock make 4, and the failed
  // second unlock makes 2.
  EXPECT_EQ(s->LockCalls(), 4);
  EXPECT_EQ(s->UnlockCalls(), 2);

  s->SetLockResult(E_FAIL);
  EXPECT_EQ(s->LockRect(r), E_FAIL);
  EXPECT_FALSE(s->Locked());
  s->SetDescResult(E_FAIL);
  s->SetType(D3DRTYPE_TEXTURE);
  EXPECT_EQ(s->GetDesc(d), E_FAIL);
  s->SetDescResult(S_OK);
  ASSERT_EQ(s->GetDesc(d), S_OK);
  EXPECT_EQ(d.Type, D3DRTYPE_TEXTURE);
}

TEST(MemorySurface, RawHoldersTakeReferencesOnlyWhileAnOwnerLives) {
  auto s = std::make_shared<TMemorySurface>(D3DFMT_X8R8G8B8, 2, 2, 8, 2);
  ISurface* raw = s.get();
  {
    std::shared_ptr<ISurface> ref = TakeSurfaceReference(raw);
    EXPECT_EQ(ref.get(), raw);
    EXPECT_EQ(s.use_count(), 2);
  }
  EXPECT_EQ(s.use_count(), 1);
  EXPECT_EQ(TakeSurfaceReference(nullptr), nullptr);
  // No shared_ptr owns this stack object, so there is no ownership to share and the answer is null
  // rather than a pointer that could dangle.
  TMemorySurface unowned(D3DFMT_X8R8G8B8, 2, 2, 8, 2);
  EXPECT_EQ(TakeSurfaceReference(&unowned), nullptr);
}

}  // namespace
}  // namespace qel
