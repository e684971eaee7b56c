#pragma once
// The maker's web addresses: the site with the product pages and the shop,
// and the update server with the version files. Both are deployment
// settings (platform/deployment_settings.h: QEL_PRODUCTS_URL, QEL_UPDATE_URL)
// read on every call, so a changed setting takes effect at once. A trailing
// "/" of a setting is dropped; an empty setting means the built-in address.
//
// Thread-safe as long as nobody changes the environment meanwhile.
#include <string>
#include <string_view>

namespace qel {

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
