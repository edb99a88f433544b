#include "widgets/lock_notice.h"

#include <string>

#include "console/output.h"
#include "widgets/prompts.h"

void ShowLockRefused(std::string_view whatWasNotDone) {
  GotoRowCol(24, 1);
  ClearToEol();
  PutString("A data file is locked by a node: ");
  PutString(whatWasNotDone);
  PutString(". ");
  WaitForEnter(false, false);
  GotoRowCol(24, 1);
  ClearToEol();
}

bool AskGoOnAfterLockRefused(std::string_view whatWasSkipped) {
  char answer = 'Y';
  const std::string prompt = "Locked by a node: " + std::string(whatWasSkipped) + ". Go on?";
  AskAt(1, 24, 0, "YN", prompt, answer, false);
  return answer == 'Y';
}
