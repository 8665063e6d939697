// SPDX-License-Identifier: MIT
#include "script/scriptwalk.h"

namespace {

struct CollectingSink {
  std::vector<ScriptStep>& steps;
  void OnStep(const ScriptStep& step) { steps.push_back(step); }
};

} // namespace

std::vector<ScriptStep> ScriptSteps(std::string_view scriptText) {
  std::vector<ScriptStep> steps;
  CollectingSink sink{steps};
  WalkScript(scriptText, sink);
  return steps;
}

std::vector<ScriptStep> ScriptStepsOfFileBytes(std::string_view fileBytes) {
  std::vector<ScriptStep> steps;
  CollectingSink sink{steps};
  WalkScriptFileBytes(fileBytes, sink);
  return steps;
}
