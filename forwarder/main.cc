/*
 * Runs the forwarder over a POSIX environment and exits with its result.
 */
#include <string>
#include <vector>

#include "forwarder/run.h"
#include "host/env.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  auto env = host::NewPosixEnv();
  return hc::RunHopcarry(args, *env);
}
