#pragma once
// Colour quantization: the reduction of a picture's colours to a palette of
// at most 256 TBGRA entries.
//
// TOctreeQuantizer is the classic octree with alpha sums: pixels go down the
// tree by their R, G, B bits, and while there are more leaves than colours
// the deepest reducible node is folded into a leaf. TNeuronalQuantizer is a
// Kohonen network after NeuQuant, with an alpha channel, a gamma table and a
// sampling factor. TFastColorLookup (fast_color_lookup.h) maps colours to
// the indices of the palette a quantizer gives.
//
// Quantizers read packed RGB pictures of whole-byte pixels (24 and 32 bits)
// through the format table; the network also reads palette pictures. Other
// formats give no colours. A colour count asked for is clamped to 1..256.
//
// Thread rules: one object per thread; nothing is shared between objects.
#include <cstdint>
#include <memory>
#include <vector>

#include "imagery/bgra.h"

namespace qel {

struct TQelPictureBase;

class TQuantizer {
 public:
  explicit TQuantizer(int32_t amax_colors);
  virtual ~TQuantizer() = default;
  TQuantizer(const TQuantizer&) = delete;
  TQuantizer& operator=(const TQuantizer&) = delete;

  int32_t max_colors() const { return Fmax_colors; }
  virtual int32_t nb_colors() const { return Fmax_colors; }
  virtual void ProcessPicture(const TQelPictureBase& src) = 0;
  // Writes the palette to P (nb_colors entries); returns the count. P may be
  // null to ask for the count only.
  virtual int32_t GetColors(TBGRA* P) const {
    (void)P;
    return 0;
  }

 private:
  int32_t Fmax_colors;
};

class TOctreeQuantizer : public TQuantizer {
 public:
  explicit TOctreeQuantizer(int32_t amax_colors);
  ~TOctreeQuantizer() override;

  int32_t ColorBits() const { return FColorBits; }
  int32_t nb_colors() const override { return FLeafCount; }
  void ProcessPixel(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
  void ProcessPicture(const TQelPictureBase& src) override;
  int32_t GetColors(TBGRA* P) const override;

 private:
  struct TOctreeNode {
    bool IsLeaf = false;
    int32_t PixelCount = 0;
    int64_t RedSum = 0, GreenSum = 0, BlueSum = 0, Alphasum = 0;
    TOctreeNode* Next = nullptr;  // the next reducible node of the same level
    std::unique_ptr<TOctreeNode> Child[8];
  };
  std::unique_ptr<TOctreeNode> NewNode(int level);
  void Reduce();

  std::unique_ptr<TOctreeNode> FTree;
  int32_t FLeafCount = 0;
  TOctreeNode* FReducibleNodes[8] = {};
  int32_t FColorBits = 8;
};

class TNeuronalQuantizer : public TQuantizer {
 public:
  explicit TNeuronalQuantizer(int32_t amax_colors);

  double gamma() const { return Fgamma; }
  void set_gamma(double v);  // clamped to 0.1..2.5
  int32_t sampling_factor() const { return Fsampling_factor; }
  void set_sampling_factor(int32_t v);  // clamped to 1..30
  // Learns from scratch on every call.
  void ProcessPicture(const TQelPictureBase& src) override;
  int32_t GetColors(TBGRA* P) const override;

  // The step between samples, in pixels, for a picture of n pixels: a prime
  // that does not divide n.
  static int32_t SampleStep(int64_t n);

 private:
  struct Tnq_pixel {
    double a, b, g, r, bias, freq;
    bool pix_valid() const { return a == a && b == b && g == g && r == r; }
  };
  std::vector<Tnq_pixel> network;
  double Fgamma = 1.0;
  int32_t Fsampling_factor = 8;
};

}  // namespace qel
