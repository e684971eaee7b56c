#pragma once
// What a track bar asks of the section bar it is linked to: the sections to
// draw in place of its own zones, their colours, and the zoom range to draw
// in place of its own selection. The section bar implements it; the track
// bar only holds a reference, which the source clears when it goes.
//
// Thread rules: none; the GUI thread only.
#include <vector>

#include "controls/model/colors.h"

namespace qel {

enum ESectionKind : uint8_t { skOther, skKeep, skCut };

struct TSectionSpan {
  double TimeIn = 0, TimeOut = 0;
  ESectionKind Kind = skKeep;
};

class TQelTrackBarModel;

class ISectionSource {
 public:
  ISectionSource() = default;
  ISectionSource(const ISectionSource&) = delete;
  ISectionSource& operator=(const ISectionSource&) = delete;
  // Unlinks every track bar still linked to this source.
  virtual ~ISectionSource();

  // -1 when the source has no section collection.
  virtual int SectionsCount() const = 0;
  virtual TSectionSpan SectionSpan(int index) const = 0;
  virtual TColor SectionColor() const = 0;     // keep sections
  virtual TColor SectionCutColor() const = 0;  // cut sections
  virtual double ZoomLowerBound() const = 0;
  virtual double ZoomUpperBound() const = 0;

 private:
  friend class TQelTrackBarModel;
  std::vector<TQelTrackBarModel*> linked_;
};

}  // namespace qel
