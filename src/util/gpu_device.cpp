#include "util/gpu_device.h"

std::unique_ptr<GPUDevice> g_gpu_device;

GPUDevice::~GPUDevice() = default;
