#pragma once
// The maker's product lines (families), the components of the product suites
// (sub-families) and the states the product detection reports, with the
// fixed facts attached to them: how popular a family is (the product box and
// the report archive order products by it) and the display and executable
// names of the suite components.
//
// Pure data and pure functions: thread-safe.
#include <cstdint>
#include <string>

namespace qel {

// One value per product line. The numbers are stored nowhere but are used by
// the detection rules (duplicate installs, sort priorities), so they never
// change; new lines are added at the end.
enum EQelFamilies : uint8_t {
  qfUnknown = 0,
  qfGalvoTressin = 1,  // the optical-drive filter driver; no catalogue row
  qfLumoPlayer = 2,
  qfCopyDisc = 3,
  qfMovieSuite = 4,
  qfBurnSuite = 5,
  qfDiscImage = 6,
  qfVideoConverter = 7,
  qfAudioRecorder = 8,
  qfPhotoAlbum = 9,
  qfScreenRecorder = 10,
  qfVideoEditor = 11,
  qfSlideShow = 12,
  qfDvdRipper = 13,
  qfCodecPack = 14,
  qfVideoEffects = 15,
  qfAudioConverter = 16,
  qfMusicStudio = 17,
  qfAudioEditor = 18,
  qfKaraoke = 19,
  qfCdRipper = 20,
  qfTagEditor = 21,
  qfPodcastMaker = 22,
  qfRadioRecorder = 23,
  qfVideoDownloader = 24,
  qfMediaHub = 25,
  qfPhotoEditor = 26,
  qfBackup = 27,
  qfMovieMaker = 28,
  qfGifMaker = 29,
  qfDiscLabel = 30,
  qfVideoCompressor = 31,
  qfSupportTools = 32,
};
constexpr int kQelFamilyCount = 33;

// Components of the suites (the burning suite and the movie suites); 0 is
// "no component".
enum EQelSubFamilies : uint8_t {
  qsfNone = 0,
  qsfDataDisc = 1,
  qsfVideoDisc = 2,
  qsfAudioDisc = 3,
  qsfDiscCopy = 4,
  qsfDiscImage = 5,
  qsfCoverDesigner = 6,
  qsfDiscEraser = 7,
};
constexpr int kQelSubFamilyCount = 8;

enum EQelProductState : uint8_t {
  qpsUnknown,
  qpsInitError,
  qpsError,
  qpsNotInstalled,
  qpsInstalled,
};

enum EQelLaunchResult : uint8_t {
  qlrUnknown,
  qlrError,
  qlrUninstalled,
  qlrLaunched,
  qlrAlreadyRunning,
};

// Lower is more popular; families without a rank give 9997.
int FamilyPopularityRank(int family);

// "" for qsfNone, "Unknown sub family" for values outside 0..7.
std::string SubFamilyDisplayName(int sub_family);

// Executable base name (without ".exe") of a suite component. The movie
// suites (product ids 10 and 13) and the burning suite (id 32) have their own
// executables, except the disc copy and the disc eraser, which all suites
// share. Empty for any other combination.
std::string SubFamilyExeName(int sub_family, int product_id);

}  // namespace qel
