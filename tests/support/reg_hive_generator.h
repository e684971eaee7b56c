#pragma once
// A Wine machine hive of a chosen size, as prefixes with many installed
// programs have them: classes with their CLSIDs, installed programs under
// Uninstall (native and Wow6432Node), services under a control set with
// Wine's CurrentControlSet link, and the maker's product keys. Every value
// type and every escape Wine writes occurs: strings with \" \\ \n and \x
// escapes, str(2), str(7), dword, hex with continued lines, hex(b), hex(0),
// hex(6) links, default values, #class lines, and names outside ASCII.
// A few keys repeat in case variants, as files merged by hand do.
//
// The same size and seed give the same bytes on every machine (mt19937's
// raw output only). For tests and benchmarks.
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>

namespace qel::test {

class RegHiveGenerator {
 public:
  RegHiveGenerator(size_t target_size, uint32_t seed) : target_(target_size), rng_(seed) {}

  std::string Generate() {
    text_.reserve(target_ + 4096);
    out_ << "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n";
    Special();
    const size_t bulk = target_ > text_.size() + 60000 ? target_ - 60000 : text_.size();
    // Classes take most of a real hive; installed programs come next.
    for (uint32_t i = 0; text_.size() + extensions_.size() < bulk * 6 / 10; ++i) ClassEntry(i);
    text_ += extensions_;
    for (uint32_t i = 0; text_.size() < bulk * 8 / 10; ++i) Program("Software\\\\Microsoft\\\\Windows", i);
    for (uint32_t i = 0; text_.size() < bulk; ++i) Program("Software\\\\Wow6432Node\\\\Microsoft\\\\Windows", i);
    Services();
    return std::move(text_);
  }

 private:
  // Text appended piece by piece: the pieces of one << chain are made in
  // their order, so every random draw comes in the same order with every
  // compiler (the operands of + and the arguments of a call have none).
  class Out {
   public:
    explicit Out(std::string*& s) : s_(s) {}
    Out& operator<<(std::string_view piece) {
      s_->append(piece);
      return *this;
    }
    Out& operator<<(uint32_t n) { return *this << std::string_view(std::to_string(n)); }

   private:
    std::string*& s_;
  };

  uint32_t Next(uint32_t n) { return rng_() % n; }

  void KeyLine(const std::string& path) {
    const uint32_t t = 1600000000u + Next(100000000);
    const uint32_t high = Next(0x1000000);
    const uint32_t low = rng_();
    char line[64];
    std::snprintf(line, sizeof line, "] %u\n#time=1d%07x%08x\n", t, high, low);
    out_ << "\n[" << path << line;
  }

  std::string Guid() {
    uint32_t part[6];
    for (uint32_t& v : part) v = rng_();
    char g[40];
    std::snprintf(g, sizeof g, "{%08X-%04X-%04X-%04X-%04X%08X}", part[0], part[1] & 0xFFFF, part[2] & 0xFFFF,
                  part[3] & 0xFFFF, part[4] & 0xFFFF, part[5]);
    return g;
  }

  std::string_view Word() {
    static const char* kWords[] = {"Media",   "Video",  "Audio",   "Convert", "Burner", "Studio", "Player", "Codec",
                                   "Capture", "Filter", "Encoder", "Render",  "Stream", "Disc",   "Image",  "Tools"};
    return kWords[Next(16)];
  }

  void Hex(const char* prefix, size_t count) {
    std::string line = prefix;
    size_t column = line.size();
    char b[4];
    for (size_t i = 0; i < count; ++i) {
      std::snprintf(b, sizeof b, "%02x", Next(256));
      line += b;
      column += 2;
      if (i + 1 < count) {
        line += ',';
        if (++column > 76) {
          line += "\\\n  ";
          column = 2;
        }
      }
    }
    out_ << line << "\n";
  }

  // One value of a type chosen by weight, under the given name.
  void Value(std::string_view name) {
    out_ << name << "=";
    const uint32_t kind = Next(20);
    if (kind < 8) {
      out_ << "\"C:\\\\Program Files (x86)\\\\" << Word() << " " << Word() << "\\\\bin\\\\" << Word() << ".dll\"\n";
    } else if (kind < 12) {
      const uint32_t v = rng_();
      char d[24];
      std::snprintf(d, sizeof d, "dword:%08x\n", v >> Next(32));
      out_ << d;
    } else if (kind < 14) {
      const uint32_t most = Next(8) == 0 ? 300 : 24;
      Hex("hex:", 1 + Next(most));
    } else if (kind == 14) {
      out_ << "str(2):\"%ProgramFiles%\\\\" << Word() << "\\\\" << Word() << ".exe,-" << Next(300) << "\"\n";
    } else if (kind == 15) {
      out_ << "str(7):\"" << Word() << "\\0" << Word() << " \\\"x\\\"\\0\"\n";
    } else if (kind == 16) {
      Hex("hex(b):", 8);
    } else if (kind == 17) {
      out_ << "hex(0):\n";
    } else if (kind == 18) {
      out_ << "\"Caf\\xe9 \\x00e9t\\xe9 \\x4e2d\\x6587 \\xd83d\\xde00 tab\\there\\nline\"\n";
    } else {
      out_ << "\"" << Word() << "\"\n";
    }
  }

  void ClassEntry(uint32_t i) {
    const std::string key = "Software\\\\Classes\\\\CLSID\\\\" + Guid();
    KeyLine(key);
    out_ << "@=\"" << Word() << " " << Word() << " Class " << i << "\"\n";
    if (Next(4) == 0) out_ << "\"AppID\"=\"" << Guid() << "\"\n";
    KeyLine(key + "\\\\InprocServer32");
    Value("@");
    out_ << "\"ThreadingModel\"=\"" << (Next(2) ? "Both" : "Apartment") << "\"\n";
    if (Next(3) == 0) {
      KeyLine(key + "\\\\ProgID");
      out_ << "@=\"" << Word() << "." << Word() << "." << 1 + Next(9) << "\"\n";
    }
    if (Next(5) == 0) {
      // Wine writes each key's sub-keys after it, depth first: the file
      // extensions follow the whole CLSID branch.
      target_text_ = &extensions_;
      std::string extension = "Software\\\\Classes\\\\.";
      extension += Word();
      KeyLine(extension + std::to_string(i));
      out_ << "#class=\"" << Word() << "\"\n";
      out_ << "@=\"" << Word() << "file\"\n\"Content Type\"=\"video/x-" << Word() << "\"\n";
      target_text_ = &text_;
    }
  }

  void Program(const std::string& windows, uint32_t i) {
    std::string key = windows + "\\\\CurrentVersion\\\\Uninstall\\\\";
    if (Next(2))
      key += Guid();
    else
      (key += Word()) += std::to_string(i);
    KeyLine(key);
    out_ << "\"DisplayName\"=\"" << Word() << " " << Word() << " " << i << "\"\n";
    out_ << "\"DisplayVersion\"=\"" << Next(20) << "." << Next(100) << "\"\n";
    out_ << "\"Publisher\"=\"" << Word() << " Software\"\n";
    for (uint32_t v = 0, n = Next(6); v < n; ++v) {
      std::string name = "\"";
      (name += Word()) += std::to_string(v) + "\"";
      Value(name);
    }
  }

  void Services() {
    for (uint32_t i = 0; i < 200; ++i) {
      std::string key = "System\\\\ControlSet001\\\\Services\\\\";
      key += Word();
      KeyLine(key + std::to_string(i));
      out_ << "\"Start\"=dword:0000000" << Next(5) << "\n\"Type\"=dword:00000001\n";
      Value("\"ImagePath\"");
    }
    KeyLine("System\\\\CurrentControlSet");
    out_ << "#link\n\"SymbolicLinkValue\"=hex(6):5c,00,52,00,65,00,67,00,69,00,73,00,74,00,72,00,79,00,5c,00,4d,00,"
            "61,00,\\\n  63,00,68,00,69,00,6e,00,65,00,5c,00,53,00,79,00,73,00,74,00,65,00,6d,00,5c,00,\\\n  43,"
            "00,6f,00,6e,00,74,00,72,00,6f,00,6c,00,53,00,65,00,74,00,30,00,30,00,31,00\n";
  }

  // Keys the readers must agree on beyond the common shapes.
  void Special() {
    KeyLine("Software\\\\QEL\\\\QelRep");
    out_ << "\"Language\"=dword:00000002\n";
    KeyLine("Software\\\\QEL\\\\Caf\\xe9 \\x4e2d\\\\K\\[1\\]");
    out_ << "@=\"named\"\n\"\\\"q\\\" \\\\ \\xe9\"=\"escaped name\"\n";
    // The same value twice in case variants: the first spelling, the last data.
    KeyLine("Software\\\\QEL\\\\Twice");
    out_ << "\"Mixed\"=\"first\"\n\"MIXED\"=\"second\"\n\"other\"=dword:00000001\n";
    // The same key twice in case variants: one key with the values of both.
    KeyLine("Software\\\\QEL\\\\Merged");
    out_ << "\"a\"=\"1\"\n";
    KeyLine("SOFTWARE\\\\qel\\\\MERGED");
    out_ << "\"b\"=\"2\"\n\"A\"=\"3\"\n";
    std::string deep = "Software\\\\QEL\\\\Deep";
    for (int i = 0; i < 40; ++i) deep += "\\\\L" + std::to_string(i);
    KeyLine(deep);
    Value("\"leaf\"");
  }

  size_t target_;
  std::mt19937 rng_;
  std::string text_, extensions_;
  std::string* target_text_ = &text_;  // where out_ writes
  Out out_{target_text_};
};

inline std::string GenerateRegHive(size_t target_size, uint32_t seed = 2024) {
  return RegHiveGenerator(target_size, seed).Generate();
}

}  // namespace qel::test
