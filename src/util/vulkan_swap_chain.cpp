/*
 * Builds and rebuilds the chain of presentable images for a window surface, together with an image
 * view and framebuffer per image and a rotating set of semaphore pairs. The Choose functions are
 * pure decisions on what the surface reports; the Select functions query the driver and pass the
 * answers to them. Creation, resizing, a change of present mode and a new surface all go through
 * CreateSwapChain, which expects the previous images and semaphores to be gone already. It may
 * fail half way and leave partial state, which its callers clear with DestroySwapChain or the
 * destructor. The object owns its surface, which has to outlive the swap chain.
 */
#include "util/vulkan_swap_chain.h"
#include "util/vulkan_device.h"

#include "common/assert.h"
#include "common/log.h"

#include <algorithm>

LOG_CHANNEL(VulkanDevice);

using namespace Vulkan;

// Only stores its arguments; the Vulkan objects are made by CreateSwapChain, which can report
// failure where a constructor cannot.
VulkanSwapChain::VulkanSwapChain(VulkanDevice& device, const WindowInfo& wi, VkSurfaceKHR surface,
                                 VkPresentModeKHR present_mode, std::optional<bool> exclusive_fullscreen_control)
  : m_device(device), m_window_info(wi), m_surface(surface), m_present_mode(present_mode),
    m_exclusive_fullscreen_control(exclusive_fullscreen_control)
{
}

VulkanSwapChain::~VulkanSwapChain()
{
  // Vulkan requires a surface's swap chains to be destroyed before the surface itself.
  DestroySwapChain();
  DestroySurface();
}

// Takes over the surface even when it fails: the half-built object is then destroyed on return,
// and its destructor destroys the surface, so the caller must not use or destroy that handle
// afterwards.
std::unique_ptr<VulkanSwapChain> VulkanSwapChain::Create(VulkanDevice& device, const WindowInfo& wi,
                                                         VkSurfaceKHR surface, VkPresentModeKHR present_mode,
                                                         std::optional<bool> exclusive_fullscreen_control)
{
  std::unique_ptr<VulkanSwapChain> swap_chain(
    new VulkanSwapChain(device, wi, surface, present_mode, exclusive_fullscreen_control));
  if (!swap_chain->CreateSwapChain())
    return nullptr;
  return swap_chain;
}

// The vsync mode is both input and output: where the choice falls back to FIFO, it is rewritten so
// that the caller knows what it really got. FIFO needs no lookup, because Vulkan requires every
// presentable surface to support it. For example, Disabled on a surface that lists only FIFO
// returns FIFO and changes the mode to FIFO.
VkPresentModeKHR VulkanSwapChain::ChoosePresentMode(std::span<const VkPresentModeKHR> modes,
                                                    GPUVSyncMode* vsync_mode)
{
  static constexpr const char* function = "SelectPresentMode";
  const auto has = [&modes](VkPresentModeKHR mode) { return std::find(modes.begin(), modes.end(), mode) != modes.end(); };
  switch (*vsync_mode)
  {
    case GPUVSyncMode::Disabled:
      if (has(VK_PRESENT_MODE_IMMEDIATE_KHR))
        return VK_PRESENT_MODE_IMMEDIATE_KHR;
      // The caller's mode stays Disabled here, since mailbox does not hold presentation back to
      // the refresh rate as FIFO does.
      if (has(VK_PRESENT_MODE_MAILBOX_KHR))
      {
        NAMED_FUNCTION_LOG(LOGLEVEL::Warning, function, "Immediate not supported for vsync-disabled, using mailbox.");
        return VK_PRESENT_MODE_MAILBOX_KHR;
      }
      NAMED_FUNCTION_LOG(LOGLEVEL::Warning, function, "Mailbox not supported for vsync-disabled, using FIFO.");
      *vsync_mode = GPUVSyncMode::FIFO;
      return VK_PRESENT_MODE_FIFO_KHR;

    case GPUVSyncMode::Mailbox:
      if (has(VK_PRESENT_MODE_MAILBOX_KHR))
        return VK_PRESENT_MODE_MAILBOX_KHR;
      NAMED_FUNCTION_LOG(LOGLEVEL::Warning, function, "Mailbox not supported for vsync-mailbox, using FIFO.");
      *vsync_mode = GPUVSyncMode::FIFO;
      return VK_PRESENT_MODE_FIFO_KHR;

    case GPUVSyncMode::FIFO:
    default:
      *vsync_mode = GPUVSyncMode::FIFO;
      return VK_PRESENT_MODE_FIFO_KHR;
  }
}

bool VulkanSwapChain::SelectPresentMode(VulkanDevice& device, VkSurfaceKHR surface, GPUVSyncMode* vsync_mode,
                                        VkPresentModeKHR* present_mode)
{
  const VkPhysicalDevice physical_device = device.GetVulkanPhysicalDevice();
  u32 count = 0;
  VkResult res = vkGetPhysicalDeviceSurfacePresentModesKHR(physical_device, surface, &count, nullptr);
  if (res != VK_SUCCESS || count == 0)
  {
    // The text names the formats query, as the log readers know it.
    LogResultError("SelectPresentMode", "vkGetPhysicalDeviceSurfaceFormatsKHR failed: ", res);
    return false;
  }
  // The usual two-step Vulkan query: the first call gives the count, the second fills the array.
  // The second call writes back how many entries it filled, so the vector is cut to that number
  // before it is searched.
  std::vector<VkPresentModeKHR> modes(count);
  res = vkGetPhysicalDeviceSurfacePresentModesKHR(physical_device, surface, &count, modes.data());
  AssertMsg(res == VK_SUCCESS, "res == VK_SUCCESS");
  modes.resize(count);
  *present_mode = ChoosePresentMode(modes, vsync_mode);
  return true;
}

// The order of the tests decides, not the order of the surface's list: a surface that lists
// B8G8R8A8_UNORM before R8G8B8A8_UNORM still gets R8G8B8A8_UNORM. An empty result means that
// nothing in the list is usable, and the whole list is then logged.
std::optional<VkFormat> VulkanSwapChain::ChooseSurfaceFormat(std::span<const VkSurfaceFormatKHR> formats)
{
  const auto has = [&formats](std::initializer_list<VkFormat> wanted) {
    return std::any_of(formats.begin(), formats.end(), [&wanted](const VkSurfaceFormatKHR& sf) {
      return std::find(wanted.begin(), wanted.end(), sf.format) != wanted.end();
    });
  };
  // An undefined entry is how a surface says that it has no preferred format, so the first choice
  // can be taken.
  if (has({VK_FORMAT_UNDEFINED}))
    return VK_FORMAT_R8G8B8A8_UNORM;
  if (has({VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R8G8B8A8_SRGB}))
    return VK_FORMAT_R8G8B8A8_UNORM;
  if (has({VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_B8G8R8A8_SRGB}))
    return VK_FORMAT_B8G8R8A8_UNORM;
  if (has({VK_FORMAT_R5G6B5_UNORM_PACK16}))
    return VK_FORMAT_R5G6B5_UNORM_PACK16;
  // The format the device's RGB5551 textures use.
  if (has({VK_FORMAT_A1R5G5B5_UNORM_PACK16}))
    return VK_FORMAT_A1R5G5B5_UNORM_PACK16;

  static constexpr const char* function = "SelectSurfaceFormat";
  NAMED_FUNCTION_LOG(LOGLEVEL::Error, function,
                     "Failed to find a suitable format for swap chain buffers. Available formats were:");
  for (const VkSurfaceFormatKHR& sf : formats)
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, function, "  {}", static_cast<u32>(sf.format));
  return std::nullopt;
}

std::optional<VkFormat> VulkanSwapChain::SelectSurfaceFormat(VulkanDevice& device, VkSurfaceKHR surface)
{
  const VkPhysicalDevice physical_device = device.GetVulkanPhysicalDevice();
  u32 count = 0;
  VkResult res = vkGetPhysicalDeviceSurfaceFormatsKHR(physical_device, surface, &count, nullptr);
  if (res != VK_SUCCESS || count == 0)
  {
    LogResultError("SelectSurfaceFormat", "vkGetPhysicalDeviceSurfaceFormatsKHR failed: ", res);
    return std::nullopt;
  }
  std::vector<VkSurfaceFormatKHR> formats(count);
  res = vkGetPhysicalDeviceSurfaceFormatsKHR(physical_device, surface, &count, formats.data());
  AssertMsg(res == VK_SUCCESS, "res == VK_SUCCESS");
  formats.resize(count);
  return ChooseSurfaceFormat(formats);
}

// Mailbox wants a third image, so that one can be drawn while another is shown and a third waits.
// The surface's limits then win, the maximum last: FIFO with a minimum of 3 gives 3, and mailbox
// with a maximum of 2 gives 2.
u32 VulkanSwapChain::ChooseImageCount(VkPresentModeKHR present_mode, const VkSurfaceCapabilitiesKHR& caps)
{
  u32 count = (present_mode == VK_PRESENT_MODE_MAILBOX_KHR) ? 3 : 2;
  count = std::max(count, caps.minImageCount);
  // A maximum of 0 means that the surface sets no upper limit; clamping to it would ask for no
  // images.
  if (caps.maxImageCount != 0)
    count = std::min(count, caps.maxImageCount);
  return count;
}

// The surface's own size wins over the window's, which counts only where the surface leaves the
// choice to the swap chain. The result is clamped to the allowed range: a 5000 pixel wide window
// with a maximum of 4096 gives 4096.
VkExtent2D VulkanSwapChain::ChooseExtent(const VkSurfaceCapabilitiesKHR& caps, u32 window_width, u32 window_height)
{
  VkExtent2D extent = caps.currentExtent;
  // This width is Vulkan's marker for "the swap chain decides the size"; the height carries the
  // same marker, so testing one is enough.
  if (extent.width == 0xFFFFFFFFu)
    extent = {window_width, window_height};
  extent.width = std::min(std::max(extent.width, caps.minImageExtent.width), caps.maxImageExtent.width);
  extent.height = std::min(std::max(extent.height, caps.minImageExtent.height), caps.maxImageExtent.height);
  return extent;
}

// Keeps a collapsed window from being recorded with a zero side: 0 x 720 becomes 1 x 720.
VkExtent2D VulkanSwapChain::GetWindowSizeForExtent(VkExtent2D extent)
{
  return {std::max(extent.width, 1u), std::max(extent.height, 1u)};
}

// Returns string literals, so the result needs no freeing and is not null even for a mode outside
// the list.
const char* VulkanSwapChain::PresentModeName(VkPresentModeKHR mode)
{
  switch (mode)
  {
    case VK_PRESENT_MODE_IMMEDIATE_KHR:
      return "VK_PRESENT_MODE_IMMEDIATE_KHR";
    case VK_PRESENT_MODE_MAILBOX_KHR:
      return "VK_PRESENT_MODE_MAILBOX_KHR";
    case VK_PRESENT_MODE_FIFO_KHR:
      return "VK_PRESENT_MODE_FIFO_KHR";
    case VK_PRESENT_MODE_FIFO_RELAXED_KHR:
      return "VK_PRESENT_MODE_FIFO_RELAXED_KHR";
    case VK_PRESENT_MODE_SHARED_DEMAND_REFRESH_KHR:
      return "VK_PRESENT_MODE_SHARED_DEMAND_REFRESH_KHR";
    case VK_PRESENT_MODE_SHARED_CONTINUOUS_REFRESH_KHR:
      return "VK_PRESENT_MODE_SHARED_CONTINUOUS_REFRESH_KHR";
    default:
      return "UNKNOWN_VK_PRESENT_MODE";
  }
}

// Needs m_images empty and the semaphores destroyed, but m_swap_chain may still hold the previous
// chain, which is then replaced. On failure, whatever was already built stays in the members; the
// caller has to run DestroySwapChain, or let the destructor do it.
bool VulkanSwapChain::CreateSwapChain()
{
  static constexpr const char* function = "CreateSwapChain";
  const VkPhysicalDevice physical_device = m_device.GetVulkanPhysicalDevice();
  const VkDevice device = m_device.GetVulkanDevice();
  // A surface lost for good has nothing to build on.
  if (m_surface == VK_NULL_HANDLE)
    return false;

  // Queried anew on each creation, as are the capabilities below, because a resize or a new
  // surface can change the answers.
  const std::optional<VkFormat> format = SelectSurfaceFormat(m_device, m_surface);
  if (!format.has_value())
    return false;

  VkSurfaceCapabilitiesKHR caps;
  VkResult res = vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physical_device, m_surface, &caps);
  if (res != VK_SUCCESS)
  {
    LogResultError(function, "vkGetPhysicalDeviceSurfaceCapabilitiesKHR failed: ", res);
    return false;
  }

  const u32 image_count = ChooseImageCount(m_present_mode, caps);
  DEV_LOG("Creating a swap chain with {} images in present mode {}", image_count, PresentModeName(m_present_mode));

  const VkExtent2D extent = ChooseExtent(caps, m_window_info.surface_width, m_window_info.surface_height);

  static constexpr VkImageUsageFlags usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  // Both bits have to be present, so the masked value is compared with the whole mask; a plain
  // non-zero test would accept a surface that offers only one of them.
  if ((caps.supportedUsageFlags & usage) != usage)
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, function, "Vulkan: Swap chain does not support usage as color attachment");
    return false;
  }

  // Opaque is preferred, so that the alpha left in the image does not blend the window with the
  // desktop; inherit is used only where the surface offers it and not opaque.
  const VkCompositeAlphaFlagBitsKHR alpha =
    ((caps.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR) &&
     !(caps.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR)) ?
      VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR :
      VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
  // With the identity transform the image is presented as drawn; otherwise the surface's current
  // transform is passed on.
  const VkSurfaceTransformFlagBitsKHR transform =
    (caps.supportedTransforms & VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR) ? VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR :
                                                                          caps.currentTransform;

  // The old handle moves to a local, so that no early exit from here on can leave the member
  // naming a chain that has been destroyed.
  const VkSwapchainKHR old_swap_chain = m_swap_chain;
  m_swap_chain = VK_NULL_HANDLE;

  VkSwapchainCreateInfoKHR info = {VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR,
                                   nullptr,
                                   0,
                                   m_surface,
                                   image_count,
                                   format.value(),
                                   VK_COLOR_SPACE_SRGB_NONLINEAR_KHR,
                                   extent,
                                   1,
                                   usage,
                                   VK_SHARING_MODE_EXCLUSIVE,
                                   0,
                                   nullptr,
                                   transform,
                                   alpha,
                                   m_present_mode,
                                   VK_TRUE,
                                   old_swap_chain};
  // Declared outside the branch because the create info keeps a pointer into this array until
  // vkCreateSwapchainKHR is called.
  const std::array<u32, 2> families = {m_device.GetGraphicsQueueFamilyIndex(), m_device.GetPresentQueueFamilyIndex()};
  if (families[0] != families[1])
  {
    // Sharing between the two families lets the present queue use an image without an explicit
    // ownership transfer from the graphics queue.
    info.imageSharingMode = VK_SHARING_MODE_CONCURRENT;
    info.queueFamilyIndexCount = 2;
    info.pQueueFamilyIndices = families.data();
  }

  // The device never enables exclusive fullscreen on this platform.
  if (m_exclusive_fullscreen_control.has_value())
  {
    // This is only logged: creation carries on without exclusive fullscreen control.
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, function,
                       "Exclusive fullscreen control requested, but VK_EXT_full_screen_exclusive is not supported.");
  }

  res = vkCreateSwapchainKHR(device, &info, nullptr, &m_swap_chain);
  // Passing the old chain to the create call retires it even if that call fails, so it is
  // destroyed in both cases, before the result is looked at.
  if (old_swap_chain != VK_NULL_HANDLE)
    vkDestroySwapchainKHR(device, old_swap_chain, nullptr);
  if (res != VK_SUCCESS)
  {
    LogResultError(function, "vkCreateSwapchainKHR failed: ", res);
    m_swap_chain = VK_NULL_HANDLE;
    return false;
  }

  m_format = format.value();
  // The stored window size follows what was really created, which can differ from the requested
  // size after clamping.
  const VkExtent2D window_size = GetWindowSizeForExtent(extent);
  m_window_info.surface_width = window_size.width;
  m_window_info.surface_height = window_size.height;
  m_window_info.surface_format = VulkanDevice::FormatFromVkFormat(m_format);
  // The new chain is already in m_swap_chain at this point, so this failure and the later ones
  // leave it for the caller's DestroySwapChain.
  if (m_window_info.surface_format == GPUTexture::Format::Unknown)
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, function, "Unknown Vulkan surface format {}", static_cast<u32>(m_format));
    return false;
  }

  // Leftover records would name views and framebuffers of the previous chain's images, and the new
  // ones would be appended behind them.
  AssertMsg(m_images.empty(), "m_images.empty()");
  u32 count = 0;
  // The driver may create more images than were asked for, as the number in the create info is a
  // minimum; the count is therefore read back instead of reusing image_count.
  res = vkGetSwapchainImagesKHR(device, m_swap_chain, &count, nullptr);
  if (res != VK_SUCCESS)
  {
    LogResultError(function, "vkGetSwapchainImagesKHR failed: ", res);
    return false;
  }
  std::vector<VkImage> images(count);
  res = vkGetSwapchainImagesKHR(device, m_swap_chain, &count, images.data());
  AssertMsg(res == VK_SUCCESS, "res == VK_SUCCESS");
  images.resize(count);

  // Used here only to create the framebuffers. Vulkan's render pass compatibility ignores load
  // operations, so they also work with passes that load or discard instead of clearing.
  const VkRenderPass render_pass = m_device.GetRenderPass(m_window_info.surface_format, VK_ATTACHMENT_LOAD_OP_CLEAR);
  if (render_pass == VK_NULL_HANDLE)
    return false;

  m_current_image = 0;
  m_images.reserve(count);
  for (const VkImage image : images)
  {
    // The record joins m_images only once both its view and its framebuffer exist, so the cleanup
    // never meets a half-filled one. That is why the view is destroyed by hand when the
    // framebuffer fails.
    SwapChainImage record = {image, VK_NULL_HANDLE, VK_NULL_HANDLE};
    const VkImageViewCreateInfo view_info = {
      VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO,
      nullptr,
      0,
      image,
      VK_IMAGE_VIEW_TYPE_2D,
      m_format,
      {VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY,
       VK_COMPONENT_SWIZZLE_IDENTITY},
      {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1}};
    res = vkCreateImageView(device, &view_info, nullptr, &record.view);
    if (res != VK_SUCCESS)
    {
      LogResultError(function, "vkCreateImageView() failed: ", res);
      return false;
    }

    // Takes the true image extent, not the window size adjusted above, since a framebuffer may not
    // be larger than its attachments.
    const VkFramebufferCreateInfo fb_info = {VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO,
                                             nullptr,
                                             0,
                                             render_pass,
                                             1,
                                             &record.view,
                                             extent.width,
                                             extent.height,
                                             1};
    res = vkCreateFramebuffer(device, &fb_info, nullptr, &record.framebuffer);
    if (res != VK_SUCCESS)
    {
      LogResultError("Create", "vkCreateFramebuffer() failed: ", res);
      vkDestroyImageView(device, record.view, nullptr);
      return false;
    }
    m_images.push_back(record);
  }

  m_current_semaphore = 0;
  const VkSemaphoreCreateInfo semaphore_info = {VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO, nullptr, 0};
  // The pairs are not tied to particular images: which image comes next is known only after an
  // acquire, and that call already needs a semaphore.
  for (ImageSemaphores& pair : m_semaphores)
  {
    res = vkCreateSemaphore(device, &semaphore_info, nullptr, &pair.available_semaphore);
    if (res != VK_SUCCESS)
    {
      LogResultError(function, "vkCreateSemaphore failed: ", res);
      pair.available_semaphore = VK_NULL_HANDLE;
      return false;
    }
    res = vkCreateSemaphore(device, &semaphore_info, nullptr, &pair.rendering_finished_semaphore);
    if (res != VK_SUCCESS)
    {
      LogResultError(function, "vkCreateSemaphore failed: ", res);
      // The pair is undone and both handles are nulled, so that DestroySwapChainImages skips it;
      // earlier complete pairs stay for that method to destroy.
      vkDestroySemaphore(device, pair.available_semaphore, nullptr);
      pair.available_semaphore = VK_NULL_HANDLE;
      pair.rendering_finished_semaphore = VK_NULL_HANDLE;
      return false;
    }
  }

  return true;
}

// Leaves the swap chain itself alone, so that it can serve as the old chain of the next one. The
// GPU must have finished with these objects before the call, as the method does not wait. It copes
// with a partly built set, and a second call finds nothing to do.
void VulkanSwapChain::DestroySwapChainImages()
{
  const VkDevice device = m_device.GetVulkanDevice();
  for (const SwapChainImage& image : m_images)
  {
    // The framebuffer refers to the view, so it goes first.
    vkDestroyFramebuffer(device, image.framebuffer, nullptr);
    vkDestroyImageView(device, image.view, nullptr);
  }
  m_images.clear();
  for (ImageSemaphores& pair : m_semaphores)
  {
    if (pair.rendering_finished_semaphore != VK_NULL_HANDLE)
      vkDestroySemaphore(device, pair.rendering_finished_semaphore, nullptr);
    if (pair.available_semaphore != VK_NULL_HANDLE)
      vkDestroySemaphore(device, pair.available_semaphore, nullptr);
    pair = {};
  }
  // Forgets the pending acquire, which is why ReleaseCurrentImage has to be called before this
  // method, not after it.
  m_image_acquire_result.reset();
}

// The images and semaphores are cleared even without a swap chain. The stored window size is
// zeroed only if there was a chain: after a failed vkCreateSwapchainKHR it keeps its value.
void VulkanSwapChain::DestroySwapChain()
{
  DestroySwapChainImages();
  if (m_swap_chain == VK_NULL_HANDLE)
    return;
  vkDestroySwapchainKHR(m_device.GetVulkanDevice(), m_swap_chain, nullptr);
  m_swap_chain = VK_NULL_HANDLE;
  m_window_info.surface_width = 0;
  m_window_info.surface_height = 0;
}

VkResult VulkanSwapChain::AcquireNextImage()
{
  // Moving on before the acquire keeps the previous frame's pair untouched while it may still be
  // in use. The index advances even if the acquire then fails.
  m_current_semaphore = (m_current_semaphore + 1) % NUM_SEMAPHORES;
  // The timeout is the largest possible, so the call blocks until an image is available or an
  // error comes back. m_current_image is meaningful only after success or a suboptimal result.
  const VkResult res = vkAcquireNextImageKHR(m_device.GetVulkanDevice(), m_swap_chain, UINT64_MAX,
                                             m_semaphores[m_current_semaphore].available_semaphore, VK_NULL_HANDLE,
                                             &m_current_image);
  m_image_acquire_result = res;
  return res;
}

// Gives back an image that was acquired but will not be presented. A suboptimal acquire counts
// too, as it also hands over an image. Without the maintenance extension there is no call for
// this, and only the stored result is forgotten.
void VulkanSwapChain::ReleaseCurrentImage()
{
  if (m_image_acquire_result.has_value() &&
      (m_image_acquire_result.value() == VK_SUCCESS || m_image_acquire_result.value() == VK_SUBOPTIMAL_KHR) &&
      m_device.GetOptionalExtensions().vk_ext_swapchain_maintenance1)
  {
    // An image may be released only when the GPU no longer uses it, so all submitted work is
    // waited for first.
    vkDeviceWaitIdle(m_device.GetVulkanDevice());
    const VkReleaseSwapchainImagesInfoEXT info = {VK_STRUCTURE_TYPE_RELEASE_SWAPCHAIN_IMAGES_INFO_EXT, nullptr,
                                                  m_swap_chain, 1, &m_current_image};
    const VkResult res = vkReleaseSwapchainImagesEXT(m_device.GetVulkanDevice(), &info);
    if (res != VK_SUCCESS)
      LogResultError("ReleaseCurrentImage", "vkReleaseSwapchainImagesEXT() failed: ", res);
  }
  m_image_acquire_result.reset();
}

// A zero width or height keeps the stored size, while the scale is updated in any case. The new
// size is only a request: ChooseExtent uses it where the surface does not dictate its own. On
// failure the surface survives, so a later call can try again.
bool VulkanSwapChain::ResizeSwapChain(u32 new_width, u32 new_height, float new_scale)
{
  ReleaseCurrentImage();
  DestroySwapChainImages();
  if (new_width != 0 && new_height != 0)
  {
    m_window_info.surface_width = new_width;
    m_window_info.surface_height = new_height;
  }
  m_window_info.surface_scale = new_scale;
  if (!CreateSwapChain())
  {
    DestroySwapChain();
    return false;
  }
  return true;
}

bool VulkanSwapChain::SetPresentMode(VkPresentModeKHR present_mode)
{
  if (m_present_mode == present_mode)
    return true;
  // Stored first because CreateSwapChain reads the mode from this member.
  m_present_mode = present_mode;
  VERBOSE_LOG("Recreating swap chain to change present mode.");
  ReleaseCurrentImage();
  DestroySwapChainImages();
  if (!CreateSwapChain())
  {
    DestroySwapChain();
    return false;
  }
  return true;
}

// Starts over for a new window. The return value tells whether presentation is possible again; on
// false, neither a swap chain nor a surface is left.
bool VulkanSwapChain::RecreateSurface(const WindowInfo& new_wi)
{
  static constexpr const char* function = "RecreateSurface";
  DestroySwapChain();
  DestroySurface();

  // Assigned after the teardown, since DestroySwapChain zeroes the stored size and would wipe that
  // of the new window.
  m_window_info = new_wi;
  if (m_window_info.type != WindowInfo::Type::X11)
    return false;
  m_surface = m_device.CreateVulkanSurface(m_window_info);
  if (m_surface == VK_NULL_HANDLE)
    return false;

  // Every failure leaves no surface: a window that went away (closed while the machine was still
  // presenting to it) ends presentation until the host hands over a window again.
  VkBool32 supported = VK_FALSE;
  // The present queue family is already fixed, and support is a property of each surface, so the
  // new one has to be checked against it.
  const VkResult res = vkGetPhysicalDeviceSurfaceSupportKHR(
    m_device.GetVulkanPhysicalDevice(), m_device.GetPresentQueueFamilyIndex(), m_surface, &supported);
  if (res != VK_SUCCESS)
  {
    LogResultError(function, "vkGetPhysicalDeviceSurfaceSupportKHR failed: ", res);
    DestroySurface();
    return false;
  }
  if (!supported)
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, function, "Recreated surface does not support presenting.");
    DestroySurface();
    return false;
  }

  if (!CreateSwapChain())
  {
    // Clears what a partial creation left behind, and in this order, because the surface must go
    // last.
    DestroySwapChain();
    DestroySurface();
    return false;
  }
  return true;
}

// Nulling the handle makes repeated calls harmless, and makes a later CreateSwapChain fail at once
// instead of using a destroyed surface.
void VulkanSwapChain::DestroySurface()
{
  if (m_surface == VK_NULL_HANDLE)
    return;
  vkDestroySurfaceKHR(m_device.GetVulkanInstance(), m_surface, nullptr);
  m_surface = VK_NULL_HANDLE;
}
