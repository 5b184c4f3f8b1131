// A headless context per test, made on Mesa's surfaceless EGL platform.
#pragma once

#include "util/opengl_context_egl.h"
#include "util/shadergen.h"

#include "common/error.h"

#include <gtest/gtest.h>

#include <memory>

class GLContextTest : public testing::Test
{
protected:
  void SetUp() override
  {
    Error error;
    m_context = OpenGLContext::Create(WindowInfo(), &error);
    ASSERT_NE(m_context, nullptr) << error.GetDescription();
  }

  std::unique_ptr<OpenGLContext> m_context;
};
