#pragma once
// The media components of the support report: DirectShow filters, audio and
// video codecs, as the Windows prefix's registry records them.
//
// Each gatherer clears its list first. A key that cannot be opened leaves a
// marker line in the list instead of its names: "***Unable to open registry
// key (1)***" for the list's main key, "***Unable to open registry key
// (2)***" for a key below it.
//
// Thread rules: free functions without state; any thread.
#include "rtl/string_list.h"

namespace qel {

extern const char* const kRegKeyMarker1;  // "***Unable to open registry key (1)***"
extern const char* const kRegKeyMarker2;  // "***Unable to open registry key (2)***"

// The friendly names of the registered DirectShow filters (classes root
// "\CLSID\{083863F1-70DE-11d0-BD40-00A0C911CE86}\Instance") whose server
// file ("\CLSID\<id>\InprocServer32", default value) exists in the prefix.
void GetDirectShowFilters(TStringList& list);
// The friendly names of the audio compressors the device enumerator lists
// for the current user (key "{33D9A761-90C8-11D0-BD43-00A0C911CE86}" under
// "\Software\Microsoft\ActiveMovie\devenum").
void GetAudioCodecs(TStringList& list);
// The video compressors: the "vidc." drivers of the local machine's
// "Drivers32" key by the friendly names the current user's device
// enumerator key ({33D9A760-...}) gives them; when that key does not open,
// the (2) marker and the driver names as they are.
void GetVideoCodecs(TStringList& list);

}  // namespace qel
