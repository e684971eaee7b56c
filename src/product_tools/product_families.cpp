/*
 * Maps the numeric codes of families and suite components to fixed facts through switch
 * statements, with no stored state. The functions take plain int, so a number outside the enums is
 * legal input and ends in a default branch. Callers therefore get an answer for each value: a late
 * rank, a placeholder text or an empty name.
 */
#include "product_tools/product_families.h"

namespace qel {

int FamilyPopularityRank(int family) {
  switch (family) {
    case qfVideoEditor:
      return 1;
    case qfMediaHub:
      return 2;
    case qfVideoCompressor:
      return 3;
    case qfMusicStudio:
      return 4;
    case qfPhotoEditor:
      return 5;
    case qfVideoDownloader:
      return 6;
    case qfVideoConverter:
      return 7;
    case qfScreenRecorder:
      return 8;
    case qfLumoPlayer:
      return 9;
    case qfMovieMaker:
      return 10;
    case qfGalvoTressin:
      return 11;
    case qfAudioConverter:
      return 12;
    // 9997 is above the ranks 1 to 12, so unranked families come last in an ascending sort and tie
    // with each other.
    default:
      return 9997;
  }
}

std::string SubFamilyDisplayName(int sub_family) {
  switch (sub_family) {
    case qsfNone:
      return "";
    case qsfDataDisc:
      return "Data Disc";
    case qsfVideoDisc:
      return "Video Disc";
    case qsfAudioDisc:
      return "Audio Disc";
    case qsfDiscCopy:
      return "Disc Copy";
    case qsfDiscImage:
      return "Disc Image";
    case qsfCoverDesigner:
      return "Cover Designer";
    case qsfDiscEraser:
      return "Disc Eraser";
    default:
      return "Unknown sub family";
  }
}

// The two shared tools are answered before product_id is looked at, so the suite switches need no
// case for them. For example, qsfDataDisc gives "QelMovieData" for id 13 and "QelBurnData" for id
// 32.
std::string SubFamilyExeName(int sub_family, int product_id) {
  // The copy and erase tools are one program installed with every suite.
  if (sub_family == qsfDiscCopy) return "QelDiscCopy";
  if (sub_family == qsfDiscEraser) return "QelDiscEraser";
  if (product_id == 10 || product_id == 13) {
    switch (sub_family) {
      case qsfDataDisc:
        return "QelMovieData";
      case qsfVideoDisc:
        return "QelMovieVideo";
      case qsfAudioDisc:
        return "QelMovieAudio";
      case qsfDiscImage:
        return "QelMovieImage";
      case qsfCoverDesigner:
        return "QelMovieCover";
      default:
        return "";
    }
  }
  if (product_id == 32) {
    switch (sub_family) {
      case qsfDataDisc:
        return "QelBurnData";
      case qsfVideoDisc:
        return "QelBurnVideo";
      case qsfAudioDisc:
        return "QelBurnAudio";
      case qsfDiscImage:
        return "QelBurnImage";
      case qsfCoverDesigner:
        return "QelBurnCover";
      default:
        return "";
    }
  }
  return "";
}

}  // namespace qel
