// What a process holds, for the soak (the test host's soak command and the
// bare LDAP client): the bytes in use in its heaps, its committed private
// memory, its handles and its GDI and USER objects. Wine gives no
// PrivateUsage and no handle count (both read 0), so the bytes are counted
// by walking the heaps (every busy block, in every heap of the process:
// the C runtime's and the libraries' own) and the memory by walking the
// address space, and the handles by asking each possible value.
#pragma once

#include <windows.h>
#include <psapi.h>

#include <cstdio>

struct ProcessCounts {
  unsigned long heapBytes = 0;     // busy heap blocks, all heaps
  unsigned long heapBlocks = 0;
  unsigned long privateBytes = 0;  // committed private memory
  unsigned long handles = 0;
  unsigned long gdi = 0, user = 0;
};

inline ProcessCounts CountProcess() {
  ProcessCounts c;
  HANDLE heaps[256];
  DWORD n = GetProcessHeaps(256, heaps);
  if (n > 256) n = 256;
  for (DWORD i = 0; i < n; ++i) {
    if (!HeapLock(heaps[i])) continue;
    PROCESS_HEAP_ENTRY e{};
    while (HeapWalk(heaps[i], &e)) {
      if (e.wFlags & PROCESS_HEAP_ENTRY_BUSY) {
        c.heapBytes += e.cbData;
        ++c.heapBlocks;
      }
    }
    HeapUnlock(heaps[i]);
  }
  MEMORY_BASIC_INFORMATION m;
  for (char* p = nullptr; VirtualQuery(p, &m, sizeof m) == sizeof m;
       p = static_cast<char*>(m.BaseAddress) + m.RegionSize) {
    if (m.State == MEM_COMMIT && m.Type == MEM_PRIVATE) c.privateBytes += m.RegionSize;
    if (static_cast<char*>(m.BaseAddress) + m.RegionSize < p) break;
  }
  PROCESS_MEMORY_COUNTERS_EX pm{};
  pm.cb = sizeof pm;
  if (GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&pm),
                           sizeof pm) &&
      pm.PrivateUsage != 0)
    c.privateBytes = static_cast<unsigned long>(pm.PrivateUsage);
  DWORD handles = 0;
  if (GetProcessHandleCount(GetCurrentProcess(), &handles) && handles != 0) {
    c.handles = handles;
  } else {
    DWORD flags;
    for (ULONG_PTR h = 4; h < 0x10000; h += 4)
      if (GetHandleInformation(reinterpret_cast<HANDLE>(h), &flags)) ++c.handles;
  }
  c.gdi = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
  c.user = GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS);
  return c;
}

// "heap BYTES bytes in BLOCKS blocks, private BYTES bytes, handles N, gdi N, user N"
inline void PrintCounts(const ProcessCounts& c) {
  std::printf("heap %lu bytes in %lu blocks, private %lu bytes, handles %lu, gdi %lu, user %lu",
              c.heapBytes, c.heapBlocks, c.privateBytes, c.handles, c.gdi, c.user);
}
