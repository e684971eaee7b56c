#pragma once
// A small skin engine of our own for the skinned controls. A skin is a set
// of named sections; each paints a rectangle as a vertical two-colour
// gradient with an optional 1-pixel frame, lighter when hot and darker when
// pressed. There is no skin unless the program makes a manager and
// activates it, so by default every skinned control paints as its base.
//
// A control finds its manager through its skin data: its own, or the
// process-wide default. Switching a skin on, off or to other sections
// signals the controls, which repaint (and drop cached glyphs).
//
// Thread rules: GUI thread only.
#include <map>
#include <string>

#include <QObject>
#include <QPainter>
#include <QPointer>

#include "controls/model/colors.h"
#include "controls/model/geometry.h"

namespace qel {

struct TsSkinSection {
  TColor Color = clBtnFace;
  TColor ColorTo = clNone;  // clNone: a solid fill
  TColor Border = clNone;   // clNone: no frame
};

enum TsItemState : int { isNormal = 0, isHot = 1, isPressed = 2 };

class TsSkinManager : public QObject {
  Q_OBJECT

 public:
  using TSections = std::map<std::string, TsSkinSection>;

  explicit TsSkinManager(QObject* parent = nullptr);
  ~TsSkinManager() override;

  bool Active() const { return active_; }
  void SetActive(bool active);
  void SetSections(TSections sections);

  // Whether the active skin has the section (false while inactive).
  bool HasSection(const std::string& name) const;
  const TsSkinSection* Section(const std::string& name) const;
  // Paints the section over r in the state; false (nothing painted) without it.
  bool PaintItem(QPainter& p, const std::string& name, const TRect& r, int state) const;

  // The manager of controls that name none; none at start.
  static TsSkinManager* DefaultManager();
  static void SetDefaultManager(TsSkinManager* manager);

 signals:
  void SkinChanged();  // a new skin, or new sections of the active one
  void SkinRemoved();

 private:
  bool active_ = false;
  TSections sections_;
};

// A control's link to the skin engine.
class TsCommonData {
 public:
  explicit TsCommonData(int control_class, std::string section = {})
      : ControlClass(control_class), SkinSection(std::move(section)) {}

  const int ControlClass;
  std::string SkinSection;
  bool CustomColor = false;  // the control's own colours instead of the skin's
  bool MouseAbove = false;

  TsSkinManager* SkinManager() const { return manager_ ? manager_.data() : TsSkinManager::DefaultManager(); }
  void SetSkinManager(TsSkinManager* manager) { manager_ = manager; }
  bool Skinned() const {
    const TsSkinManager* m = SkinManager();
    return m && m->Active() && !CustomColor;
  }

 private:
  QPointer<TsSkinManager> manager_;
};

}  // namespace qel
