// One input of a batch: whether its output is left as it is, its conversion
// into the output, and what the manifest records of it.
#pragma once

#include <string>

#include "convert.h"
#include "manifest.h"
#include "plan.h"

namespace en4::converter {

struct BatchSettings {
  bool force = false;    // replace outputs that exist
  bool update = false;   // replace outputs that exist only when they are out of date
  bool digest = false;   // read every input's size and SHA-256
  bool syncEach = true;  // sync each output before it takes its name
  // With update: the outputs earlier runs made, from the manifest.
  const EarlierRuns *earlier = nullptr;
};

struct TaskOutcome {
  Record record;
  // The line for standard error, without "en4: ": an error, or a damaged
  // document's warning; empty when there is nothing to say.
  std::string message;
};

TaskOutcome convertTask(const Job &job, const Task &task, const BatchSettings &settings);

}  // namespace en4::converter
