#pragma once
// TLogRoot: the group at the top of a log tree, holding what the whole tree
// shares: the log folder, the date and time formats, the texts for true and
// false, and the contexts. Its creation time and counter value are the
// anchor every event time of the process derives from while it is the
// global root.
//
// The crash list (log_crash_list.h) locks itself.
//
// Thread rules: every property read and write takes the root's leaf lock
// (the event lock of its own event part); the format settings are immutable
// snapshots replaced as a whole, so readers keep a consistent copy without
// holding any lock. The context list locks itself.
#include <memory>
#include <string>

#include "log/log_crash_list.h"
#include "log/log_group.h"
#include "rtl/format_settings.h"

namespace qel {

class TLogRoot final : public TLogGroup, public virtual ILogRoot {
 public:
  // Named "root", discard 4096, autocreate and autostart on, the default
  // folder (KF_USER_APPDATA / "QEL"), texts, formats, header and footer.
  static std::shared_ptr<TLogRoot> Create();
  TLogRoot(Key);
  ~TLogRoot() override { set_tree_localiser(nullptr); }

  std::shared_ptr<ILogContextList> context_list() const override { return context_list_; }
  std::string crashlist_name() const override;
  std::string false_string() const override;
  std::string fq_filename() const override;
  std::string fq_path() const override;
  Tknown_folder location() const override;
  std::string long_date_format() const override;
  std::string long_time_format() const override;
  std::string native_language() const override;
  TOnLogFileLoaded OnLogFileLoaded() const override;
  std::string path() const override;
  std::string short_date_format() const override;
  std::string short_time_format() const override;
  std::string true_string() const override;

  void set_crashlist_name(const std::string& value) override;
  void set_false_string(const std::string& value) override;
  void set_location(Tknown_folder value) override;
  void set_long_date_format(const std::string& value) override;
  void set_long_time_format(const std::string& value) override;
  // A different name replaces the native settings by those of that locale
  // and then gives them the four format strings of the local settings.
  void set_native_language(const std::string& value) override;
  void set_OnLogFileLoaded(TOnLogFileLoaded value) override;
  void set_path(const std::string& value) override;
  void set_short_date_format(const std::string& value) override;
  void set_short_time_format(const std::string& value) override;
  void set_true_string(const std::string& value) override;

  // A crash log's line joins the list; other storages are ignored (false).
  bool register_crash(const std::shared_ptr<ILogStorage>& src) override;
  bool unregister_crash(const std::shared_ptr<ILogStorage>& src) override;
  bool sync(const std::shared_ptr<ILogStorage>& src, bool adding) override;
  int32_t build_crash_list(TStringList& list) override;
  const TLogCrashList& crash_list() const { return crash_list_; }

  void register_localise_proc(TLogLocaliseProc aProc) override {
    TLogGroup::register_localise_proc(aProc);
    set_tree_localiser(aProc);
  }

  bool find_context(std::shared_ptr<ILogContext>& ctx, const void* data, bool can_create) override;
  bool remove_context(const std::shared_ptr<ILogContext>& ctx) override;
  void clear_contexts() override;

  // ---- for the framework ----
  // The user's locale settings (locale) or the native language's, each with
  // the root's four date and time formats.
  std::shared_ptr<const TFormatSettings> format_settings(bool locale) const;
  TDateTime anchor_when() const { return anchor_when_; }
  int64_t anchor_ticks() const { return anchor_ticks_; }

 private:
  enum class FormatField { LongDate, ShortDate, LongTime, ShortTime };
  void set_format(FormatField field, const std::string& value);

  const TDateTime anchor_when_;
  const int64_t anchor_ticks_;
  const std::shared_ptr<TLogContextList> context_list_;
  // Holds the registered storages; released with the root.
  TLogCrashList crash_list_;

  // Under the leaf lock:
  Tknown_folder location_ = KF_USER_APPDATA;
  std::string crashlist_name_ = "crash_list";
  std::string path_ = "QEL";
  std::string true_string_ = "[x]";
  std::string false_string_ = "[ ]";
  std::string native_language_ = "en-US";
  std::shared_ptr<const TFormatSettings> fs_local_;
  std::shared_ptr<const TFormatSettings> fs_native_;
  TOnLogFileLoaded on_log_file_loaded_;
};

// The settings of a locale named as the system names languages ("fr-FR");
// the built-in en-US table for a name the system does not know.
TFormatSettings log_settings_for_locale(const std::string& name);

}  // namespace qel
