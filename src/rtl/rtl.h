#pragma once
// The whole run time in one include.
#include "rtl/codepage.h"
#include "rtl/datetime.h"
#include "rtl/exceptions.h"
#include "rtl/format.h"
#include "rtl/format_settings.h"
#include "rtl/ini_file.h"
#include "rtl/math.h"
#include "rtl/memory_stream.h"
#include "rtl/stream.h"
#include "rtl/string_list.h"
#include "rtl/strings.h"
