// The settings-file reader and writer on any file: a value read is bounded and trimmed; a
// written value reads back; the other entries of the file keep their values.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <string>

#include "platform/files.h"
#include "fuzz_check.h"
#include "platform/profile.h"
#include "web/text.h"

namespace {
// In memory: the write flushes to disk, which tmpfs does at no cost.
const std::string& file() {
  static const std::string path = "/dev/shm/tavlo-fuzz-profile-" + std::to_string(::getpid());
  return path;
}

bool plain_value(const std::string& v) {
  if (v.find_first_of("\r\n") != std::string::npos || v.find('\0') != std::string::npos) return false;
  if (!v.empty() && (v.front() == ' ' || v.front() == '\t' || v.back() == ' ' || v.back() == '\t'))
    return false;
  return !(v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front());
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string section = in.ConsumeRandomLengthString(8);
  const std::string key = in.ConsumeRandomLengthString(8);
  const std::string other = in.ConsumeRandomLengthString(8);
  const std::string value = in.ConsumeRandomLengthString(64);
  const std::string content = in.ConsumeRemainingBytesAsString();
  if (!tavlo::write_file_atomic(file(), content, 0600, false)) return 0;

  const std::string read = tavlo::profile_read(file(), section, key);
  FUZZ_CHECK(read.size() <= tavlo::PROFILE_VALUE_MAX);
  FUZZ_CHECK(read.find('\n') == std::string::npos);

  const std::string other_before = tavlo::profile_read(file(), section, other);
  if (!tavlo::profile_write(file(), section, key, value)) return 0;
  const bool plain_names = !key.empty() && !section.empty() &&
                           key.find_first_of(" \t[]=;\r\n") == std::string::npos &&
                           section.find_first_of(" \t[]\r\n") == std::string::npos;
  if (plain_names && plain_value(value))
    FUZZ_CHECK(tavlo::profile_read(file(), section, key) == value.substr(0, tavlo::PROFILE_VALUE_MAX));
  // Another entry of the section keeps its value.
  if (plain_names && tavlo::to_lower_ascii(other) != tavlo::to_lower_ascii(key))
    FUZZ_CHECK(tavlo::profile_read(file(), section, other) == other_before);
  return 0;
}
