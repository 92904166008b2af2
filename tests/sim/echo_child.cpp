// A child for the process launcher's tests: prints its arguments and KIREN_CHILD_VALUE, echoes
// each stdin line as "got: LINE", writes one line to stderr at end of input and exits with the
// status its first argument names.
#include <cstdlib>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    std::cout << "arg: [" << argv[i] << "]\n";
  const char* value = std::getenv("KIREN_CHILD_VALUE");
  std::cout << "value: " << (value != nullptr ? value : "(none)") << std::endl;
  for (std::string line; std::getline(std::cin, line);)
    std::cout << "got: " << line << std::endl;
  std::cerr << "stdin ended" << std::endl;
  return argc > 1 ? std::atoi(argv[1]) : 0;
}
