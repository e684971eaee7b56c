/*
 * Builds the command line for a Windows program and starts it detached through the configured
 * launcher, so the program's own exit code is not seen here.
 */
#include "product_tools/product_launch.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <cstdlib>

#include "platform/deployment_settings.h"
#include "platform/prefix.h"
#include "platform/qt_text.h"
#include "product_tools/product_environment.h"

namespace qel {

namespace {

std::string Launcher() { return SettingValue(TSetting::Wine); }

}  // namespace

std::vector<std::string> ProductLaunchArguments(const std::string& exe_path, const std::string& parameters) {
  std::vector<std::string> args{Launcher(), exe_path};
  // Quoted parts stay together: -open "my file.avi" adds two arguments, and empty parameters add
  // none.
  for (const QString& p : QProcess::splitCommand(ToQString(parameters))) args.push_back(FromQString(p));
  return args;
}

bool LaunchProductProgram(const std::string& exe_path, const std::string& parameters) {
  if (exe_path.empty()) return false;
  std::vector<std::string> args = ProductLaunchArguments(exe_path, parameters);
  QStringList rest;
  for (size_t i = 1; i < args.size(); ++i) rest << ToQString(args[i]);
  QProcess process;
  process.setProgram(ToQString(args[0]));
  process.setArguments(rest);
  // Setting an environment replaces the inherited one, so it starts as a full copy; otherwise
  // variables such as PATH and HOME would be lost.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("WINEPREFIX", ToQString(PrefixPath()));
  process.setProcessEnvironment(env);
  process.setWorkingDirectory(ToQString(ParentFolder(exe_path)));
  return process.startDetached();
}

}  // namespace qel
