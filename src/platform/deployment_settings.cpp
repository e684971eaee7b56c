/*
 * Resolves the deployment settings from one static table and the process environment. A lookup
 * takes the setting's variable first and falls back to the built-in text of its row when that is
 * unset or empty. No value is cached here, so each call asks for the variable again.
 */
#include "platform/deployment_settings.h"

#include <iterator>

#include "platform/os_port.h"

namespace qel {

namespace {

// The third column is the value SettingValue falls back to; the last two are descriptive text. A
// changed default therefore has to be edited in both places, as with "30" and "`30`". Where the
// third column is "", as for Prefix, the caller gets an empty string, and the fallback described
// in the last column is not worked out in this table.
const TSettingRow kRows[] = {
    {TSetting::Prefix, "QEL_PREFIX", "",
     "the Windows prefix: registry hives `system.reg` (HKEY_LOCAL_MACHINE), `user.reg` (HKEY_CURRENT_USER) and "
     "`drive_c/`, laid out as Wine lays it out; created (mode 0700) on the first registry write",
     "`$WINEPREFIX`, else `~/.wine` when it exists, else `$XDG_DATA_HOME/qel/prefix` (`~/.local/share/qel/prefix`)"},
    {TSetting::WinePrefix, "WINEPREFIX", "",
     "Wine's own prefix setting, used when `QEL_PREFIX` is not set, so that products installed with Wine are found",
     "unset"},
    {TSetting::DebugOutput, "QEL_DEBUG_OUTPUT", "", "`1` writes the library's debugger-output lines to stderr",
     "unset (no output)"},
    {TSetting::ProductsUrl, "QEL_PRODUCTS_URL", "https://www.qel-software.example",
     "the maker's web site: product pages (`/products/...`) and the shop (`/shop.php`)",
     "`https://www.qel-software.example`"},
    {TSetting::UpdateUrl, "QEL_UPDATE_URL", "https://update.qel-software.example",
     "the maker's update server with the products' version files (`/update/...`)",
     "`https://update.qel-software.example`"},
    {TSetting::Wine, "QEL_WINE", "wine",
     "the program that runs the maker's Windows programs from the prefix (started with `WINEPREFIX` set)", "`wine`"},
    {TSetting::SupportUrl, "QEL_SUPPORT_URL", "https://support.qel-software.example",
     "the support server that takes the requests: `http[s]://host[:port]` only, the upload always goes to its path "
     "`/qelrep_robot.php`; `https` addresses are verified (certificate chain against the system's trust store, host "
     "name), `http` ones go unencrypted",
     "`https://support.qel-software.example`"},
    {TSetting::SupportDeadline, "QEL_SUPPORT_DEADLINE", "30",
     "the seconds the support server has for its whole answer once it has received the whole request (a whole "
     "number from 1 to 3600; any other value is ignored); a server still answering then fails the post, as does "
     "one whose answer is longer than 64 KiB, and the mail route is offered. The deadline comes on top of the "
     "post's fixed read time-out of 10 s, which fails the post when the server takes nothing of the request and "
     "sends nothing of its answer for 10 s in a row: a request still on its way over a slow line is no silence, "
     "but a server that thinks for more than 10 s before it answers fails within any deadline; the deadline bounds "
     "an answer that keeps trickling in",
     "`30`"},
    {TSetting::SupportEmail, "QEL_SUPPORT_EMAIL", "support@qel-software.example",
     "the support address of the mail route", "`support@qel-software.example`"},
    {TSetting::MailProgram, "QEL_MAIL_PROGRAM", "xdg-email",
     "the program the mail route hands the prepared message to, with `xdg-email`'s arguments (`--utf8 --subject ... "
     "--body ... --attach <file> <address>`); a name looked up in `PATH` or a full path",
     "`xdg-email`"},
};

// The environment's value; "" when unset or empty.
std::string FromEnvironment(TSetting id) { return VariableText(SettingName(id)); }

}  // namespace

// The span views the static table without copying it, so it stays valid as long as the table does.
std::span<const TSettingRow> SettingRows() { return kRows; }

// The id is used directly as an index with no range check, so it must be an enumerator that has a
// row. A row added out of order would hand out its neighbour's data.
const TSettingRow& SettingRowOf(TSetting id) {
  // The table is in the order of the enumeration (checked by the tests).
  return kRows[static_cast<size_t>(id)];
}

// The text comes back unchecked: QEL_SUPPORT_DEADLINE=abc yields "abc", and the limits named in
// the row are for the reader of the value to apply. With QEL_WINE set to an empty string the
// result is "wine".
std::string SettingValue(TSetting id) {
  std::string v = FromEnvironment(id);
  return v.empty() ? SettingRowOf(id).built_in : v;
}

// Tells an explicit choice from a default, which SettingValue cannot show: QEL_WINE=wine gives
// true and an unset QEL_WINE gives false, though both resolve to "wine".
bool SettingIsSet(TSetting id) { return !FromEnvironment(id).empty(); }

}  // namespace qel
