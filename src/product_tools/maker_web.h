#pragma once
// The maker's web addresses: the site with the product pages and the shop,
// and the update server with the version files. Both are deployment
// settings read from the environment on every call (so a changed setting
// takes effect at once):
//   QEL_PRODUCTS_URL  base of the web site     (default kDefaultProductsUrl)
//   QEL_UPDATE_URL    base of the update pages (default kDefaultUpdateUrl)
// A trailing "/" of a setting is dropped; an empty setting means the default.
//
// Thread-safe as long as nobody changes the environment meanwhile.
#include <string>
#include <string_view>

namespace qel {

inline constexpr const char* kDefaultProductsUrl = "https://www.qel-software.example";
inline constexpr const char* kDefaultUpdateUrl = "https://update.qel-software.example";

// Without a trailing "/".
std::string ProductsWebBase();
std::string UpdateWebBase();

// True when the address lies on the maker's web site: its host is the host of
// ProductsWebBase() or one of that domain's sub-domains (the last two labels
// agree), ignoring case.
bool IsMakerWebUrl(std::string_view url);

// Text made safe as one query value: every byte outside the unreserved set
// (letters, digits, "-", ".", "_", "~") percent-encoded, so a value cannot add
// parameters or a fragment of its own.
std::string EncodeUrlValue(std::string_view value);

}  // namespace qel
