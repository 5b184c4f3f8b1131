// No image format is readable in this build yet: every open fails with a reason.
#include "util/cd_image.h"

#include "common/error.h"

CDImage::~CDImage() = default;

std::unique_ptr<CDImage> CDImage::Open(const char*, bool, Error* error)
{
  Error::SetStringView(error, "No CD image format can be read yet.");
  return nullptr;
}
