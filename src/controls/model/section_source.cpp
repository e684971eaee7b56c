/*
 * Ends a source's links at its destruction, clearing each track bar's pointer before invalidating
 * the bar.
 */
#include "controls/model/section_source.h"

#include "controls/model/trackbar_model.h"

namespace qel {

ISectionSource::~ISectionSource() {
  for (TQelTrackBarModel* bar : linked_) {
    bar->section_bar_ = nullptr;
    bar->Invalidate();
  }
}

}  // namespace qel
