/*
 * Finds the program's folder from the /proc/self/exe link, falling back to the current folder,
 * then to "./".
 */
#include <filesystem>
#include <system_error>

#include "logging/executable_dir.h"

namespace kiren {

std::string ExecutableDir() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec && exe.has_parent_path())
    return exe.parent_path().string();
  const auto cwd = std::filesystem::current_path(ec);
  return ec ? std::string("./") : cwd.string();
}

}  // namespace kiren
