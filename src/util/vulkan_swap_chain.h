// The Vulkan swap chain: the window's surface, its images with their views and framebuffers, and the semaphore
// ring that orders acquisition, rendering and presentation.
#pragma once

#include "util/gpu_device.h"
#include "util/vulkan_loader.h"

#include "common/types.h"

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <vector>

class VulkanDevice;

// Instances come from Create, since the constructor is private. Two separate indices choose what
// the "current" getters return: one into the images, the other into the semaphore ring, whose
// length does not follow the image count.
class VulkanSwapChain
{
public:
  // Fixes the length of m_semaphores, so m_current_semaphore has to stay within 0 to 3 however
  // many images there are.
  static constexpr u32 NUM_SEMAPHORES = 4;

  // By Vulkan's rules the image belongs to the swap chain and goes with it. The view and the
  // framebuffer are separate objects built on the image and need their own destruction.
  struct SwapChainImage
  {
    VkImage image;
    VkImageView view;
    VkFramebuffer framebuffer;
  };

  // Both semaphores of a pair are read through the same index, so the two getters match only while
  // m_current_semaphore does not move between the calls.
  struct ImageSemaphores
  {
    VkSemaphore available_semaphore;
    VkSemaphore rendering_finished_semaphore;
  };

  ~VulkanSwapChain();

  // Takes over the surface, also when creation fails.
  static std::unique_ptr<VulkanSwapChain> Create(VulkanDevice& device, const WindowInfo& wi, VkSurfaceKHR surface,
                                                 VkPresentModeKHR present_mode,
                                                 std::optional<bool> exclusive_fullscreen_control);
  // The present mode that realises the vsync mode on the surface; the vsync mode may be lowered to FIFO.
  static bool SelectPresentMode(VulkanDevice& device, VkSurfaceKHR surface, GPUVSyncMode* vsync_mode,
                                VkPresentModeKHR* present_mode);
  static std::optional<VkFormat> SelectSurfaceFormat(VulkanDevice& device, VkSurfaceKHR surface);

  // The choices behind the selections, over the lists and limits the surface reports.
  static VkPresentModeKHR ChoosePresentMode(std::span<const VkPresentModeKHR> modes, GPUVSyncMode* vsync_mode);
  static std::optional<VkFormat> ChooseSurfaceFormat(std::span<const VkSurfaceFormatKHR> formats);
  static u32 ChooseImageCount(VkPresentModeKHR present_mode, const VkSurfaceCapabilitiesKHR& caps);
  static VkExtent2D ChooseExtent(const VkSurfaceCapabilitiesKHR& caps, u32 window_width, u32 window_height);
  // The size the window information records for a swap-chain extent: at least 1 in each dimension.
  static VkExtent2D GetWindowSizeForExtent(VkExtent2D extent);
  static const char* PresentModeName(VkPresentModeKHR mode);

  const WindowInfo& GetWindowInfo() const { return m_window_info; }
  VkSurfaceKHR GetSurface() const { return m_surface; }
  VkSwapchainKHR GetSwapChain() const { return m_swap_chain; }
  // Points at the member, not at a copy, which suits Vulkan structures that take swap chains as an
  // array. The pointer is valid while this object lives and shows later changes of the handle.
  const VkSwapchainKHR* GetSwapChainPtr() const { return &m_swap_chain; }
  VkPresentModeKHR GetPresentMode() const { return m_present_mode; }
  VkFormat GetImageFormat() const { return m_format; }
  // Read from the window information, so code that changes the swap chain's size has to update
  // m_window_info with it.
  u32 GetWidth() const { return m_window_info.surface_width; }
  u32 GetHeight() const { return m_window_info.surface_height; }
  u32 GetImageCount() const { return static_cast<u32>(m_images.size()); }
  u32 GetCurrentImageIndex() const { return m_current_image; }
  const u32* GetCurrentImageIndexPtr() const { return &m_current_image; }
  // The index is not checked: m_images must be filled and m_current_image must be below
  // GetImageCount(). The same holds for the view and the framebuffer.
  VkImage GetCurrentImage() const { return m_images[m_current_image].image; }
  VkImageView GetCurrentImageView() const { return m_images[m_current_image].view; }
  VkFramebuffer GetCurrentFramebuffer() const { return m_images[m_current_image].framebuffer; }
  VkSemaphore GetImageAvailableSemaphore() const { return m_semaphores[m_current_semaphore].available_semaphore; }
  VkSemaphore GetRenderingFinishedSemaphore() const
  {
    return m_semaphores[m_current_semaphore].rendering_finished_semaphore;
  }
  // An empty optional means that no acquire result is stored, which differs from a stored
  // VK_SUCCESS or a stored error.
  const std::optional<VkResult>& GetImageAcquireResult() const { return m_image_acquire_result; }
  void SetImageAcquireResult(std::optional<VkResult> result) { m_image_acquire_result = result; }
  std::optional<bool> GetExclusiveFullscreenControl() const { return m_exclusive_fullscreen_control; }

  VkResult AcquireNextImage();
  void ReleaseCurrentImage();
  bool ResizeSwapChain(u32 new_width, u32 new_height, float new_scale);
  bool SetPresentMode(VkPresentModeKHR present_mode);
  bool RecreateSurface(const WindowInfo& new_wi);

private:
  VulkanSwapChain(VulkanDevice& device, const WindowInfo& wi, VkSurfaceKHR surface, VkPresentModeKHR present_mode,
                  std::optional<bool> exclusive_fullscreen_control);

  bool CreateSwapChain();
  void DestroySwapChainImages();
  void DestroySwapChain();
  void DestroySurface();

  // Held by reference, so the device must outlive the swap chain.
  VulkanDevice& m_device;
  WindowInfo m_window_info;
  VkSurfaceKHR m_surface = VK_NULL_HANDLE;
  VkSwapchainKHR m_swap_chain = VK_NULL_HANDLE;
  std::vector<SwapChainImage> m_images;
  std::array<ImageSemaphores, NUM_SEMAPHORES> m_semaphores = {};
  u32 m_current_image = 0;
  u32 m_current_semaphore = 0;
  VkFormat m_format = VK_FORMAT_UNDEFINED;
  VkPresentModeKHR m_present_mode = VK_PRESENT_MODE_FIFO_KHR;
  std::optional<VkResult> m_image_acquire_result;
  // Three states: empty is distinct from an explicit true or false.
  std::optional<bool> m_exclusive_fullscreen_control;
};
