#include "common/log.h"
#include "common/progress_callback.h"
#include "support/log_recorder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(ProgressCallback, NewCallbackCountsFromZeroOfOne)
{
  ProgressCallback cb;
  EXPECT_EQ(cb.GetProgressRange(), 1u);
  EXPECT_EQ(cb.GetProgressValue(), 0u);
  cb.IncrementProgressValue();
  EXPECT_EQ(cb.GetProgressValue(), 1u);
  cb.SetTitle("ignored");
  EXPECT_EQ(cb.GetStatusText(), "");
}

TEST(ProgressCallback, NestedStepLandsOnOuterStep)
{
  for (const auto& [inner_value, expected_outer] : {std::pair{2u, 3u}, std::pair{4u, 4u}, std::pair{0u, 3u}})
  {
    ProgressCallback cb;
    cb.SetProgressRange(10);
    cb.SetProgressValue(3);
    cb.SetStatusText("outer");
    cb.SetCancellable(true);
    cb.PushState();
    cb.SetCancellable(false);
    cb.SetStatusText("inner");
    cb.SetProgressRange(4);
    EXPECT_EQ(cb.GetProgressRange(), 40u);
    EXPECT_EQ(cb.GetProgressValue(), 12u);
    cb.SetProgressValue(inner_value);
    EXPECT_EQ(cb.GetProgressValue(), 12u + inner_value);
    cb.PopState();
    EXPECT_EQ(cb.GetProgressRange(), 10u);
    EXPECT_EQ(cb.GetProgressValue(), expected_outer) << "inner value " << inner_value;
    EXPECT_EQ(cb.GetStatusText(), "outer");
    EXPECT_TRUE(cb.IsCancellable());
  }
}

TEST(ProgressCallback, TwoNestedLevels)
{
  ProgressCallback cb;
  cb.SetProgressRange(5);
  cb.SetProgressValue(2);
  cb.PushState();
  cb.SetProgressRange(10);
  EXPECT_EQ(cb.GetProgressRange(), 50u);
  EXPECT_EQ(cb.GetProgressValue(), 20u);
  cb.SetProgressValue(5);
  EXPECT_EQ(cb.GetProgressValue(), 25u);
  cb.PushState();
  cb.SetProgressRange(2);
  EXPECT_EQ(cb.GetProgressRange(), 100u);
  EXPECT_EQ(cb.GetProgressValue(), 50u);
  cb.SetProgressValue(1);
  EXPECT_EQ(cb.GetProgressValue(), 51u);
  cb.IncrementProgressValue();
  EXPECT_EQ(cb.GetProgressValue(), 52u);
  cb.SetProgressValue(1);
  cb.PopState();
  EXPECT_EQ(cb.GetProgressRange(), 50u);
  EXPECT_EQ(cb.GetProgressValue(), 25u);
  cb.PopState();
  EXPECT_EQ(cb.GetProgressRange(), 5u);
  EXPECT_EQ(cb.GetProgressValue(), 2u);

  // States never popped are freed with the callback.
  cb.PushState();
  cb.PushState();
}


TEST(ProgressCallback, MessagesGoToTheLog)
{
  TestSupport::LogRecorder recorder;
  ProgressCallback* const cb = ProgressCallback::NullProgressCallback;
  cb->DisplayError("e");
  cb->DisplayWarning("w");
  cb->DisplayInformation("i");
  cb->DisplayDebugMessage("d");
  cb->ModalError("m");
  EXPECT_FALSE(cb->ModalConfirmation("Continue?"));
  cb->ModalInformation("n");
  const std::vector<TestSupport::LogRecorder::Entry>& log = recorder.Entries();

  const TestSupport::LogRecorder::Entry expected[] = {
    {"ProgressCallback", "DisplayError", LOGLEVEL::Error, "e"},
    {"ProgressCallback", "DisplayWarning", LOGLEVEL::Warning, "w"},
    {"ProgressCallback", "", LOGLEVEL::Info, "i"},
    {"ProgressCallback", "", LOGLEVEL::Dev, "d"},
    {"ProgressCallback", "ModalError", LOGLEVEL::Error, "m"},
    {"ProgressCallback", "", LOGLEVEL::Info, "Continue?"},
    {"ProgressCallback", "", LOGLEVEL::Info, "n"},
  };
  ASSERT_EQ(log.size(), std::size(expected));
  for (size_t i = 0; i < log.size(); i++)
  {
    EXPECT_EQ(log[i].channel, expected[i].channel);
    EXPECT_EQ(log[i].function, expected[i].function);
    EXPECT_EQ(log[i].level, expected[i].level);
    EXPECT_EQ(log[i].message, expected[i].message);
  }
}
