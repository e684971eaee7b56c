/*
 * Defines the imaging library's start-up units, each pairing a step and a name with its start
 * routine and, where there is one, its finish routine, and merges them with the row routines'
 * units into one list.
 */
#include "imagery/imagery_units.h"

#include "imagery/bgra.h"
#include "imagery/convert/color_space.h"
#include "imagery/cpu_instruction_set.h"
#include "imagery/picture_base.h"
#include "imagery/row/imagery_row_units.h"
#include "imagery/scaler_libraries.h"

namespace qel {

const TUnit ColourNamesUnit{TUnitStep::ColourNames, "colour names", detail::InitColorNames, detail::FreeColorNames};
// The null last member means this unit has no finish routine.
const TUnit InstructionSetLevelUnit{TUnitStep::InstructionSetLevel, "instruction-set level",
                                    detail::StartInstructionSetUnit, nullptr};
const TUnit ConversionUnit{TUnitStep::Conversion, "colour-space conversion", detail::StartConversionUnit,
                           detail::FinishConversionUnit};
const TUnit ScalerUnit{TUnitStep::ScalerProbe, "scaler libraries", detail::StartScalerUnit, detail::FinishScalerUnit};
const TUnit PictureMemoryUnit{TUnitStep::PictureMemory, "picture memory", detail::StartPictureMemoryUnit, nullptr};

const TUnitList& ImageryUnits() {
  // Built on the first call and kept, so later calls return the same list.
  static const TUnitList list =
      MergeUnits(ImageryRowUnits(), {&ColourNamesUnit, &InstructionSetLevelUnit, &ConversionUnit, &ScalerUnit, &PictureMemoryUnit});
  return list;
}

}  // namespace qel
