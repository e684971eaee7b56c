#pragma once
// The units' start-up and shutdown, in one fixed order.
//
// Units that need work before the program body (fill the CPU record, create
// the task pool, pick routines by processor, register formats) describe it as
// a TUnit. Each library that has such units offers one function returning its
// TUnitList, which already holds the lists of the libraries it builds on (see
// common/common_units.h). The program and every test main start one list with
// a TUnitsScope; its end runs the shutdowns in reverse order.
//
// The order is TUnitStep's, whatever order the lists name their units in, so
// it does not depend on link order or on which object files a program pulls
// in, and there are no namespace-scope objects with start-up work.
//
// Each unit starts at most once per process: a second StartUnits with the same
// unit only counts it, and its shutdown runs when the last scope that started
// it ends.
//
// Thread rules: start and finish on one thread, before other threads use the
// units and after they stopped.
#include <vector>

namespace qel {

// The order of the whole program's start-up. Shutdown runs backwards.
enum class TUnitStep : int {
  StartValues,  // common: the start-up time and counter, the system's version text
  CpuRecord,    // common: CpuIdentity from the processor
  TaskPool,     // common: the CPU sets and global_task_pool
  Log,          // log: the framework's module state; shutdown stops the global root
  RtpGuiWait,   // web: the RTP streams' wait hook for the Qt event loop
  // The imaging units, in the order their routine tables depend on each other.
  FillRoutine,          // the fill routine by processor
  ColourNames,          // the sorted colour-name list
  LowLevelRoutines,     // row routines and blends by processor
  LineLoops,            // resampling line loops and the splat table
  InstructionSetLevel,  // CpuInstructionSetLevel
  Conversion,           // matrices, converter registration, range tables
  ScalerProbe,          // the two optional scaling libraries
  PictureMemory,        // the picture record's allocation entry points
  GraphicFormat,        // the "qel" graphic format
  // The controls.
  HintCursor,  // the hint window's drag cursor
};

struct TUnit {
  TUnitStep Step;
  const char* Name;
  void (*Startup)();   // may be null
  void (*Shutdown)();  // may be null
};

using TUnitList = std::vector<const TUnit*>;

// Appends the units of b that a does not hold yet.
TUnitList MergeUnits(const TUnitList& a, const TUnitList& b);

// Starts the units of list not started yet, in step order.
void StartUnits(const TUnitList& list);
// Counts the units of list down and shuts those that reach zero down, in
// reverse step order.
void FinishUnits(const TUnitList& list);
// Whether unit has been started and not yet shut down.
bool UnitStarted(const TUnit& unit);

class TUnitsScope {
 public:
  explicit TUnitsScope(TUnitList list) : list_(std::move(list)) { StartUnits(list_); }
  ~TUnitsScope() { FinishUnits(list_); }
  TUnitsScope(const TUnitsScope&) = delete;
  TUnitsScope& operator=(const TUnitsScope&) = delete;

 private:
  TUnitList list_;
};

}  // namespace qel
