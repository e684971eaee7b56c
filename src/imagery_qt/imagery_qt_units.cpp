/*
 * Defines the unit that switches the "qel" format on and off, and merges it once with the imaging
 * units' list.
 */
#include "imagery_qt/imagery_qt_units.h"

#include "imagery/imagery_units.h"
#include "imagery_qt/qel_image_plugin.h"

namespace qel {

const TUnit GraphicFormatUnit{TUnitStep::GraphicFormat, "graphic format", RegisterQelGraphicFormat,
                              UnregisterQelGraphicFormat};

const TUnitList& ImageryQtUnits() {
  static const TUnitList list = MergeUnits(ImageryUnits(), {&GraphicFormatUnit});
  return list;
}

}  // namespace qel
