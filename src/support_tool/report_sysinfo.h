#pragma once
// The system facts of the support report: what the information dialog shows
// and the report's [System] section sends, gathered into TQelSysInfo, plus
// the small readers they are made of (memory, processor, maker, versions).
//
// Facts of the machine are Linux's own (platform/machine_facts.h): memory,
// processor, architecture, host name, DMI maker and model, locales. What only
// a Windows system has (DirectX, the IMAPI service, oeminfo.ini) is read from
// the Windows prefix and reads "N/A" or nothing when the prefix lacks it.
//
// Thread rules: free functions without state of their own; the record is
// plain data owned by its holder (the main window, GUI thread).
#include <cstdint>
#include <string>
#include <string_view>

#include "support_tool/qel_sys_info.h"

namespace qel {

// Clears info, then fills every field of the record the main window keeps.
// False when an exception cut the gathering short; the fields filled up to
// then stay.
bool ReadSysInfo(TQelSysInfo& info);

// The tool's own file version (the build's).
std::string GetAppVersion();
// The file's version text with every "," turned into "." and every blank
// removed; empty when the file has none. file is a Linux path.
std::string GetFileVersionDotted(const std::string& file);

// The machine's memory as the report writes it (TotalRamTextOf).
std::string GetTotalRamText();
// MB := bytes / 2^20 (rounded down) + 1. Below 1024 MB "%d MB"; otherwise the
// gigabytes with two decimals ("%f GB"), where a fraction of exactly .99
// counts as the next whole number (a 2040 MB machine reads "2.00 GB", not
// "1.99 GB").
std::string TotalRamTextOf(uint64_t total_bytes);

// The processor's name (CpuNameOf): its brand string, else the kernel's
// "model name", else its identifier.
std::string GetCpuName();
// name_string trimmed; when that is empty, identifier trimmed; when that is
// empty too, "<Unknown CPU>".
std::string CpuNameOf(std::string_view name_string, std::string_view identifier);

// The prefix's system folder (drive_c/windows/system32), without a trailing
// delimiter; empty when there is none.
std::string GetSystemDir();
// The computer's maker and model. When "oeminfo.ini" exists in the system
// folder: its [General] "Manufacturer" and "Model" (empty when missing) and
// true. Otherwise the machine's DMI vendor and product name, true when the
// firmware gave either. False (both empty) when neither source knows.
// sys_root is where /sys lies (for tests).
bool ReadOemInfo(std::string& manufacturer, std::string& model, const std::string& sys_root = "/sys");

// "%s (%s)" of a locale's English language and country names
// ("de_DE.UTF-8" gives "German (Germany)").
std::string LocaleDisplayText(std::string_view locale_name);

// The report turns the file-system redirection of 32-bit processes on 64-bit
// Windows off while it looks into the system folder, and back on afterwards.
// A Linux process sees the prefix as it is, so both do nothing; they stay so
// the callers read as they do on Windows.
void DisableWow64Redirection();
void RevertWow64Redirection();

}  // namespace qel
