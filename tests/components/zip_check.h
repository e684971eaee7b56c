#pragma once
// Reads zip archives back with independent readers: libzip (with its
// consistency checks), Info-ZIP's `unzip -t` and Python's zipfile.
#include <stdio.h>
#include <sys/wait.h>
#include <zip.h>

#include <map>
#include <string>
#include <vector>

namespace qel::test {

struct ZipContent {
  bool ok = false;
  std::string error;
  std::vector<std::string> names;           // in archive order
  std::map<std::string, std::string> data;  // name -> uncompressed bytes
  std::map<std::string, time_t> mtime;
};

// Every entry of the archive held in bytes, through libzip.
inline ZipContent ReadZipWithLibzip(const std::string& bytes) {
  ZipContent out;
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (!src) {
    out.error = zip_error_strerror(&error);
    zip_error_fini(&error);
    return out;
  }
  zip_t* za = zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (!za) {
    out.error = zip_error_strerror(&error);
    zip_source_free(src);
    zip_error_fini(&error);
    return out;
  }
  zip_error_fini(&error);
  const zip_int64_t n = zip_get_num_entries(za, 0);
  out.ok = true;
  for (zip_int64_t i = 0; i < n; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st) != 0) {
      out.ok = false;
      out.error = zip_strerror(za);
      break;
    }
    zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
    if (!f) {
      out.ok = false;
      out.error = zip_strerror(za);
      break;
    }
    std::string content(static_cast<size_t>(st.size), '\0');
    const zip_int64_t got = content.empty() ? 0 : zip_fread(f, content.data(), content.size());
    char extra;
    const bool at_end = zip_fread(f, &extra, 1) == 0;
    zip_fclose(f);  // reports a CRC mismatch on some versions; the read checks it too
    if (got != static_cast<zip_int64_t>(content.size()) || !at_end) {
      out.ok = false;
      out.error = std::string("read failed for ") + st.name;
      break;
    }
    out.names.push_back(st.name);
    out.data[st.name] = std::move(content);
    out.mtime[st.name] = st.mtime;
  }
  zip_close(za);
  return out;
}

// Runs a command, returning its exit status and (with output) its stdout.
inline int RunCommand(const std::string& command, std::string* output = nullptr) {
  FILE* p = popen(command.c_str(), "r");
  if (!p) return -1;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
    if (output) output->append(buffer, n);
  const int status = pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string ShellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Exit status of `unzip -tq` on the file (0: every entry tests good).
inline int UnzipTest(const std::string& path) {
  return RunCommand("unzip -tq " + ShellQuote(path) + " >/dev/null 2>&1");
}

// Python's zipfile: "ok" followed by one line per entry, "name|utf8flag|size",
// when it opens the archive and testzip() finds no bad entry; else the error.
inline std::string PythonZipCheck(const std::string& path) {
  const std::string script =
      "import sys, zipfile\n"
      "try:\n"
      "    z = zipfile.ZipFile(sys.argv[1])\n"
      "    bad = z.testzip()\n"
      "    if bad is not None: print('bad entry', bad); sys.exit(0)\n"
      "    print('ok')\n"
      "    for i in z.infolist(): print('%s|%d|%d' % (i.filename, (i.flag_bits >> 11) & 1, i.file_size))\n"
      "except Exception as e:\n"
      "    print('error', e)\n";
  std::string out;
  RunCommand("python3 -c " + ShellQuote(script) + " " + ShellQuote(path) + " 2>&1", &out);
  return out;
}

}  // namespace qel::test
