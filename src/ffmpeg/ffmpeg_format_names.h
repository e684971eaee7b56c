#pragma once
// The names of FFmpeg's pixel and sample formats by their numbers in the
// FFmpeg 2.0 generation, which the option records of ffmpeg_option.h store.
// (A loaded FFmpeg numbers its formats differently: code that talks to it maps
// formats by these names.)
//
// Thread rules: constant tables; pure functions.
#include <cstdint>

// X(number, name) for each of the 144 pixel formats: "none" (-1), 0 to 111
// in FFmpeg's order, then 291 to 321.
// clang-format off
#define QEL_FFMPEG_PIXEL_FORMATS(X) \
  X(-1, "none") \
  X(0, "yuv420p") \
  X(1, "yuyv422") \
  X(2, "rgb24") \
  X(3, "bgr24") \
  X(4, "yuv422p") \
  X(5, "yuv444p") \
  X(6, "yuv410p") \
  X(7, "yuv411p") \
  X(8, "gray8") \
  X(9, "monowhite") \
  X(10, "monoblack") \
  X(11, "pal8") \
  X(12, "yuvj420p") \
  X(13, "yuvj422p") \
  X(14, "yuvj444p") \
  X(15, "xvmc_mpeg2_mc") \
  X(16, "xvmc_mpeg2_idct") \
  X(17, "uyvy422") \
  X(18, "uyyvyy411") \
  X(19, "bgr8") \
  X(20, "bgr4") \
  X(21, "bgr4_byte") \
  X(22, "rgb8") \
  X(23, "rgb4") \
  X(24, "rgb4_byte") \
  X(25, "nv12") \
  X(26, "nv21") \
  X(27, "argb") \
  X(28, "rgba") \
  X(29, "abgr") \
  X(30, "bgra") \
  X(31, "gray16be") \
  X(32, "gray16le") \
  X(33, "yuv440p") \
  X(34, "yuvj440p") \
  X(35, "yuva420p") \
  X(36, "vdpau_h264") \
  X(37, "vdpau_mpeg1") \
  X(38, "vdpau_mpeg2") \
  X(39, "vdpau_wmv3") \
  X(40, "vdpau_vc1") \
  X(41, "rgb48be") \
  X(42, "rgb48le") \
  X(43, "rgb565be") \
  X(44, "rgb565le") \
  X(45, "rgb555be") \
  X(46, "rgb555le") \
  X(47, "bgr565be") \
  X(48, "bgr565le") \
  X(49, "bgr555be") \
  X(50, "bgr555le") \
  X(51, "vaapi_moco") \
  X(52, "vaapi_idct") \
  X(53, "vaapi_vld") \
  X(54, "yuv420p16le") \
  X(55, "yuv420p16be") \
  X(56, "yuv422p16le") \
  X(57, "yuv422p16be") \
  X(58, "yuv444p16le") \
  X(59, "yuv444p16be") \
  X(60, "vdpau_mpeg4") \
  X(61, "dxva2_vld") \
  X(62, "rgb444le") \
  X(63, "rgb444be") \
  X(64, "bgr444le") \
  X(65, "bgr444be") \
  X(66, "gray8a") \
  X(67, "bgr48be") \
  X(68, "bgr48le") \
  X(69, "yuv420p9be") \
  X(70, "yuv420p9le") \
  X(71, "yuv420p10be") \
  X(72, "yuv420p10le") \
  X(73, "yuv422p10be") \
  X(74, "yuv422p10le") \
  X(75, "yuv444p9be") \
  X(76, "yuv444p9le") \
  X(77, "yuv444p10be") \
  X(78, "yuv444p10le") \
  X(79, "yuv422p9be") \
  X(80, "yuv422p9le") \
  X(81, "vda_vld") \
  X(82, "gbrp") \
  X(83, "gbrp9be") \
  X(84, "gbrp9le") \
  X(85, "gbrp10be") \
  X(86, "gbrp10le") \
  X(87, "gbrp16be") \
  X(88, "gbrp16le") \
  X(89, "yuva422p_libav") \
  X(90, "yuva444p_libav") \
  X(91, "yuva420p9be") \
  X(92, "yuva420p9le") \
  X(93, "yuva422p9be") \
  X(94, "yuva422p9le") \
  X(95, "yuva444p9be") \
  X(96, "yuva444p9le") \
  X(97, "yuva420p10be") \
  X(98, "yuva420p10le") \
  X(99, "yuva422p10be") \
  X(100, "yuva422p10le") \
  X(101, "yuva444p10be") \
  X(102, "yuva444p10le") \
  X(103, "yuva420p16be") \
  X(104, "yuva420p16le") \
  X(105, "yuva422p16be") \
  X(106, "yuva422p16le") \
  X(107, "yuva444p16be") \
  X(108, "yuva444p16le") \
  X(109, "vdpau") \
  X(110, "xyz12le") \
  X(111, "xyz12be") \
  X(291, "rgba64be") \
  X(292, "rgba64le") \
  X(293, "bgra64be") \
  X(294, "bgra64le") \
  X(295, "0rgb") \
  X(296, "rgb0") \
  X(297, "0bgr") \
  X(298, "bgr0") \
  X(299, "yuva444p") \
  X(300, "yuva422p") \
  X(301, "yuv420p12be") \
  X(302, "yuv420p12le") \
  X(303, "yuv420p14be") \
  X(304, "yuv420p14le") \
  X(305, "yuv422p12be") \
  X(306, "yuv422p12le") \
  X(307, "yuv422p14be") \
  X(308, "yuv422p14le") \
  X(309, "yuv444p12be") \
  X(310, "yuv444p12le") \
  X(311, "yuv444p14be") \
  X(312, "yuv444p14le") \
  X(313, "gbrp12be") \
  X(314, "gbrp12le") \
  X(315, "gbrp14be") \
  X(316, "gbrp14le") \
  X(317, "gbrap") \
  X(318, "gbrap16be") \
  X(319, "gbrap16le") \
  X(320, "yuvj411p") \
  X(321, "nb")
// clang-format on

// X(number, name) for each of the 11 sample formats.
#define QEL_FFMPEG_SAMPLE_FORMATS(X) \
  X(-1, "none")                      \
  X(0, "u8")                         \
  X(1, "s16")                        \
  X(2, "s32")                        \
  X(3, "flt")                        \
  X(4, "dbl")                        \
  X(5, "u8p")                        \
  X(6, "s16p")                       \
  X(7, "s32p")                       \
  X(8, "fltp")                       \
  X(9, "dblp")

namespace qel {

// The name of a format number, or "*invalid*" for a number not in the table.
const char* PixelFormatName(int32_t fmt);
const char* SampleFormatName(int32_t fmt);

}  // namespace qel
