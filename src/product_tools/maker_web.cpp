/*
 * Reads the two base addresses from the settings, and tests an address against the products site
 * by reducing both hosts with LowerHost and Domain before comparing them.
 */
#include "product_tools/maker_web.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <cstdlib>

#include "platform/deployment_settings.h"
#include "platform/qt_text.h"

namespace qel {

namespace {

std::string WebBase(TSetting setting) {
  std::string s = SettingValue(setting);
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

std::string LowerHost(std::string_view url) {
  QUrl u(ToQString(url));
  return FromQString(u.host().toLower());
}

// The last two labels of a host name ("www.a.b" -> "a.b"); an IP address
// stands for itself.
std::string Domain(const std::string& host) {
  if (host.find_first_not_of("0123456789.") == std::string::npos || host.find(':') != std::string::npos) return host;
  size_t last = host.rfind('.');
  if (last == std::string::npos || last == 0) return host;
  size_t prev = host.rfind('.', last - 1);
  return prev == std::string::npos ? host : host.substr(prev + 1);
}

}  // namespace

std::string ProductsWebBase() { return WebBase(TSetting::ProductsUrl); }

std::string UpdateWebBase() { return WebBase(TSetting::UpdateUrl); }

bool IsMakerWebUrl(std::string_view url) {
  std::string host = LowerHost(url);
  std::string maker = LowerHost(ProductsWebBase());
  // Two empty hosts would otherwise compare equal below.
  if (host.empty() || maker.empty()) return false;
  return Domain(host) == Domain(maker);
}

std::string EncodeUrlValue(std::string_view value) {
  // The size is passed because a string_view need not end in a zero byte.
  QByteArray raw(value.data(), static_cast<qsizetype>(value.size()));
  return raw.toPercentEncoding().toStdString();
}

}  // namespace qel
