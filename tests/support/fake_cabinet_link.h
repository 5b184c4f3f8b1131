// An in-process cabinet link: up to four transports on one hub, each message handed to its
// destination's queue at once. Records every message sent, for the protocol tables, and counts
// messages outside the transport's size limits.
#pragma once

#include "core/arcade/cabinet_link.h"

#include <array>
#include <deque>
#include <memory>
#include <vector>

class FakeCabinetLink
{
public:
  struct Message
  {
    u8 source;
    u8 destination;
    std::vector<u8> bytes;
  };

  class Endpoint final : public Arcade::Link::Transport
  {
  public:
    Endpoint(FakeCabinetLink& hub, u8 cabinet) : m_hub(hub), m_cabinet(cabinet) {}
    ~Endpoint() override { m_hub.m_endpoints[m_cabinet - 1] = nullptr; }

    u8 GetCabinetID() const override { return m_cabinet; }
    u32 GetConnectedMask() const override { return m_hub.ConnectedMask(); }
    void Send(u8 destination, std::span<const u8> message) override
    {
      if (message.empty() || message.size() > MAX_MESSAGE_SIZE)
        m_hub.bad_sizes++;
      if (m_hub.record)
        m_hub.sent.push_back({m_cabinet, destination, std::vector<u8>(message.begin(), message.end())});
      if (destination >= 1 && destination <= MAX_CABINETS && m_hub.m_endpoints[destination - 1])
      {
        m_hub.m_endpoints[destination - 1]->m_queue.push_back(
          {m_cabinet, destination, std::vector<u8>(message.begin(), message.end())});
      }
    }
    bool Receive(u8* source, std::vector<u8>* message) override
    {
      if (m_queue.empty())
        return false;
      *source = m_queue.front().source;
      *message = std::move(m_queue.front().bytes);
      m_queue.pop_front();
      return true;
    }

    // A message as if a peer had sent it.
    void Inject(u8 source, std::vector<u8> bytes) { m_queue.push_back({source, m_cabinet, std::move(bytes)}); }

  private:
    FakeCabinetLink& m_hub;
    u8 m_cabinet;
    std::deque<Message> m_queue;
  };

  std::unique_ptr<Endpoint> Join(u8 cabinet)
  {
    auto endpoint = std::make_unique<Endpoint>(*this, cabinet);
    m_endpoints[cabinet - 1] = endpoint.get();
    return endpoint;
  }
  // A cabinet that is part of the link without a transport in this process.
  void SetExtraMask(u32 mask) { m_extra_mask = mask; }

  u32 ConnectedMask() const
  {
    u32 mask = m_extra_mask;
    for (u32 i = 0; i < m_endpoints.size(); i++)
      mask |= m_endpoints[i] ? (1u << i) : 0;
    return mask;
  }

  std::vector<Message> sent;
  bool record = true;
  u32 bad_sizes = 0;

private:
  std::array<Endpoint*, 4> m_endpoints = {};
  u32 m_extra_mask = 0;
};
