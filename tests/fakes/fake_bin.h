// SPDX-License-Identifier: MIT
// A temporary folder of stand-in programs to put first on PATH, and a place
// where they record how they were run.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "../engine_runner.h"

namespace engine::test {

class FakeBin {
 public:
  FakeBin() {
    std::filesystem::create_directory(dir_.path() + "/bin");
    std::filesystem::create_directory(dir_.path() + "/rec");
  }

  // Copies tests/fakes/<fake> into the folder under the name as.
  void install(const std::string& fake, const std::string& as) const {
    std::string to = bin() + "/" + as;
    std::filesystem::copy_file(std::string(ENGINE_SOURCE_DIR) + "/tests/fakes/" + fake, to,
                               std::filesystem::copy_options::overwrite_existing);
    ::chmod(to.c_str(), 0755);
  }
  // Puts a file with the given content and permission bits into the folder.
  void put(const std::string& name, const std::string& content, mode_t mode) const {
    dir_.write("bin/" + name, content);
    ::chmod((bin() + "/" + name).c_str(), mode);
  }

  std::string bin() const { return dir_.path() + "/bin"; }
  std::string record() const { return dir_.path() + "/rec"; }
  // The folder first, then the system's folders the fakes need.
  std::string pathVar() const { return bin() + ":/usr/bin:/bin"; }

  // The arguments a fake was run with; nullopt when it did not run.
  std::optional<std::vector<std::string>> args() const { return zeroSplit("args"); }
  // Its environment as NAME -> value.
  std::map<std::string, std::string> env() const {
    std::map<std::string, std::string> out;
    for (const std::string& e : zeroSplit("env").value_or(std::vector<std::string>{})) {
      size_t eq = e.find('=');
      if (eq != std::string::npos) out[e.substr(0, eq)] = e.substr(eq + 1);
    }
    return out;
  }
  std::optional<std::string> recorded(const std::string& name) const {
    return readFile(record() + "/" + name);
  }

 private:
  std::optional<std::vector<std::string>> zeroSplit(const std::string& name) const {
    std::optional<std::string> data = recorded(name);
    if (!data) return std::nullopt;
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t z; (z = data->find('\0', start)) != std::string::npos; start = z + 1) {
      out.push_back(data->substr(start, z - start));
    }
    return out;
  }

  TempDir dir_;
};

}  // namespace engine::test
