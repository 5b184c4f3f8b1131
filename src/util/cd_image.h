// CD images: one opened disc image file.
#pragma once

#include <memory>

class Error;

class CDImage
{
public:
  virtual ~CDImage();

  // Opens an image by its file extension, applying a matching patch file when allowed.
  static std::unique_ptr<CDImage> Open(const char* path, bool allow_patches, Error* error);
};
