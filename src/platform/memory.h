#pragma once
// Memory figures: the free memory and the largest free block, the two numbers
// the record cache and the block store size themselves by. The real figures
// come from the system and are capped to a LongInt; tests install fixed ones.
#include <cstdint>

class Memory {
 public:
  virtual ~Memory() = default;
  virtual int32_t TotalFree() = 0;      // all free memory, bytes
  virtual int32_t LargestBlock() = 0;   // the largest block one request can get
};

Memory& TheMemory();
// Installs a memory source; nullptr goes back to the real one. The caller
// keeps ownership.
void InstallMemory(Memory* memory);

class FixedMemory : public Memory {
 public:
  FixedMemory(int32_t totalFree, int32_t largestBlock)
      : total_(totalFree), largest_(largestBlock) {}
  void Set(int32_t totalFree, int32_t largestBlock) {
    total_ = totalFree;
    largest_ = largestBlock;
  }
  int32_t TotalFree() override { return total_; }
  int32_t LargestBlock() override { return largest_; }

 private:
  int32_t total_;
  int32_t largest_;
};
