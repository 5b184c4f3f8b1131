// Frame building and an input fixture shared by the JVS node and FCA-1 tests.
#pragma once

#include "arcade_input_test_util.h"

#include "core/arcade/jvs.h"

#include <string>
#include <string_view>
#include <vector>

namespace ArcadeTest {

using Bytes = std::vector<u8>;

// Address, length, the command bytes and the checksum.
inline Bytes Frame(u8 address, const Bytes& commands)
{
  Bytes frame = {address, static_cast<u8>(commands.size() + 1)};
  frame.insert(frame.end(), commands.begin(), commands.end());
  u8 sum = 0;
  for (const u8 value : frame)
    sum += value;
  frame.push_back(sum);
  return frame;
}

inline Bytes Reply(const Arcade::JVS::Response& response)
{
  return Bytes(response.data.begin(), response.data.begin() + response.length);
}

// Status and report 1 in front of the text and its NUL.
inline Bytes IdentityReply(std::string_view text)
{
  Bytes reply = {0x01, 0x01};
  reply.insert(reply.end(), text.begin(), text.end());
  reply.push_back(0x00);
  return reply;
}

inline Bytes Repeat(const Bytes& part, u32 count)
{
  Bytes bytes;
  for (u32 i = 0; i < count; i++)
    bytes.insert(bytes.end(), part.begin(), part.end());
  return bytes;
}

struct CommandCase
{
  Bytes commands;
  Bytes reply;
};

// Operator Test and Service on "Key/T" and "Key/S"; Coin on "Key/C1" and "Key/C2"; the port 1
// buttons on "Key/<control>"; the "tdrive" layout has the three driving axes.
class JVSInputTest : public ArcadeInputTest
{
protected:
  void SetUp() override
  {
    ArcadeInputTest::SetUp();
    const std::string layouts =
      "controlLayouts:\n"
      "  tdrive: {displayName: TD, controllerType: driving, bindings: [{key: Steering, displayName: S, kind: axis}, "
      "{key: Brake, displayName: B, kind: axis}, {key: Accelerator, displayName: A, kind: axis}]}\n";
    ASSERT_TRUE(m_db.Load(MakeDocument("  plain: {" + GameFields() + "}\n", layouts)));
    ArcadeInput::InstallInputHooks();

    m_base.SetStringList("ArcadeOperator", "Test", {"Key/T"});
    m_base.SetStringList("ArcadeOperator", "Service", {"Key/S"});
    m_si.SetStringValue("ArcadeControllerPort1", "Type", "arcade");
    m_si.SetStringValue("ArcadeControllerPort2", "Type", "arcade");
    m_si.SetStringList("ArcadeControllerPort1", "Coin", {"Key/C1"});
    m_si.SetStringList("ArcadeControllerPort2", "Coin", {"Key/C2"});
    for (const char* control : {"Start", "Select", "SelectUp", "SelectDown", "Enter", "Button1", "Button2", "Button3",
                                "Button4", "Button5"})
    {
      m_si.SetStringList("ArcadeControllerPort1", control, {std::string("Key/") + control});
    }
    Register(m_si);
  }

  DatabaseFixture m_db;
};

} // namespace ArcadeTest
