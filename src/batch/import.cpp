// import: registering the accounts of a CSV file.
#include "batch/batch_internal.h"

int ImportCommand(const BatchArgs&, BatchOutput& io) {
  io.Err("vantrelle: import is not available in this build yet\n");
  return BatchFailed;
}
