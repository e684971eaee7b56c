#pragma once
// The system facts the main window keeps for the information dialog, the
// report summary and the upload: a plain record, filled once at the main
// window's first activation by the system gatherers.
// Not synchronised; the GUI thread owns it.
#include <string>

namespace qel {

struct TQelSysInfo {
  std::string OsVer;
  std::string SysType;
  std::string CpuName;
  std::string TotalRam;
  std::string OemManufacturer;
  std::string OemModel;
  std::string CompName;
  std::string DirectX;
  std::string Imapi;
  std::string SystemLocale;
  std::string UserLocale;
  bool HasOemInfo = false;
};

}  // namespace qel
