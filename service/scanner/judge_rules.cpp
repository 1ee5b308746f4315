#include "service/scanner/judge_rules.h"

#include "platform/file_facts.h"
#include "platform/folders.h"

namespace tolvan {

ExistenceRule ParseExistenceRule(std::string_view text) {
  if (text == "AcceptIfExist") return ExistenceRule::kAcceptIfExist;
  if (text == "AcceptIfNotExist") return ExistenceRule::kAcceptIfNotExist;
  return ExistenceRule::kNone;
}

JudgeEnvironment SystemJudgeEnvironment() {
  JudgeEnvironment environment;
  environment.service_directory = platform::ProgramFolder();
  platform::SystemFileFacts().CanonicalPath("/proc/self/exe", &environment.service_program);
  for (const char* name : {"nautilus", "dolphin", "thunar", "nemo", "caja", "pcmanfm"}) {
    std::string path = std::string("/usr/bin/") + name;
    environment.file_managers.Add(path);
    std::string resolved;
    if (platform::SystemFileFacts().CanonicalPath(path, &resolved))
      environment.file_managers.Add(resolved);
  }
  return environment;
}

}  // namespace tolvan
