#pragma once
// The start-up units of the imaging library, in the order of rtl/units.h.
#include "rtl/units.h"

namespace qel {

extern const TUnit ColourNamesUnit;          // bgra.h: the sorted colour-name list
extern const TUnit InstructionSetLevelUnit;  // cpu_instruction_set.h
extern const TUnit ConversionUnit;           // convert/color_space.h: matrices, converter classes
extern const TUnit ScalerUnit;               // scaler_libraries.h: the optional scaling libraries
extern const TUnit PictureMemoryUnit;        // picture_base.h: the memory entry points

// The imaging library's units with those of the row routines and the common
// library.
const TUnitList& ImageryUnits();

}  // namespace qel
