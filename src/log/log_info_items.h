#pragma once
// The placeholders that event headers, group headers and footers and
// formatted texts may contain, written as their name in braces ("{time}"),
// with the column width to which a log file pads each expansion (0: none).
// The log-file reader cuts event lines by the same widths. Constant tables.
#include <array>
#include <cstdint>
#include <string_view>

namespace qel {

enum Log_info_item : uint8_t {
  lii_index,
  lii_depth,
  lii_group,
  lii_id,
  lii_thread_id,
  lii_type,
  lii_ticks,
  lii_ticks_relative,
  lii_date,
  lii_date_short,
  lii_time,
  lii_time_short,
  lii_time_relative,
  lii_last_date,
  lii_last_date_short,
  lii_last_time,
  lii_last_time_short,
  lii_last_time_relative,
  lii_duration,
  lii_repeat_count,
  lii_add_count,
  lii_text,
  lii_pid,
  lii_module,
  lii_context,
  lii_child_count,
  lii_variant,
  lii_group_prefix,
  lii_chrono_microseconds,
  lii_chrono_milliseconds,
  lii_chrono_seconds,
  lii_chrono_time,
  lii_chrono_time_short,
  lii_chrono_percent,
  nb_info_items,  // counts the items; its row has an empty name and width 0
};

struct log_item_fmt {
  std::string_view name;
  int32_t width;
};

inline constexpr std::array<log_item_fmt, nb_info_items + 1> log_info_table = {{
    {"index", 6},
    {"depth", 2},
    {"group", 12},
    {"id", 6},
    {"thread_id", 4},
    {"type", 12},
    {"ticks", 19},
    {"ticks_relative", 19},
    {"date", 10},
    {"date_short", 7},
    {"time", 12},
    {"time_short", 8},
    {"time_relative", 12},
    {"last_date", 10},
    {"last_date_short", 6},
    {"last_time", 12},
    {"last_time_short", 8},
    {"last_time_relative", 12},
    {"duration", 0},
    {"repeat_count", 6},
    {"add_count", 6},
    {"text", 0},
    {"pid", 4},
    {"module", 0},
    {"context", 0},
    {"child_count", 6},
    {"variant", 0},
    {"group_prefix", 0},
    {"chrono_microseconds", 10},
    {"chrono_milliseconds", 7},
    {"chrono_seconds", 4},
    {"chrono_time", 12},
    {"chrono_time_short", 8},
    {"chrono_percent", 6},
    {"", 0},
}};

// The item whose name is exactly `name` (case-sensitive), or nb_info_items.
Log_info_item find_log_info_item(std::string_view name);

}  // namespace qel
