// A test fixture for the Direct3D 12 platform: a DXGI factory, a device on its first adapter, a
// direct queue, and a window to present into (real vkd3d on the Vulkan driver the test names).
#pragma once

#include "platform/d3d12.h"
#include "platform/dxgi.h"
#include "platform/message.h"
#include "platform/window.h"

#include <gtest/gtest.h>

#include <cstdint>

// Builds what a presenting test needs and takes it down again, and supplies one minimal frame of
// GPU work. SetUp goes from factory to adapter to device to queue, then opens a 320 by 240 window.
// A test makes a swap chain from ChainDesc and, for each frame, calls ClearCurrent, Present and
// ReleasePending in that order. The order matters because m_pending keeps the recorded objects
// alive until Present has waited for the queue.
class PlatD3D12Test : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_EQ(Plat_CreateDxgiFactory(&m_factory), S_OK);
    CDxgiAdapter* adapter = nullptr;
    ASSERT_EQ(m_factory->EnumAdapters1(0, &adapter), S_OK);
    const HRESULT hr = adapter->CreateD3D12Device(D3D_FEATURE_LEVEL_11_0, IID_ID3D12Device,
                                                  reinterpret_cast<void**>(&m_device));
    // Released before hr is checked, because a failed ASSERT returns from SetUp at once and would
    // leak the adapter.
    adapter->Release();
    ASSERT_EQ(hr, S_OK);
    D3D12_COMMAND_QUEUE_DESC queue = {};
    queue.Type = D3D12_COMMAND_LIST_TYPE_DIRECT;
    ASSERT_EQ(m_device->CreateCommandQueue(&queue, IID_ID3D12CommandQueue, reinterpret_cast<void**>(&m_queue)),
              S_OK);
    SPlatWindowDesc desc;
    desc.utf8Title = "d3d12 test";
    desc.width = 320;
    desc.height = 240;
    m_window = Plat_CreateWindow(desc, nullptr);
    ASSERT_NE(m_window, nullptr);
    Plat_PumpMessages();
  }

  void TearDown() override
  {
    // GoogleTest runs TearDown even after a fatal failure in SetUp, so each of these may still be
    // null.
    if (m_queue)
      m_queue->Release();
    if (m_device)
      m_device->Release();
    if (m_factory)
      m_factory->Release();
    Plat_DestroyWindow(m_window);
  }

  // A width or height of 0 asks the swap chain to take the window's size.
  static SDxgiSwapChainDesc1 ChainDesc(DXGI_FORMAT format, uint32_t width = 0, uint32_t height = 0)
  {
    SDxgiSwapChainDesc1 desc;
    desc.Width = width;
    desc.Height = height;
    desc.Format = format;
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.BufferCount = 2;
    desc.SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD;
    return desc;
  }

  // Clears the chain's current buffer to `rgba` on the queue, as a renderer's frame would.
  void ClearCurrent(CDxgiSwapChain* chain, const float rgba[4])
  {
    // Each ASSERT here returns only from this helper, so the calling test continues after a
    // failure.
    ID3D12Resource* buffer = nullptr;
    ASSERT_EQ(chain->GetBuffer(chain->GetCurrentBackBufferIndex(), IID_ID3D12Resource,
                               reinterpret_cast<void**>(&buffer)),
              S_OK);
    ID3D12DescriptorHeap* heap = nullptr;
    D3D12_DESCRIPTOR_HEAP_DESC heapDesc = {};
    heapDesc.Type = D3D12_DESCRIPTOR_HEAP_TYPE_RTV;
    heapDesc.NumDescriptors = 1;
    ASSERT_EQ(m_device->CreateDescriptorHeap(&heapDesc, IID_ID3D12DescriptorHeap, reinterpret_cast<void**>(&heap)),
              S_OK);
    const D3D12_CPU_DESCRIPTOR_HANDLE rtv = heap->GetCPUDescriptorHandleForHeapStart();
    m_device->CreateRenderTargetView(buffer, nullptr, rtv);
    ID3D12CommandAllocator* allocator = nullptr;
    ID3D12GraphicsCommandList* list = nullptr;
    ASSERT_EQ(m_device->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, IID_ID3D12CommandAllocator,
                                               reinterpret_cast<void**>(&allocator)),
              S_OK);
    ASSERT_EQ(m_device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, allocator, nullptr,
                                          IID_ID3D12GraphicsCommandList, reinterpret_cast<void**>(&list)),
              S_OK);
    D3D12_RESOURCE_BARRIER barrier = {};
    barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
    barrier.Transition.pResource = buffer;
    barrier.Transition.Subresource = D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES;
    // The chain's buffers rest in the present state between frames, and a clear needs the render
    // target state, so the list moves the buffer there and back.
    barrier.Transition.StateBefore = D3D12_RESOURCE_STATE_PRESENT;
    barrier.Transition.StateAfter = D3D12_RESOURCE_STATE_RENDER_TARGET;
    list->ResourceBarrier(1, &barrier);
    list->ClearRenderTargetView(rtv, rgba, 0, nullptr);
    // Swapping the two states turns the same barrier into its reverse, from render target to
    // present, to be recorded after the clear.
    std::swap(barrier.Transition.StateBefore, barrier.Transition.StateAfter);
    list->ResourceBarrier(1, &barrier);
    // A list must be closed before the queue will take it.
    ASSERT_EQ(list->Close(), S_OK);
    ID3D12CommandList* lists[] = {list};
    m_queue->ExecuteCommandLists(1, lists);
    // The swap chain's Present waits for the queue, after which these may go.
    m_pending[0] = list;
    // The queue runs later than this call, and Direct3D 12 does not keep an allocator, heap or
    // resource alive for it. The slots are overwritten without a release, so ReleasePending must
    // run before the next ClearCurrent.
    m_pending[1] = allocator;
    m_pending[2] = heap;
    m_pending[3] = buffer;
  }

  // Releases what ClearCurrent made, once Present has waited for the queue.
  void ReleasePending()
  {
    for (IUnknown*& p : m_pending)
    {
      if (p)
        p->Release();
      // Cleared so that a second call releases nothing twice.
      p = nullptr;
    }
  }

  CDxgiFactory* m_factory = nullptr;
  ID3D12Device* m_device = nullptr;
  ID3D12CommandQueue* m_queue = nullptr;
  SPlatWindow* m_window = nullptr;
  IUnknown* m_pending[4] = {};
};
