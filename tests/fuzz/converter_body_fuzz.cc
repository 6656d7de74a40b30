// The converter on one message of the earlier form whose body is any bytes.
#include <cstring>
#include <string>

#include "common/message_header.h"
#include "converter/converter.h"
#include "fuzz_support.h"
#include "scratch_env.h"
#include "host/fault_env.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto posix = host::NewPosixEnv();
  // Nothing outside the scratch tree, whatever the input names.
  static hcfuzz::ScratchEnv base(posix.get(), hcfuzz::ScratchDir());
  hcfuzz::Reset();
  hc::MessageHeader h = hc::ZeroHeader();
  hc::SetFieldText(h.fromUserName, "Hopcarry");
  hc::SetFieldText(h.subject, "OLDNAME.ZIP");
  h.attribute = hc::AttrFileAttached;
  std::string file(hc::HeaderBytes(h));
  file.append(reinterpret_cast<const char*>(data), size);
  hcfuzz::Put("netmail/5.msg", reinterpret_cast<const uint8_t*>(file.data()), file.size());
  hcfuzz::Put("files/OLDNAME.ZIP", reinterpret_cast<const uint8_t*>("x"), 1);
  host::FaultEnv env(&base);
  env.SetClock(host::LocalTime{}, 837);
  std::string dir = hcfuzz::ScratchDir();
  hc::RunFixOldHC({"-d", "-a", "1/1", "-f", dir + "/files", "-m", dir + "/netmail"}, env);
  return 0;
}
