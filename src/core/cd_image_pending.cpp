// Formats whose readers are not part of this build yet.
#include "core/cd_image.h"

#include "common/error.h"
#include "common/progress_callback.h"

namespace {
// Refuses PBP and M3U images with an error text and a null image, which CDImage::Open passes on to
// its caller.
std::unique_ptr<CDImage> Unsupported(Error* error)
{
  Error::SetStringView(error, "This image format cannot be read yet.");
  return {};
}
} // namespace

std::unique_ptr<CDImage> CDImage::OpenPBPImage(const char*, Error* error)
{
  return Unsupported(error);
}
std::unique_ptr<CDImage> CDImage::OpenM3uImage(const char*, bool, Error* error)
{
  return Unsupported(error);
}
// Sets no error text, as Open writes one; the image passed in is destroyed.
std::unique_ptr<CDImage> CDImage::OverlayPPFPatch(const char*, std::unique_ptr<CDImage>, ProgressCallback*)
{
  return {};
}
