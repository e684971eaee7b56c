#include "product_tools/product_launch.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <cstdlib>

#include "platform/prefix.h"
#include "product_tools/product_environment.h"

namespace qel {

namespace {

std::string Launcher() {
  const char* v = std::getenv("QEL_WINE");
  return (v && *v) ? v : "wine";
}

}  // namespace

std::vector<std::string> ProductLaunchArguments(const std::string& exe_path, const std::string& parameters) {
  std::vector<std::string> args{Launcher(), exe_path};
  for (const QString& p : QProcess::splitCommand(QString::fromStdString(parameters))) args.push_back(p.toStdString());
  return args;
}

bool LaunchProductProgram(const std::string& exe_path, const std::string& parameters) {
  if (exe_path.empty()) return false;
  std::vector<std::string> args = ProductLaunchArguments(exe_path, parameters);
  QStringList rest;
  for (size_t i = 1; i < args.size(); ++i) rest << QString::fromStdString(args[i]);
  QProcess process;
  process.setProgram(QString::fromStdString(args[0]));
  process.setArguments(rest);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("WINEPREFIX", QString::fromStdString(PrefixPath()));
  process.setProcessEnvironment(env);
  process.setWorkingDirectory(QString::fromStdString(ParentFolder(exe_path)));
  return process.startDetached();
}

}  // namespace qel
