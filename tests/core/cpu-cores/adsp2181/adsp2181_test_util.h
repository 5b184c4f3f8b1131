// A fixture that loads an ADSP-2181 program at address 0 and runs it.
#pragma once

#include "support/adsp2181_encoder.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>

namespace Dsp {

class CoreTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    core = ADSP2181::Create();
    ASSERT_TRUE(core);
  }

  void Load(std::initializer_list<u32> words, u16 at = 0)
  {
    for (u32 w : words)
      core->WriteProgramMemory(at++, w);
  }

  // Loads at 0 and runs exactly as many instructions as the program has.
  void Run(std::initializer_list<u32> words)
  {
    Load(words);
    core->SetPC(0);
    core->Execute(static_cast<s32>(words.size()));
  }

  std::unique_ptr<ADSP2181> core;
};

} // namespace Dsp
