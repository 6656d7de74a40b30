/*
 * Runs hc::RunFixOldHC on the arguments after the program name and returns its status.
 */
#include <string>
#include <vector>

#include "converter/converter.h"
#include "host/env.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  auto env = host::NewPosixEnv();
  return hc::RunFixOldHC(args, *env);
}
