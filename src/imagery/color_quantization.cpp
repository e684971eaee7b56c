/*
 * Reduces a picture's colours to a small palette in two ways. In both, ProcessPicture builds up
 * state and GetColors turns it into palette entries, so it has to run first. The octree adds every
 * pixel to a leaf's sums and folds nodes as soon as there are too many leaves; its state carries
 * over from one picture to the next. The network starts afresh for each picture and pulls a row of
 * neurons towards sampled pixels, by less and less as the training goes on.
 */
#include "imagery/color_quantization.h"

#include <algorithm>
#include <cmath>

#include "imagery/picture_base.h"
#include "rtl/math.h"

namespace qel {

namespace {

// The pictures the quantizers read as packed pixels: whole-byte RGB of 24
// or 32 bits. Everything else would read components that are not there.
bool IsPackedRgb(const TQelPictureBase& p) {
  const TPixelFormatInformation& fi = p.infos();
  return fi.color_space == CS_RGB && fi.pixel_type == PT_PACKED && (fi.bpp == 24 || fi.bpp == 32) && p.data[0] &&
         p.width > 0 && p.height > 0;
}

// Plane 1 holds the palette entries. The size test also keeps the sampler from dividing by a zero
// width or pixel count.
bool IsPalette(const TQelPictureBase& p) {
  return p.infos().pixel_type == PT_PALETTE && p.data[0] && p.data[1] && p.width > 0 && p.height > 0;
}

// NaN is caught first because clamp would let it through and its conversion to an integer is
// undefined. Clamping before the cast turns 256.2 into 255 instead of an out-of-range value.
uint8_t RoundByte(double v) {
  if (!(v == v)) return 0;  // NaN
  return static_cast<uint8_t>(std::clamp(std::nearbyint(v), 0.0, 255.0));
}

}  // namespace

// The lower bound of 1 matters: the octree can always fold down to one leaf but not to none, and
// the network divides by the count.
TQuantizer::TQuantizer(int32_t amax_colors) : Fmax_colors(std::clamp(amax_colors, 1, 256)) {}

// ---- octree -----------------------------------------------------------------------

TOctreeQuantizer::TOctreeQuantizer(int32_t amax_colors) : TQuantizer(amax_colors) {}

TOctreeQuantizer::~TOctreeQuantizer() = default;

// Levels run from 0 at the root to FColorBits, where nodes are leaves. Inner nodes go to the front
// of their level's reducible list, so the newest is folded first; the list only borrows them, as
// the parent's Child pointer owns them.
std::unique_ptr<TOctreeQuantizer::TOctreeNode> TOctreeQuantizer::NewNode(int level) {
  auto node = std::make_unique<TOctreeNode>();
  node->IsLeaf = level == FColorBits;
  if (node->IsLeaf) {
    ++FLeafCount;
  } else {
    node->Next = FReducibleNodes[level];
    FReducibleNodes[level] = node.get();
  }
  return node;
}

void TOctreeQuantizer::ProcessPixel(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  if (!FTree) FTree = NewNode(0);
  TOctreeNode* node = FTree.get();
  for (int level = 0; !node->IsLeaf; ++level) {
    const int mask = 128 >> level;
    // One bit of each component picks the child. For R 200, G 100, B 50 the top bits are 1, 0, 0,
    // giving child 4; the next bits are 1, 1, 0, giving child 6.
    const int i = (r & mask ? 4 : 0) | (g & mask ? 2 : 0) | (b & mask ? 1 : 0);
    if (!node->Child[i]) node->Child[i] = NewNode(level + 1);
    node = node->Child[i].get();
  }
  // The pixel is added before any folding, since Reduce may free this very leaf. Folding repeats
  // because a node with a single child leaves the leaf count unchanged.
  ++node->PixelCount;
  node->RedSum += r;
  node->GreenSum += g;
  node->BlueSum += b;
  node->Alphasum += a;
  while (FLeafCount > max_colors()) Reduce();
}

void TOctreeQuantizer::Reduce() {
  // The search starts at the deepest level, so the children of the node found are all leaves and
  // their sums are complete.
  int level = FColorBits - 1;
  while (level > 0 && !FReducibleNodes[level]) --level;
  TOctreeNode* node = FReducibleNodes[level];
  if (!node) return;
  FReducibleNodes[level] = node->Next;
  int children = 0;
  for (auto& c : node->Child) {
    if (!c) continue;
    node->PixelCount += c->PixelCount;
    node->RedSum += c->RedSum;
    node->GreenSum += c->GreenSum;
    node->BlueSum += c->BlueSum;
    node->Alphasum += c->Alphasum;
    c.reset();
    ++children;
  }
  node->IsLeaf = true;
  // Folding three leaves into their parent changes the count by 1 - 3 = -2.
  FLeafCount += 1 - children;
}

void TOctreeQuantizer::ProcessPicture(const TQelPictureBase& src) {
  if (!IsPackedRgb(src)) return;
  const TPixelFormatInformation& fi = src.infos();
  const int bytes = fi.bpp / 8, r = fi.cpos[0] / 8, g = fi.cpos[1] / 8, b = fi.cpos[2] / 8;
  // A position of 255 marks a format without alpha; its pixels count as opaque.
  const int a = fi.cpos[3] == 255 ? -1 : fi.cpos[3] / 8;
  for (int32_t y = 0; y < src.height; ++y) {
    const uint8_t* p = src.data[0] + int64_t{y} * src.linesize[0];
    for (int32_t x = 0; x < src.width; ++x, p += bytes) {
      if (a < 0)
        ProcessPixel(p[r], p[g], p[b], 255);
      else if (p[a] == 0)
        ProcessPixel(0, 0, 0, 0);  // every transparent pixel is the same colour
      else
        ProcessPixel(p[r], p[g], p[b], p[a]);
    }
  }
}

int32_t TOctreeQuantizer::GetColors(TBGRA* P) const {
  // P needs room for FLeafCount entries, which a call with null reports.
  if (!P || !FTree) return FLeafCount;
  int32_t n = 0;
  const auto walk = [&](const auto& self, const TOctreeNode& node) -> void {
    if (node.IsLeaf) {
      const int64_t c = node.PixelCount;
      const auto avg = [c](int64_t sum) { return static_cast<uint8_t>(c ? sum / c : 0); };
      P[n++] = {avg(node.BlueSum), avg(node.GreenSum), avg(node.RedSum), avg(node.Alphasum)};
      return;
    }
    for (const auto& child : node.Child)
      if (child) self(self, *child);
  };
  walk(walk, *FTree);
  return n;
}

// ---- network ----------------------------------------------------------------------

TNeuronalQuantizer::TNeuronalQuantizer(int32_t amax_colors) : TQuantizer(amax_colors) {}

// clamp would pass NaN on, so it is replaced by 1.0 beforehand.
void TNeuronalQuantizer::set_gamma(double v) { Fgamma = std::clamp(v == v ? v : 1.0, 0.1, 2.5); }

void TNeuronalQuantizer::set_sampling_factor(int32_t v) { Fsampling_factor = std::clamp(v, 1, 30); }

// A prime that does not divide n shares no factor with it, so stepping modulo n visits every pixel
// before one repeats. A 640 x 480 picture has 307200 pixels, not a multiple of 499, so the step is
// 499.
int32_t TNeuronalQuantizer::SampleStep(int64_t n) {
  for (int32_t p : {499, 491, 487})
    if (n % p != 0) return p;
  return 503;
}

void TNeuronalQuantizer::ProcessPicture(const TQelPictureBase& src) {
  const int32_t colors = max_colors();
  uint8_t biaisvalues[256];
  // With gamma 1 the table is the identity; with gamma 2 the value 64 becomes 128.
  for (int i = 0; i < 256; ++i) biaisvalues[i] = static_cast<uint8_t>(Round(255.0 * std::pow(i / 255.0, 1.0 / Fgamma)));
  network.assign(static_cast<size_t>(colors), Tnq_pixel{});
  // The neurons start spread along the grey axis, and their frequencies add up to 1.
  for (int32_t i = 0; i < colors; ++i) {
    Tnq_pixel& n = network[static_cast<size_t>(i)];
    n.b = n.g = n.r = biaisvalues[256 * i / colors];
    n.a = i <= 15 ? 16.0 * i : 255.0;
    n.freq = 1.0 / colors;
    n.bias = 0;
  }
  const bool packed = IsPackedRgb(src), palette = IsPalette(src);
  if (!packed && !palette) return;

  const TPixelFormatInformation& fi = src.infos();
  const int bytes = packed ? fi.bpp / 8 : 1;
  const int ro = fi.cpos[0] / 8, go = fi.cpos[1] / 8, bo = fi.cpos[2] / 8;
  const int ao = packed && fi.cpos[3] != 255 ? fi.cpos[3] / 8 : -1;
  const uint8_t index_mask = static_cast<uint8_t>((1u << fi.cbits) - 1);
  // A sample: pixel k of the picture, counted row by row (never a byte of
  // the rows' padding).
  const auto sample = [&](int64_t k, double(&c)[4]) {  // a, b, g, r
    const uint8_t* p = src.data[0] + (k / src.width) * src.linesize[0] + (k % src.width) * bytes;
    if (palette) {
      const uint8_t* e = src.data[1] + 4 * (p[0] & index_mask);  // B, G, R, A
      if (e[3] == 0) {
        c[0] = c[1] = c[2] = c[3] = 0;
      } else {
        c[0] = e[3], c[1] = e[0], c[2] = e[1], c[3] = e[2];
      }
      return;
    }
    if (ao >= 0 && p[ao] == 0) {
      c[0] = c[1] = c[2] = c[3] = 0;
      return;
    }
    c[0] = ao >= 0 ? p[ao] : 255;
    c[1] = biaisvalues[p[bo]], c[2] = biaisvalues[p[go]], c[3] = biaisvalues[p[ro]];
  };

  const int64_t n = int64_t{src.width} * src.height;
  // 307200 pixels at factor 8 give 38400 samples and a decay every 384, about 100 decays in all.
  // The lower bounds of 1 keep tiny pictures from a zero modulus.
  const int64_t samples = std::max<int64_t>(1, n / Fsampling_factor);
  const int64_t delta = std::max<int64_t>(1, samples / 100);
  const int32_t alphadec = (Fsampling_factor - 1) / 3 + 30;
  const int64_t step = SampleStep(n);
  // The neighbourhood starts at 32 neurons whatever the network's size:
  // small palettes are pulled together while it shrinks and part again
  // once it is below two.
  double alpha = 1024, radius = 32;
  int32_t radpower[32] = {};
  // Holds alpha / 1024 scaled by 262144, falling off with the square of k. At the start, with
  // alpha 1024 and r 32, k = 0 gives 262144, a full move, and k = 16 gives 196608, a factor of
  // 0.75.
  const auto build_radpower = [&] {
    const int r = static_cast<int>(radius);
    if (r < 2) return;
    for (int k = 0; k < r && k < 32; ++k)
      radpower[k] = static_cast<int32_t>(std::floor(alpha * (r * r - k * k) * 256 / (r * r)));
  };
  build_radpower();
  const auto move = [](Tnq_pixel& px, const double(&c)[4], double f) {
    px.a += f * (c[0] - px.a);
    px.b += f * (c[1] - px.b);
    px.g += f * (c[2] - px.g);
    px.r += f * (c[3] - px.r);
  };
  int64_t pos = 0;
  for (int64_t i = 0; i < samples; ++i) {
    double c[4];
    sample(pos, c);
    // The contest: the nearest neuron gains frequency, the best biased wins.
    double best = 1 << 30, best_biased = 1 << 30;
    int32_t nearest = 0, winner = 0;
    for (int32_t j = 0; j < colors; ++j) {
      Tnq_pixel& px = network[static_cast<size_t>(j)];
      const double d =
          std::fabs(px.a - c[0]) + std::fabs(px.b - c[1]) + std::fabs(px.g - c[2]) + std::fabs(px.r - c[3]);
      if (d < best) best = d, nearest = j;
      if (d - px.bias < best_biased) best_biased = d - px.bias, winner = j;
      // Each neuron's bias grows by its frequency per sample and drops by 1 when it is the
      // nearest. With 256 neurons at frequency 1/256, one that is nearest once in 256 samples
      // breaks even; one that is seldom nearest builds up bias until it wins and gets moved.
      const double loss = px.freq / 1024;
      px.freq -= loss;
      px.bias += loss * 1024;
    }
    network[static_cast<size_t>(nearest)].freq += 1.0 / 1024;
    network[static_cast<size_t>(nearest)].bias -= 1;
    move(network[static_cast<size_t>(winner)], c, alpha / 1024);
    const int r = static_cast<int>(radius);
    if (r >= 2) {
      for (int k = 0; k < r; ++k) {
        const double f = radpower[std::min(k, 31)] / 262144.0;
        // Both sides stop at the ends of the row of neurons; the neighbourhood does not wrap
        // round.
        if (winner + 1 + k <= std::min(colors - 1, winner + r))
          move(network[static_cast<size_t>(winner + 1 + k)], c, f);
        if (winner - 1 - k >= std::max(0, winner - r)) move(network[static_cast<size_t>(winner - 1 - k)], c, f);
      }
    }
    pos = (pos + step) % n;
    if ((i + 1) % delta == 0) {
      alpha -= alpha / alphadec;
      // After 82 decays the radius falls from 32 to below 2, and from then on only the winner
      // moves.
      radius -= radius / 30;
      build_radpower();
    }
  }
}

int32_t TNeuronalQuantizer::GetColors(TBGRA* P) const {
  if (!P) return max_colors();
  for (int32_t i = 0; i < max_colors(); ++i) {
    // Before the first ProcessPicture the network is empty, so every entry comes out as zero, as
    // does a neuron holding NaN.
    const Tnq_pixel* px = static_cast<size_t>(i) < network.size() ? &network[static_cast<size_t>(i)] : nullptr;
    P[i] =
        px && px->pix_valid() ? TBGRA{RoundByte(px->b), RoundByte(px->g), RoundByte(px->r), RoundByte(px->a)} : TBGRA{};
  }
  return max_colors();
}

}  // namespace qel
