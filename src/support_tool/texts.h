#pragma once
// The support tool's run-time texts in its five languages. Every text the
// windows and messages set at run time is a row of five texts, one per
// language in E_Lang order; the windows pick the entry of the main window's
// current language. Texts stand as they are, spacing and punctuation
// included; "%d" and "%s" are Format placeholders. Line breaks inside a text
// are CR LF; code that shows a text in Qt goes through ToDisplayText.
//
// Captions fixed in the window layouts (the information dialog's field
// captions, the splash window's Cancel, the language names) are not here.
//
// Constant data: thread-safe.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qel {

// The tool's languages, in the order of the language box's entries.
enum class E_Lang : uint8_t { Lng_En, Lng_Fr, Lng_De, Lng_Es, Lng_It };
inline constexpr int kLangCount = 5;

using TLngText = std::array<std::string_view, kLangCount>;

// The text of a row in a language.
inline std::string_view Lng(const TLngText& row, E_Lang lang) { return row[static_cast<size_t>(lang)]; }
// The language at a language-box index; English for anything outside 0 to 4.
E_Lang LangFromIndex(int index);
inline int LangIndex(E_Lang lang) { return static_cast<int>(lang); }

// A text as Qt shows it: CR LF and lone CR become LF.
std::string ToDisplayText(std::string_view text);

// "En": report, upload and mail subject
extern const TLngText lng_code;
// "* = required information"
extern const TLngText lng_required_info;
// "Language:"
extern const TLngText lng_language_label;
// "We accept inquiries in the languages available here"
extern const TLngText lng_language_hint;
// "Product:"
extern const TLngText lng_product_label;
// "Please select the concerned product"
extern const TLngText lng_product_hint;
// "Other product"
extern const TLngText lng_other_product;
// "Please enter the product name"
extern const TLngText lng_product_name_hint;
// "Full Name:"
extern const TLngText lng_fullname_label;
// "Please enter your full name"
extern const TLngText lng_fullname_hint;
// "Email Address:"
extern const TLngText lng_email_label;
// "Please enter your email address to receive a response"
extern const TLngText lng_email_hint;
// "Your Message:"
extern const TLngText lng_message_label;
// "(%d chars left)"
extern const TLngText lng_chars_left;
// "Please enter your message here"
extern const TLngText lng_message_hint;
// "Note: Depending on your local firewall settings ..."
extern const TLngText lng_firewall_note;
// "Which information will be transmitted?"
extern const TLngText lng_which_information;
// "Send"
extern const TLngText lng_send;
// "Close"
extern const TLngText lng_close;
// "Please fill in all required fields."
extern const TLngText lng_fill_required_fields;
// "Error"
extern const TLngText lng_error;
// "The entered email address is invalid."
extern const TLngText lng_invalid_email;
// "Click OK to send the report by email."
extern const TLngText lng_send_by_email_question;
// "Error sending support request."
extern const TLngText lng_error_sending;
// "Your support inquiry has been sent."
extern const TLngText lng_inquiry_sent;
// "In addition to the information you have entered, ..."
extern const TLngText lng_info_text;
// "System Information"
extern const TLngText lng_system_information;
// "Sending"
extern const TLngText lng_sending;
// "Contacting Server"
extern const TLngText lng_contacting_server;
// "Please wait...": send window at the end of archive building
extern const TLngText lng_please_wait;
// "Installed Applications"
extern const TLngText lng_installed_applications;
// "Logs"
extern const TLngText lng_logs;
// "Please wait...": handed to the filter driver's uninstaller
extern const TLngText lng_uninstaller_please_wait;
// "A newer version of this software available." ...
extern const TLngText lng_newer_version_text;
// "A newer version is available"
extern const TLngText lng_newer_version_title;
// "Collecting data to send, please wait..."
extern const TLngText lng_collecting_data;
// "File added"
extern const TLngText lng_file_added;
// "File \"%s\" cannot be sent as the final size ...: %s/%s"
extern const TLngText lng_file_too_big_for_report;
// "Would you like to continue?"
extern const TLngText lng_continue_question;
// "Add file"
extern const TLngText lng_add_file;
// "The file is bigger than the maximum size allowed: %s"
extern const TLngText lng_file_bigger_than_max;

// All 41 rows in their fixed order (row 1 first).
inline constexpr int kLngRowCount = 41;
extern const std::array<const TLngText*, kLngRowCount> kLngRows;

}  // namespace qel
