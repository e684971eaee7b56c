#pragma once
// The start-up units of the Qt side of pictures (the "qel" image format),
// with every imaging unit below it.
#include "rtl/units.h"

namespace qel {

extern const TUnit GraphicFormatUnit;  // qel_image_plugin.h: the "qel" image format

const TUnitList& ImageryQtUnits();

}  // namespace qel
