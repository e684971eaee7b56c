#pragma once
// The section bar's edited section: the selected section of the bar's
// collection, read and written with the bar's rules (the neighbours follow a
// moved edge, a section of the other kind fills the room left behind).
//
// Thread rules: none; the GUI thread only.
#include <functional>
#include <string>

#include "controls/model/section_source.h"
#include "controls/model/sections.h"

namespace qel {

class TQelSectionBarModel;

// The edited section, read and written with the bar's rules.
class TQelSectionWrapper {
 public:
  explicit TQelSectionWrapper(TQelSectionBarModel& bar) : bar_(bar) {}
  std::function<void()> OnChange;

  TQelSection* Section() const;
  // Selects s (OnSectionSelected and the change event when it differs).
  void SetSection(TQelSection* s);
  // The edited section takes s's settings / s takes the edited one's.
  void GetFrom(const TQelSection& s);
  void PutIn(TQelSection& s) const;

  // Without an edited section these report "No section selected, returning
  // default value" to the debugger output and give Min, -1, skOther,
  // "No section" or none.
  double TimeIn() const;
  double TimeOut() const;
  double Center() const;
  int index() const;
  ESectionKind Kind() const;
  std::string name() const;
  TQelSection* NextSection() const;
  TQelSection* PreviousSection() const;
  std::string StrTimeIn() const;
  std::string StrTimeOut() const;

  // The edges with the neighbour rules: the neighbour's edge follows, or a
  // section of the other kind is added between the edge and the bar's end.
  void SetTimeIn(double x);
  void SetTimeOut(double x);
  void SetCenter(double c);
  void SetIndex(int i);
  void SetKind(ESectionKind k);
  void SetName(std::string n);
  // Swaps the edges and applies the neighbour rules (no change event).
  void Switch();
  // Sets both edges of an edited cut, taking what lies between (see .cpp).
  void HardCutSet(double in, double out);

 private:
  bool Check() const;
  void Changed() {
    if (OnChange) OnChange();
  }
  void EdgeIn(TQelSection* s, double x);
  void EdgeOut(TQelSection* s, double x);
  void FillRoom(TQelSection* s, double in, double out);

  TQelSectionBarModel& bar_;
};

}  // namespace qel
