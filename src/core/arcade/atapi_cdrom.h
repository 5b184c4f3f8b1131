// The ATAPI CD-ROM drive of the Namco System 10 board.
#pragma once

#include "common/types.h"

#include <memory>

class CDImage;
class Error;

class ATAPICDROM
{
public:
  struct Callbacks
  {
    void (*interrupt_line)(u32 level) = nullptr;
    void (*dma_request)(u32 level) = nullptr;
  };

  // Takes the opened disc image; null, with the error set, when the drive cannot be made.
  static std::unique_ptr<ATAPICDROM> Create(std::unique_ptr<CDImage> image, const Callbacks& callbacks, Error* error);
  ~ATAPICDROM();

  void Reset();

private:
  ATAPICDROM() = default;
};
