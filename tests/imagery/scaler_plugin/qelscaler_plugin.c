/* A stand-in for the maker's optional scaling library, loaded by the
 * scaler's tests: the four entry points the scaler looks up, with
 * libswscale's call shapes and formats in the maker's numbering (the
 * ff_pixfmt column). It scales 4-byte pixels by nearest neighbour, refuses
 * everything else, and counts what it was asked so that the tests can see
 * the calls. Built with QELS_WITHOUT_SCALE it lacks qels_scale, as a
 * damaged installation would. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#define QELS_EXPORT __attribute__((visibility("default")))

/* The maker's numbers of the four 4-byte RGB formats: argb, rgba, abgr, bgra. */
enum { kFirst32 = 27, kLast32 = 30 };

typedef struct {
  int src_w, src_h, dst_w, dst_h, flags;
} TContext;

/* What happened: calls of getContext, scale and freeContext; the last
 * getContext arguments (7 of them) and the last scale's first line and line
 * count. */
QELS_EXPORT int qels_test_calls[3];
QELS_EXPORT int qels_test_last_context[7];
QELS_EXPORT int qels_test_last_slice[2];

QELS_EXPORT void* qels_getContext(int srcW, int srcH, int srcFormat, int dstW, int dstH, int dstFormat, int flags,
                                  void* srcFilter, void* dstFilter, const double* param) {
  const int args[7] = {srcW, srcH, srcFormat, dstW, dstH, dstFormat, flags};
  TContext* c;
  (void)srcFilter;
  (void)dstFilter;
  (void)param;
  ++qels_test_calls[0];
  memcpy(qels_test_last_context, args, sizeof args);
  if (srcFormat != dstFormat || srcFormat < kFirst32 || srcFormat > kLast32) return NULL;
  if (srcW <= 0 || srcH <= 0 || dstW <= 0 || dstH <= 0) return NULL;
  c = (TContext*)malloc(sizeof *c);
  if (c == NULL) return NULL;
  c->src_w = srcW;
  c->src_h = srcH;
  c->dst_w = dstW;
  c->dst_h = dstH;
  c->flags = flags;
  return c;
}

#ifndef QELS_WITHOUT_SCALE
QELS_EXPORT int qels_scale(void* context, const uint8_t* const srcSlice[], const int srcStride[], int srcSliceY,
                           int srcSliceH, uint8_t* const dst[], const int dstStride[]) {
  const TContext* c = (const TContext*)context;
  int x, y;
  ++qels_test_calls[1];
  qels_test_last_slice[0] = srcSliceY;
  qels_test_last_slice[1] = srcSliceH;
  if (c == NULL || srcSliceY != 0 || srcSliceH != c->src_h) return 0;
  for (y = 0; y < c->dst_h; ++y) {
    const uint8_t* s = srcSlice[0] + (int64_t)(y * (int64_t)c->src_h / c->dst_h) * srcStride[0];
    uint8_t* d = dst[0] + (int64_t)y * dstStride[0];
    for (x = 0; x < c->dst_w; ++x) memcpy(d + 4 * x, s + 4 * (x * (int64_t)c->src_w / c->dst_w), 4);
  }
  return c->dst_h;
}
#endif

QELS_EXPORT void qels_freeContext(void* context) {
  ++qels_test_calls[2];
  free(context);
}

/* Looked up by the scaler, never called. */
QELS_EXPORT int ResizeBitmap32omp(void) { return 0; }
